// The headless backend: a platform without a screen, for tests.
//
// Time is virtual: it moves only when the code sleeps or when the message
// loop waits for the next timer or scripted event, so every timing case of
// the launcher runs exactly and at once. The screen, the monitors and the
// cursor are values the test sets; child processes follow a script; message
// boxes and the error dialog record their texts and answer as told; windows
// record their state and keep a copy of every pixel presented to them. The
// single-instance markers live in a table of the platform, as Windows' atoms
// live in the system. Files are the real file system, with failures that can
// be injected; the program's resources are what the test puts in Resources.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "toolkit/digest/sha1.h"
#include "toolkit/platform.h"

namespace ksv::headless {

// Thrown when a test's run cannot go on: nothing left to wait for (a real
// program would hang), or the virtual time limit is passed. Deliberately not
// a std::exception, so that no handler of the program under test swallows it.
struct HeadlessAbort {
  std::string Reason;
};

inline constexpr double Forever = std::numeric_limits<double>::infinity();

// One top-level window of a scripted child, with times relative to the
// child's start. A window exists only while its process runs.
struct ChildWindowScript {
  double FromMs = 0;
  double UntilMs = Forever;
  bool Visible = true;
  bool Enabled = true;
  TRect Bounds{100, 100, 500, 400};  // screen coordinates
  bool Minimized = false;
  bool Cloaked = false;
  std::optional<std::uint8_t> LayeredAlpha{};
  // The index, in its process's script, of the window that owns it.
  std::optional<std::size_t> OwnerIndex{};
};

struct SpawnScript;

// What the next started child does, times relative to its start.
struct ChildScript {
  bool Refuse = false;  // the system refuses to start it
  std::string RefuseReason = "The system cannot find the file specified.";
  double RunsForMs = Forever;
  std::vector<ChildWindowScript> Windows;
  // The processes it starts in turn (if it still runs at their time).
  std::vector<SpawnScript> Spawns;
  // Only an administrator may start it: StartProcess raises
  // EElevationRequired and leaves the script for BeginElevated.
  bool RequiresElevation = false;
  // The full path of its program, as the system reports it; empty: the
  // path it was started by.
  std::string Program{};
};

struct SpawnScript {
  double AtMs = 0;  // after the parent's start
  ChildScript Script;
  bool BreaksAway = false;  // leaves the parent's tree (and takes its own along)
};

// How the user answers the consent prompt of BeginElevated.
enum class ElevationAnswer { Accept, Decline, AcceptWithoutHandle };

// Every record carries Seq, a number drawn from one counter, so tests can
// tell the order of things that happen at the same virtual instant.
struct ChildRecord {
  std::uint64_t Seq = 0;
  platform::ProcessStartInfo Info;
  std::uint32_t ProcessId = 0;
  std::uint32_t ParentId = 0;  // 0: started by the program under test
  std::uint32_t TreeId = 0;    // the started process whose tree it belongs to
  bool Elevated = false;
  double StartMs = 0;
  ChildScript Script;
  bool Running(double NowMs) const { return NowMs >= StartMs && NowMs < StartMs + Script.RunsForMs; }
  // The index in Script.Windows of an enabled, visible window the process
  // shows at NowMs, if it runs and shows one.
  std::optional<std::size_t> EnabledVisibleWindow(double NowMs) const;
  bool HasEnabledVisibleWindow(double NowMs) const { return EnabledVisibleWindow(NowMs).has_value(); }
  // The facts of the scripted windows that exist at NowMs, in script order.
  std::vector<platform::WindowFacts> WindowsAt(double NowMs) const;
  // The program's full path, as the system would report it.
  std::string ProgramPath() const { return Script.Program.empty() ? Info.Program : Script.Program; }
};

// A consent prompt the program raised.
struct ElevationRecord {
  double TimeMs = 0;
  bool HadOwner = false;
  bool OwnerTopmost = false;  // the owner window stayed above the prompt
  std::multiset<std::string> HeldPaths;  // the files held open while the prompt was up
  ElevationAnswer Answer = ElevationAnswer::Accept;
  double AnsweredMs = 0;  // when the user answered it
};

// A window made the foreground window, and when.
struct ForegroundRecord {
  double TimeMs = 0;
  std::uintptr_t Window = 0;
  std::uint64_t Seq = 0;
};

struct DialogRecord {
  enum class TKind { Message, Error };
  TKind Kind = TKind::Message;
  std::uint64_t Seq = 0;
  std::string Caption;
  std::string Text;
  double TimeMs = 0;
  bool HadOwner = false;
  bool Answer = true;  // the error dialog: true for OK
};

struct WindowEvent {
  enum class TKind { Created, Show, Hide, SetBounds, SetFocus, BringToFront, Topmost, NotTopmost, Destroyed };
  TKind Kind;
  double TimeMs;
  TRect Bounds;
  std::uint64_t Seq = 0;
};

struct PresentRecord {
  double TimeMs;
  TRect Area;
  std::uint64_t Seq = 0;
};

// Everything a window went through; kept after the window is gone.
struct WindowRecord {
  platform::WindowParams Params;
  TRect Bounds;
  bool Shown = false;
  bool Focused = false;
  bool Alive = true;
  bool Topmost = false;
  int BringToFrontCount = 0;
  std::vector<WindowEvent> Events;
  std::vector<PresentRecord> Presents;
  TSurface Screen;  // what has been presented, at the window's client size
  platform::IWindowHost* Host = nullptr;  // none once the window is gone
  // The opacities set, from the first translucent one (which made the
  // window layered) on.
  struct OpacityRecord {
    double TimeMs = 0;
    std::uint8_t Alpha = 255;
    std::uint64_t Seq = 0;
  };
  std::vector<OpacityRecord> Opacities;
};

struct MonitorInfo {
  std::uintptr_t Handle = 0;
  TRect Bounds;
  std::optional<TRect> WorkArea;  // none: the system gives no answer
  std::int32_t Dpi = 96;          // the monitor's display scale (96 is 100 %)
};

class HeadlessPlatform : public platform::Platform {
 public:
  HeadlessPlatform();
  ~HeadlessPlatform() override;

