// The one interface between the portable toolkit and the operating system.
//
// Everything the toolkit needs from the system goes through Platform: windows
// and presenting a surface, timers and the message pump, sleep and the clock,
// message boxes, screen/monitor/cursor queries, text, threads, child
// processes, the single-instance marker and the window probe, the program's
// own resources, the module's file name, file attributes and file contents.
// Member names avoid the Win32 macros (CreateWindow, DrawText, ...).
// Backends: win32/ (the real one) and headless/ (virtual time, scripted
// screen, processes and dialogs, for tests). What every backend shares is
// portable code: SHA-1, which the default below calls, and the PNG decoder,
// which the toolkit calls itself. Strings are UTF-8 throughout.
//
// Callbacks (IWindowHost, timer ticks) run on the GUI thread from inside
// ProcessMessages, WaitMessage or a modal dialog. The toolkit catches every
// std::exception in them itself; anything else it lets through on purpose
// (the error dialog's Cancel unwinds the program with an exception that is not
// a std::exception). A backend must let such an exception reach the caller of
// ProcessMessages/WaitMessage: when the system calls the callback (a window
// procedure), catch it there with std::current_exception and rethrow it once
// the system call has returned, never letting it cross system frames.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/canvas.h"
#include "base/types.h"
#include "toolkit/digest/sha1.h"