  // ---- what the test sets -------------------------------------------------
  double EpochDays = 46000.0;  // what Now() reports at virtual time 0
  double TimeLimitMs = 15 * 60 * 1000.0;
  std::int32_t ScreenWidthValue = 1920;
  std::int32_t ScreenHeightValue = 1080;
  std::vector<MonitorInfo> Monitors;  // by default one of 1920 x 1080
  // The system DPI; by default the primary monitor's scale (the user has
  // not changed it since signing in).
  std::optional<std::int32_t> SystemDpiValue;
  std::optional<TPoint> Cursor = TPoint{960, 540};
  std::string ModuleFileNameValue = "/ksv/launcher.exe";
  std::deque<ChildScript> ChildScripts;  // one per start; when empty, runs for ever without a window
  std::deque<bool> ErrorDialogAnswers;   // true for OK; OK when empty
  // Called while a message box is up (after it is recorded), e.g. to let
  // virtual time pass as a user would.
  std::function<void(DialogRecord&)> OnDialog;
  std::set<std::string> UnopenablePaths;            // OpenHeld and ReadWholeFile fail
  std::map<std::string, std::size_t> ReadFailsAfter;  // OpenHeld reads fail past this many bytes
  std::multiset<std::string> HeldPaths;              // files OpenHeld has open now, as Windows would see them held
  int TimersLeftBeforeFailure = -1;  // >= 0: that many more timers are granted, then none
  std::uint32_t NextProcessId = 4000;
  // Whether a started program's tree can be held in a job (no: as for a
  // launcher that is itself in a job on Windows 7). Without one, a tree is
  // followed by parent ids through snapshots of the processes, unless
  // SnapshotsAvailable is false: then the started process alone is followed.
  bool JobsAvailable = true;
  bool SnapshotsAvailable = true;
  // Processes of the system that the program under test did not start, as
  // snapshots list them: a test gives one the parent id of a started
  // process to play a process whose parent's id was reused.
  struct OtherProcess {
    std::uint32_t Id = 0;
    std::uint32_t ParentId = 0;
    double FromMs = 0;  // created then (may be before 0)
    double UntilMs = Forever;
  };
  std::vector<OtherProcess> OtherProcesses;
  // The snapshots of the processes taken, by the times they were taken.
  std::vector<double> SnapshotTimes;
  std::deque<ElevationAnswer> ElevationAnswers;  // Accept when empty
  // How long the user takes to answer each consent prompt.
  double ElevationAnswerMs = 0;
  // What the program under test was started with (StartedWith).
  platform::StartupSettings StartedWithValue;
  // Called whenever the program asks whether a child or its tree still
  // runs; a test may raise from it to play a failing system.
  std::function<void()> OnProcessQuery;

  // The answer of AnimationsWanted (none: the system gives no answer).
  std::optional<bool> AnimationsWantedValue = true;
  // Sets AnimationsWantedValue at AtMs and tells every live window (as
  // Windows' WM_SETTINGCHANGE), from the message pump.
  void ScheduleAnimationsWanted(double AtMs, std::optional<bool> Wanted);
  // Tells every live window that the system moved it to Dpi (as Windows'
  // WM_DPICHANGED), from the message pump at AtMs, with Suggested as the
  // rectangle the system suggests (none: the window's bounds as they are).
  void ScheduleDpiChange(double AtMs, std::int32_t Dpi, std::optional<TRect> Suggested = std::nullopt);