namespace ksv::platform {

// ---- windows ---------------------------------------------------------------

// What a backend window tells its owner. Called on the GUI thread from
// inside the message pump.
class IWindowHost {
 public:
  virtual ~IWindowHost() = default;
  // The system wants (part of) the window drawn again: present the surface.
  virtual void PaintRequested() = 0;
  // The user or the system asks the window to close (Alt+F4, WM_CLOSE).
  virtual void CloseRequested() = 0;
  // The system moved the window to a display scale of Dpi dots per inch
  // (96 is 100 %), for instance when the user changed the scale. Suggested
  // is the rectangle (screen coordinates) the system suggests for the
  // window at that scale: one on the monitor whose scale it is.
  virtual void DpiChanged(std::int32_t Dpi, const TRect& Suggested) = 0;
  // A setting of the whole system changed (WM_SETTINGCHANGE); questions
  // about settings may now answer otherwise.
  virtual void SettingChanged() {}
};

struct WindowParams {
  std::string Caption;
  bool Activate = true;     // Show makes it the active window
  TRect Bounds;             // screen coordinates; window and client area are the same
  bool Borderless = true;   // no frame, caption or system menu
  bool Topmost = true;      // above all windows that are not topmost
  bool ToolWindow = true;   // no task-bar button
  TColor Color = clBlack;   // background before the first present
};

class IWindow {
 public:
  virtual ~IWindow() = default;
  virtual void SetBounds(const TRect& Bounds) = 0;  // screen coordinates
  virtual TRect Bounds() const = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Actually shown on the screen.
  virtual bool Showing() const = 0;
  virtual void SetFocus() = 0;
  virtual void BringToFront() = 0;
  // Above all windows that are not topmost, or back among them (while a
  // system prompt that must not be hidden may be up).
  virtual void SetTopmost(bool Topmost) = 0;
  // Copies Area (client coordinates) of the surface to the screen now.
  virtual void Present(const TSurface& Surface, const TRect& Area) = 0;
  // The native handle (HWND on Windows), for owning message boxes; may be 0.
  virtual std::uintptr_t NativeHandle() const = 0;
  // The whole window's opacity, 255 opaque. A window is made translucent
  // (on Windows: layered, which costs the system a copy of every frame)
  // only from the first call below 255, so one that never fades never pays.
  virtual void SetOpacity(std::uint8_t Alpha) = 0;
  // The display scale the window is drawn at, in dots per inch (96 is
  // 100 %): that of the monitor it is on, as this program sees it.
  virtual std::int32_t Dpi() const = 0;
};

// ---- text ------------------------------------------------------------------

enum class FontQuality { Default, CleartypeNatural };

struct FontSpec {
  std::string Name;        // empty: the system's default face
  std::int32_t Height = 0; // negative: character height in pixels; 0: default size
  bool Bold = false;
  bool Italic = false;
  TColor Color = clBlack;
  FontQuality Quality = FontQuality::Default;
  // The display scale the text is drawn at, in dots per inch: the height
  // (and the system's default size) grow by PixelsPerInch / 96. 0 draws the
  // font exactly as described, unscaled.
  std::int32_t PixelsPerInch = 0;
  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// Value * Numerator / Denominator rounded to the nearest integer, halves away
// from zero (as Windows' MulDiv), in integers.
inline std::int32_t MulDivRound(std::int64_t Value, std::int64_t Numerator, std::int64_t Denominator) {
  if (Denominator == 0) return 0;
  std::int64_t n = Value * Numerator;
  const bool negative = (n < 0) != (Denominator < 0);
  n = n < 0 ? -n : n;
  const std::int64_t d = Denominator < 0 ? -Denominator : Denominator;
  std::int64_t q = n / d;
  if (2 * (n % d) >= d) ++q;
  return static_cast<std::int32_t>(negative ? -q : q);
}

// The font's described height at its PixelsPerInch (negative: character
// height; 0: the default size, which the backend scales itself).
inline std::int32_t ScaledFontHeight(const FontSpec& Font) {
  if (Font.PixelsPerInch <= 0 || Font.Height == 0) return Font.Height;
  return MulDivRound(Font.Height, Font.PixelsPerInch, 96);
}

enum class SysColor { ButtonHighlight, ButtonShadow };

// ---- processes and files ---------------------------------------------------

enum class ProcessPriority { High, Idle, Normal, RealTime };

// How the started program shows its first window; System leaves it to the
// program and the system.
enum class StartWindowState {
  System, Hide, Maximize, Minimize, Restore, Show, ShowDefault,
  ShowMaximized, ShowMinimized, ShowMinNoActive, ShowNA, ShowNoActivate, ShowNormal
};

// A program to start, in terms of what the program receives; each backend
// turns it into its system's call (on Windows a command line quoted by
// Windows' rules and CreateProcess's flags).
struct ProcessStartInfo {
  std::string Program;                 // the executable's path
  std::vector<std::string> Arguments;  // after the program's name, each as the program receives it
  std::string WorkingFolder;           // empty: the launcher's own
  bool InheritHandles = true;
  ProcessPriority Priority = ProcessPriority::Normal;
  bool DefaultErrorMode = false;  // the child gets the system's error mode, not ours
  bool NewConsole = false;        // a console of its own
  bool NoConsole = false;         // no console at all
  bool NewProcessGroup = false;
  bool Suspended = false;         // created with its first thread not yet running
  // Follow every process the program starts in turn (on Windows, a job
  // object that never ends its processes and lets them break away; where
  // none can hold the program, its parent ids). Where the system can do
  // neither, only the started process is followed.
  bool TrackTree = false;
  StartWindowState WindowState = StartWindowState::System;
  // The hot key that brings the program's window up (on Windows, a
  // shortcut's; STARTF_USEHOTKEY), and the shortcut it was started from
  // (STARTF_TITLEISLINKNAME); empty for none.
  std::optional<std::uintptr_t> HotKey;
  std::string ShortcutPath;
};

// What this program was started with that it passes on to the programs it
// starts: on Windows, from its STARTUPINFO (a shortcut's "Run" setting, its
// hot key and its own path).
struct StartupSettings {
  std::optional<StartWindowState> WindowState;  // none: no show command was given
  std::optional<std::uintptr_t> HotKey;
  std::string ShortcutPath;  // empty: not started from a shortcut
};

class IChildProcess {
 public:
  virtual ~IChildProcess() = default;
  // Does not block. Once false, stays false.
  virtual bool Running() = 0;
  virtual std::uint32_t ProcessId() const = 0;
  // The running processes of the started program's tree: itself and those
  // it started in turn (and they in turn), apart from those that broke
  // away. Where the tree is not followed, the started process alone while
  // it runs. Does not block.
  virtual std::vector<std::uint32_t> TreeProcessIds() = 0;
  // Whether the whole tree is followed, not only the started process.
  virtual bool TracksTree() const = 0;
};

enum class FileKind { Missing, File, Directory };

// A file opened for reading, with sharing that forbids others to write or
// delete it while it is held.
class IHeldFile {
 public:
  virtual ~IHeldFile() = default;
  // Reads up to Count bytes; returns how many. Raises EOSError (with the
  // system's reason) when the read itself fails.
  virtual std::size_t Read(std::uint8_t* Buffer, std::size_t Count) = 0;
};

// One top-level window as the system reports it: facts only. Which window
// the user can see, and so counts as the product's, the launcher decides.
struct WindowFacts {
  std::uintptr_t Window = 0;  // HWND on Windows
  std::uint32_t ProcessId = 0;
  std::uintptr_t Owner = 0;   // the window that owns it; 0 for none
  bool Visible = false;
  bool Enabled = false;
  bool Cloaked = false;       // kept from the screen by the desktop window manager
  bool Minimized = false;
  TRect Bounds{};             // screen coordinates
  // A layered window's constant alpha, when it has one (0 is transparent).
  std::optional<std::uint8_t> LayeredAlpha;
};

// The top-level windows of some processes, the topmost first, and the
// monitors' rectangles as the listing found them.
struct WindowListing {
  std::vector<WindowFacts> Windows;
  std::vector<TRect> Monitors;
};

// The single-instance marker, the top-level windows of a started program's
// processes, and the foreground. The marker is held from creation to
// destruction.
class TProcessHelperCore {
 public:
  virtual ~TProcessHelperCore() = default;
  // Whether another living program held the marker before this helper was created.
  virtual bool AlreadyRunning() = 0;
  // The top-level windows owned by any of the processes, in one pass over
  // the windows, with the monitors.
  virtual WindowListing ListWindows(std::span<const std::uint32_t> ProcessIds) = 0;
  // The full path of the process's program; none when the system does not
  // say (the process has ended, or may not be asked).
  virtual std::optional<std::string> ProgramPath(std::uint32_t ProcessId) = 0;
  // Lets the process bring its windows to the foreground (before the
  // program that holds the foreground lets it go).
  virtual void AllowForeground(std::uint32_t ProcessId) = 0;
  // Gives the foreground to the window a user would pick for Window: the
  // popup last active among those of its root owner (on Windows). As far as
  // the system allows.
  virtual void GiveForeground(std::uintptr_t Window) = 0;
};

// ---- the platform ----------------------------------------------------------

using TimerId = std::uint32_t;  // never 0 for a running timer; StopTimer(0) does nothing

class Platform {
 public:
  virtual ~Platform() = default;

  // Clock and sleep. Now is the local date and time; MonotonicMs counts
  // milliseconds from an arbitrary origin and never goes back, whatever
  // happens to the wall clock.
  virtual TDateTime Now() = 0;
  virtual double MonotonicMs() = 0;
  virtual void Sleep(std::uint32_t Milliseconds) = 0;

  // Windows.
  virtual std::unique_ptr<IWindow> NewWindow(IWindowHost& Host, const WindowParams& Params) = 0;

  // Timers: OnTick runs from the message pump, every Interval ms, the first
  // one Interval after starting. Raises EOSError with the system's reason
  // when the system gives no timer.
  virtual TimerId StartTimer(std::uint32_t IntervalMs, std::function<void()> OnTick) = 0;
  virtual void StopTimer(TimerId Id) = 0;

  // Message pump. ProcessMessages handles every waiting message and returns.
  // WaitMessage blocks until something is to be handled (the headless
  // backend moves its clock to the next due timer instead) and handles it.
  virtual void ProcessMessages() = 0;
  virtual void WaitMessage() = 0;

  // Dialogs. ShowMessage: OK button, no icon. ErrorDialog: OK and Cancel with
  // the error icon; returns true for OK. Both modal, above the owner.
  virtual void ShowMessage(const std::string& Caption, const std::string& Text, IWindow* Owner) = 0;
  virtual bool ErrorDialog(const std::string& Caption, const std::string& Text, IWindow* Owner) = 0;