  // Runs Action from the message pump once virtual time reaches AtMs; of
  // actions and timer ticks due at the same time, the one set up first runs
  // first.
  void Schedule(double AtMs, std::function<void()> Action);

  // ---- what the test reads ------------------------------------------------
  double NowMs() const { return FNowMs; }
  const std::vector<DialogRecord>& Dialogs() const { return FDialogs; }
  const std::vector<ChildRecord>& Children() const { return FChildren; }
  const ChildRecord* FindChild(std::uint32_t ProcessId) const;
  const std::deque<WindowRecord>& Windows() const { return FWindows; }
  WindowRecord* LastWindow() { return FWindows.empty() ? nullptr : &FWindows.back(); }
  int ActiveTimerCount() const { return static_cast<int>(FTimers.size()); }
  std::uint64_t SleptMs() const { return FSleptMs; }
  const std::vector<ElevationRecord>& Elevations() const { return FElevations; }
  // What the process helpers were asked and did: the times of window
  // listings, the processes allowed the foreground, the foreground windows.
  std::vector<double> ProbeTimes;
  std::vector<std::uint32_t> ForegroundAllowed;
  std::vector<ForegroundRecord> Foregrounds;
  // The window handle the helper's probe reports for the Index-th scripted
  // window of a child.
  static std::uintptr_t ChildWindowHandle(std::uint32_t ProcessId, std::size_t Index) {
    return (static_cast<std::uintptr_t>(ProcessId) << 8) | (Index + 1);
  }
  // Draws the next number of the order counter (and so moves it on).
  std::uint64_t TakeSeq() { return ++FSeq; }

  // The system-wide table of single-instance markers, by AtomKey (names
  // compared without regard to case). NewProcessHelper's helpers add their
  // marker here and remove it when they end; a test adds one to play a
  // living first launcher.
  std::map<std::string, int> Atoms;
  static std::string AtomKey(const std::string& Name);

  // What ProgramResource finds, by name; empty unless the test fills it.
  std::map<std::string, std::span<const std::uint8_t>> Resources;

  // ---- Platform -----------------------------------------------------------
  TDateTime Now() override;
  double MonotonicMs() override { return FNowMs; }
  void Sleep(std::uint32_t Milliseconds) override;
  std::unique_ptr<platform::IWindow> NewWindow(platform::IWindowHost& Host,
                                               const platform::WindowParams& Params) override;
  platform::TimerId StartTimer(std::uint32_t IntervalMs, std::function<void()> OnTick) override;
  void StopTimer(platform::TimerId Id) override;
  void ProcessMessages() override;
  void WaitMessage() override;
  void ShowMessage(const std::string& Caption, const std::string& Text, platform::IWindow* Owner) override;
  bool ErrorDialog(const std::string& Caption, const std::string& Text, platform::IWindow* Owner) override;
  std::int32_t ScreenWidth() override { return ScreenWidthValue; }
  std::int32_t ScreenHeight() override { return ScreenHeightValue; }
  std::optional<TPoint> CursorPos() override { return Cursor; }
  std::optional<std::uintptr_t> MonitorFromPoint(TPoint Point) override;
  MonitorFacts MonitorFactsOf(std::uintptr_t Monitor) override;
  std::int32_t MonitorDpi(std::uintptr_t Monitor) override;
  std::int32_t PrimaryDpi() override;
  std::int32_t SystemDpi() override { return SystemDpiValue.value_or(PrimaryDpi()); }
  std::optional<bool> AnimationsWanted() override { return AnimationsWantedValue; }
  TSize MeasureText(const platform::FontSpec& Font, const std::string& Line) override;
  void RenderText(TSurface& Surface, const TRect& Clip, std::int32_t X, std::int32_t Y,
                  const platform::FontSpec& Font, TColor Color, const std::string& Line) override;
  TColor GetSysColor(platform::SysColor Which) override;
  std::string AnsiToUtf8(std::string_view Text) override;
  std::unique_ptr<IThread> StartThread(std::function<void()> Work) override;
  std::unique_ptr<platform::IChildProcess> StartProcess(const platform::ProcessStartInfo& Info) override;
  std::unique_ptr<IElevatedStart> BeginElevated(const platform::ProcessStartInfo& Info,
                                                platform::IWindow* Owner) override;
  // What an elevated start does once its prompt is answered; called by the
  // start that BeginElevated returned.
  std::unique_ptr<platform::IChildProcess> FinishElevated(const platform::ProcessStartInfo& Info,
                                                         const ChildScript& Script, ElevationAnswer Answer);
  // The running processes of the tree of the started process Root.
  std::vector<std::uint32_t> TreeOf(std::uint32_t Root) const;
  std::unique_ptr<platform::TProcessHelperCore> NewProcessHelper(const std::string& MarkerName) override;
  platform::StartupSettings StartedWith() override { return StartedWithValue; }
  std::optional<std::span<const std::uint8_t>> ProgramResource(const std::string& Name) override;
  std::string ModuleFileName() override { return ModuleFileNameValue; }
  platform::FileKind GetFileKind(const std::string& Path) override;
  std::unique_ptr<platform::IHeldFile> OpenHeld(const std::string& Path) override;
  std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& Path) override;