  // Screen, monitors, cursor.
  virtual std::int32_t ScreenWidth() = 0;
  // Height of the primary display (SM_CYSCREEN): the toolkit centres a
  // form on the primary screen when it is first shown.
  virtual std::int32_t ScreenHeight() = 0;
  virtual std::optional<TPoint> CursorPos() = 0;
  // The monitor containing the point, or the nearest one; none when there is no monitor.
  virtual std::optional<std::uintptr_t> MonitorFromPoint(TPoint Point) = 0;
  // What one question tells of a monitor: its work area (none when the
  // system gives no answer) and whether it is the primary one.
  struct MonitorFacts {
    std::optional<TRect> WorkArea;
    bool Primary = false;
  };
  virtual MonitorFacts MonitorFactsOf(std::uintptr_t Monitor) = 0;
  // The display scale of a monitor in dots per inch (96 is 100 %), as this
  // program sees it: a program the system scales itself sees 96 everywhere.
  // 96 when the system gives no answer.
  virtual std::int32_t MonitorDpi(std::uintptr_t Monitor) = 0;
  // The same for the primary monitor, whose scale sets the size of the
  // system's 96-DPI units.
  virtual std::int32_t PrimaryDpi() = 0;
  // The system DPI (fixed for the life of the program, as this program sees
  // it): what the primary's scale was when the user signed in, and the scale
  // a new window most likely gets. Cheaper to learn than a monitor's scale;
  // a window's own scale (IWindow::Dpi) tells where it was not the one.
  virtual std::int32_t SystemDpi() = 0;

  // Whether the user wants animations shown in windows (Windows' "Show
  // animations in Windows", SPI_GETCLIENTAREAANIMATION); none when the
  // system gives no answer. Windows tell their host when it changes
  // (IWindowHost::SettingChanged).
  virtual std::optional<bool> AnimationsWanted() = 0;

  // Text. One line at a time (callers split at CR LF).
  virtual TSize MeasureText(const FontSpec& Font, const std::string& Line) = 0;
  // Draws Line at (X, Y) into the surface, clipped to Clip, leaving it opaque.
  virtual void RenderText(TSurface& Surface, const TRect& Clip, std::int32_t X, std::int32_t Y,
                        const FontSpec& Font, TColor Color, const std::string& Line) = 0;
  virtual TColor GetSysColor(SysColor Which) = 0;
  // Text in the system's ANSI code page, converted to UTF-8 (for files that
  // were not saved as UTF-8). The headless backend's code page is
  // Windows-1252.
  virtual std::string AnsiToUtf8(std::string_view Text) = 0;

  // Work beside the GUI thread. StartThread runs Work on a thread of its own
  // and returns at once; Join on the result returns once Work is over, and so
  // does destroying the result. Work must not throw. Raises EOSError with the
  // system's reason when no thread can be made. The headless backend runs
  // Work at once on the caller's thread, so its tests stay exact.
  class IThread {
   public:
    virtual ~IThread() = default;
    virtual void Join() = 0;
  };
  virtual std::unique_ptr<IThread> StartThread(std::function<void()> Work) = 0;