  // The fake font: every character is a filled box. Exposed so tests can
  // predict text sizes.
  static std::int32_t GlyphHeight(const platform::FontSpec& Font);
  static std::int32_t GlyphAdvance(const platform::FontSpec& Font);
  static std::int32_t LineHeight(const platform::FontSpec& Font);
  static constexpr TColor ButtonHighlightColor = 0xFFFFFF;
  static constexpr TColor ButtonShadowColor = 0xA0A0A0;

  // ---- the splash channel -------------------------------------------------
  // A process that connected to the splash channel, as the test plays it.
  // The channel decides about it, and reads what it wrote, at its next Poll.
  struct SplashClient {
    enum class TState { Connecting, Heard, Refused, CutOff, Left, ChannelClosed };
    std::uint32_t ProcessId = 0;
    TState State = TState::Connecting;
    std::string Unread;   // written, not yet read by the channel
    bool Closing = false;  // the process closed its end
  };
  std::unique_ptr<ISplashChannel> OpenSplashChannel(ISplashChannelEvents& Events) override;
  bool SplashChannelFails = false;  // OpenSplashChannel raises EOSError
  int SplashChannelsOpened = 0;
  // What a program started now would find in KSV_SPLASH_PIPE: the open
  // channel's name; none while no channel is open.
  std::optional<std::string> SplashVariable;
  // The process connects; the client's index, or none when no channel is open.
  std::optional<std::size_t> ConnectSplashClient(std::uint32_t ProcessId);
  // Ignored once the client is no longer connected.
  void WriteSplashClient(std::size_t Client, const std::string& Bytes);
  void CloseSplashClient(std::size_t Client);
  const std::vector<SplashClient>& SplashClients() const { return FSplashClients; }
  std::vector<double> SplashPollTimes;

 private:
  friend class HeadlessWindow;
  void AdvanceTo(double Ms);
  // The earliest pending timer or scheduled action due at or before Limit.
  bool DispatchOneDue();
  std::optional<double> NextDueTime() const;

  struct Timer {
    platform::TimerId Id;
    std::uint64_t Seq;
    double IntervalMs;
    double DueMs;
    std::function<void()> OnTick;
  };
  struct Scheduled {
    std::uint64_t Seq;
    double AtMs;
    std::function<void()> Action;
  };

  // Records a message box or error dialog and lets OnDialog see it.
  // Records a started child and, at their times, what it starts in turn.
  ChildRecord* FindChildMutable(std::uint32_t ProcessId);
  ChildRecord& AddChild(const platform::ProcessStartInfo& Info, const ChildScript& Script, double StartMs,
                        std::uint32_t ParentId, std::uint32_t TreeId);
  void RecordDialog(DialogRecord::TKind Kind, const std::string& Caption, const std::string& Text,
                    platform::IWindow* Owner, bool Answer);

  double FNowMs = 0;
  std::uint64_t FSleptMs = 0;
  std::uint64_t FSeq = 0;
  std::vector<Timer> FTimers;
  platform::TimerId FNextTimerId = 1;
  std::vector<Scheduled> FScheduled;
  std::uint64_t FNextSeq = 0;
  std::vector<DialogRecord> FDialogs;
  std::vector<ChildRecord> FChildren;
  std::vector<ElevationRecord> FElevations;
  std::deque<WindowRecord> FWindows;
  friend class HeadlessSplashChannel;
  class HeadlessSplashChannel* FSplashChannel = nullptr;
  std::vector<SplashClient> FSplashClients;
};

// Makes a headless platform current for the lifetime of the object.
class ScopedHeadlessPlatform {
 public:
  ScopedHeadlessPlatform();
  ~ScopedHeadlessPlatform();
  HeadlessPlatform* operator->() { return &FPlatform; }
  const HeadlessPlatform* operator->() const { return &FPlatform; }
  HeadlessPlatform& operator*() { return FPlatform; }

 private:
  HeadlessPlatform FPlatform;
  platform::Platform* FPrevious;
};

}  // namespace ksv::headless