  // Processes. Raises EOSError with the system's reason when the start is
  // refused, EElevationRequired when only an administrator may start it.
  virtual std::unique_ptr<IChildProcess> StartProcess(const ProcessStartInfo& Info) = 0;
  // A start with administrator rights under way: the system's consent
  // prompt is up, or the start that follows it runs.
  class IElevatedStart {
   public:
    // An unfinished start goes on without us: a program it starts runs
    // unwatched.
    virtual ~IElevatedStart() = default;
    // Whether the prompt has been answered and the start is over. Does not block.
    virtual bool Done() = 0;
    // Once Done, once: the started program; nullptr when it started but the
    // system gave no process handle. Raises EOSError with the system's
    // reason when the user declined or the start failed.
    virtual std::unique_ptr<IChildProcess> Take() = 0;
  };
  // Starts the program with administrator rights, through the system's
  // consent prompt owned by Owner, beside the GUI thread (Windows:
  // ShellExecuteEx, verb "runas", on a thread of its own that has COM), and
  // returns at once. The tree, when asked for, is followed by parent ids.
  virtual std::unique_ptr<IElevatedStart> BeginElevated(const ProcessStartInfo& Info, IWindow* Owner) = 0;
  // The single-instance marker named MarkerName (names compare without regard
  // to case), held while the helper lives, and the window probe.
  virtual std::unique_ptr<TProcessHelperCore> NewProcessHelper(const std::string& MarkerName) = 0;
  // What this program was started with (see StartupSettings); nothing
  // where the system says nothing.
  virtual StartupSettings StartedWith() { return {}; }

  // The data the executable carries under Name (on Windows its RCDATA
  // resources); none when it carries nothing of that name.
  virtual std::optional<std::span<const std::uint8_t>> ProgramResource(const std::string& Name) = 0;

  // Files.
  virtual std::string ModuleFileName() = 0;
  virtual FileKind GetFileKind(const std::string& Path) = 0;
  // Raises EOSError with the system's reason when the file cannot be opened.
  virtual std::unique_ptr<IHeldFile> OpenHeld(const std::string& Path) = 0;
  // Reads a whole file, opened with no sharing allowed to others. None when
  // there is no file at Path (nothing, or a folder); raises EOSError with the
  // system's reason when the file is there but cannot be opened or read.
  virtual std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& Path) = 0;
  // SHA-1 (FIPS 180-4) of everything fed through the returned hasher. Every
  // backend has the shared one (digest/sha1.h).
  class IHasher {
   public:
    virtual ~IHasher() = default;
    virtual void Update(const std::uint8_t* Data, std::size_t Count) = 0;
    virtual digest::Sha1Digest Finish() = 0;
  };
  virtual std::unique_ptr<IHasher> CreateSha1();

  // The channel on which a started program speaks to the splash: a local
  // pipe with an unguessable name that only this user's processes may open,
  // and of those only the processes Admits names are heard. Opening it puts
  // its name into this program's environment as SplashChannelVariable, so
  // the programs started from then on inherit it; destroying it disconnects
  // every client and takes the variable away. Nothing of it blocks: Poll,
  // from the GUI thread's timer, accepts or refuses the clients that
  // connected meanwhile and hands on what the accepted ones sent.
  static constexpr const char* SplashChannelVariable = "KSV_SPLASH_PIPE";
  // What a channel tells its owner, from inside Poll.
  class ISplashChannelEvents {
   public:
    virtual ~ISplashChannelEvents() = default;
    // Whether the process that connected may speak (the product's tree).
    virtual bool Admits(std::uint32_t ProcessId) = 0;
    // Bytes an accepted client sent, in order; false cuts the client off.
    virtual bool Received(std::uint64_t Client, std::span<const std::uint8_t> Bytes) = 0;
    // An accepted client is gone: it left, or it was cut off.
    virtual void Left(std::uint64_t Client) = 0;
  };
  class ISplashChannel {
   public:
    virtual ~ISplashChannel() = default;
    // What the started programs find in SplashChannelVariable.
    virtual const std::string& Name() const = 0;
    virtual void Poll() = 0;
  };
  // Events must outlive the channel. Raises EOSError with the system's
  // reason when no channel can be made.
  virtual std::unique_ptr<ISplashChannel> OpenSplashChannel(ISplashChannelEvents& Events) = 0;
};

// The platform in use. Set once at start (main, or a test fixture).
// Current() raises an error when none is set.
Platform& Current();
Platform* CurrentOrNull();
void SetCurrent(Platform* P);

}  // namespace ksv::platform
