// Forms, the application object, timers, message boxes, the screen and the
// cursor, the clock: the least of a windowing library that the launcher
// calls, over the platform interface.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/canvas.h"
#include "base/types.h"
#include "graphics/gif_clock.h"
#include "toolkit/classes.h"
#include "toolkit/controls.h"
#include "toolkit/platform.h"

namespace ksv {

// ---- resources ----------------------------------------------------------------

// Where a form finds its description and its pictures by name: given to the
// form when it is made (an empty lookup finds nothing).
using TResourceLookup = std::function<std::optional<std::span<const std::uint8_t>>(const std::string& Name)>;

// When set, a form class whose description cannot be found cannot be built.
extern bool RequireDerivedFormResource;

// ---- timers -----------------------------------------------------------------------

class TTimer : public TComponent {
 public:
  TTimer() = default;
  ~TTimer() override;
  static constexpr const char* StaticClassName = "TTimer";
  const char* ClassName() const override { return StaticClassName; }

  bool Enabled() const { return FEnabled; }
  // True: a tick every Interval ms, the first one Interval after now.
  // Raises EOutOfResources when the system gives no timer (the timer stays off).
  void SetEnabled(bool Value);
  std::uint32_t Interval() const { return FInterval; }
  void SetInterval(std::uint32_t Value);
  TNotifyEvent OnTimer;

 private:
  void Arm();
  void Disarm();
  bool FEnabled = false;
  std::uint32_t FInterval = 1000;
  platform::TimerId FId = 0;
};

// ---- forms ------------------------------------------------------------------------

enum class TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum class TFormStyle { fsNormal, fsStayOnTop };
enum class TShowInTaskbar { stDefault, stAlways, stNever };
enum class TPosition { poDesigned, poDefault, poScreenCenter, poDesktopCenter, poMainFormCenter };
enum class TDefaultMonitor { dmDesktop, dmPrimary, dmMainForm, dmActiveForm };

class TForm : public TComponent, private platform::IWindowHost {
 public:
  // ClassName names the form class; its description is the resource of the
  // same name in capitals.
  explicit TForm(std::string ClassName);
  ~TForm() override;
  const char* ClassName() const override { return FClassName.c_str(); }

  // Builds the form from its description, found with Resources under the
  // class name in capitals (as are the pictures it names), binds components
  // and handlers, and runs OnCreate. Errors of OnCreate go to the
  // application's error dialog; a missing or faulty description raises.
  void Construct(const TResourceLookup& Resources);

  // ---- properties ----
  std::int32_t Left() const;
  std::int32_t Top() const;
  std::int32_t Width() const { return FBounds.Width(); }
  std::int32_t Height() const { return FBounds.Height(); }
  std::int32_t ClientWidth() const { return Width(); }   // no border: client area and
  std::int32_t ClientHeight() const { return Height(); } // window are the same
  void SetLeft(std::int32_t Value);
  void SetTop(std::int32_t Value);
  void SetWidth(std::int32_t Value);
  void SetHeight(std::int32_t Value);
  // Moves and sizes the window at once (one move of the system's window).
  void SetBounds(const TRect& Value);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  std::string Caption;
  TBorderStyle BorderStyle = TBorderStyle::bsNone;
  // Kept as the form description gives them, so that a description naming
  // them parses and a wrong value is reported; a borderless form has no
  // icons to show, and the splash places itself on a monitor of its own
  // choosing, so nothing reads these two.
  unsigned BorderIcons = 0;
  TFormStyle FormStyle = TFormStyle::fsNormal;
  TShowInTaskbar ShowInTaskBar = TShowInTaskbar::stDefault;
  // Whether showing the form makes it the active window.
  bool ShowActivated = true;
  TPosition Position = TPosition::poDesigned;
  TDefaultMonitor DefaultMonitor = TDefaultMonitor::dmActiveForm;  // see BorderIcons

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TNotifyEvent OnDestroy;
  // Runs once the window is on the screen, painted (after every Show).
  std::function<void()> OnShown;
  // Asked when the user or the system asks the window to close (Alt+F4):
  // false keeps the form open. Close() itself does not ask.
  std::function<bool()> OnCloseQuery;

  // ---- behaviour ----
  // Places the window (first showing), runs OnShow, then displays it.
  void Show();
  void Hide();
  // Actually shown on the screen.
  bool Showing() const;
  void SetFocus();
  void BringToFront();
  // Above all windows that are not topmost (fsStayOnTop), or back among
  // them (fsNormal).
  void SetTopmost(bool Value);
  // Closing the main form ends the application; another form is hidden.
  void Close();
  // The form's drawing surface: what is drawn on it shows at once.
  TCanvas& Canvas();
  const TSurface& Surface();

  TComponent* FindComponent(const std::string& Name) const;
  const std::vector<std::unique_ptr<TComponent>>& Components() const { return FComponents; }
  void AddComponent(std::unique_ptr<TComponent> Component);

  // A control changed what it shows, or its place.
  void Invalidate();
  void InvalidateLayout();
  // Brings the surface up to date (layout and controls) and presents it
  // when it changed.
  void Update();
  // Lets the surface of a hidden form go (hiding it first if need be):
  // nothing is drawn until the form is shown again, which makes it anew.
  void ReleaseSurface();

  // The display scale the form is laid out for, in dots per inch (96 is
  // 100 %). ScaleForDpi moves the controls' anchored distances and fonts to
  // another scale; the form's own size and place are its owner's business.
  std::int32_t PixelsPerInch() const { return FPixelsPerInch; }
  void ScaleForDpi(std::int32_t Dpi);
  // Runs when the system moves the form to another display scale. Without
  // a handler the form scales its controls (ScaleForDpi) and takes the
  // bounds the system suggests.
  std::function<void(std::int32_t Dpi)> OnDpiChanged;
  // While OnDpiChanged runs: the bounds the system suggests for the form at
  // its new scale (screen coordinates). Empty at any other time.
  const std::optional<TRect>& SuggestedBounds() const { return FSuggestedBounds; }
  // Runs when a setting of the whole system changed.
  std::function<void()> OnSettingChange;

  platform::IWindow* Window() const { return FWindow.get(); }

  // Looks up an event handler bound by name; nullptr when none.
  const TNotifyEvent* FindHandler(const std::string& Name) const;

 protected:
  // The derived form names its fields and handlers; Construct() fills the
  // fields with the described components and binds the events.
  template <class T>
  void BindComponent(const std::string& Name, T*& Field) {
    FFieldBindings.push_back({Name, T::StaticClassName, [&Field](TComponent* C) {
                                Field = dynamic_cast<T*>(C);
                                return Field != nullptr;
                              }});
  }
  void BindHandler(const std::string& Name, TNotifyEvent Handler);

 private:
  void PaintRequested() override;
  void CloseRequested() override;
  void DpiChanged(std::int32_t Dpi, const TRect& Suggested) override;
  void SettingChanged() override;
  // Reads the form's properties and its components from the description,
  // then checks that every bound field found its component.
  void LoadDescription(std::span<const std::uint8_t> Data, const TResourceLookup& Resources);
  void CheckBindings();
  void Render();
  // Children follow a changed form size (Render does this first).
  void ApplyPendingLayout();
  // Takes the surface made beside the window's making, if one is pending.
  void FinishSurfaceJob();
  void SettleControls();
  void PrepareFirstPaint();
  void PresentAll();
  void BoundsChanged();

  struct FieldBinding {
    std::string Name;
    std::string Class;
    std::function<bool(TComponent*)> Assign;
  };

  // poScreenCenter's place at the first Show, for the size the form had
  // then, taken only when the place is first needed: a form that places
  // itself in OnShow (the splash does) asks nothing about the screen.
  void TakeCentredPlace();

  std::string FClassName;
  TRect FBounds{0, 0, 0, 0};
  std::optional<TSize> FCentreFor;  // the size to centre, while the place is not taken
  TColor FColor = 0xF0F0F0;
  std::vector<std::unique_ptr<TComponent>> FComponents;
  std::vector<FieldBinding> FFieldBindings;
  std::map<std::string, TNotifyEvent> FHandlers;
  std::unique_ptr<platform::IWindow> FWindow;
  bool FShownOnce = false;
  bool FVisible = false;
  TSurface FSurface;
  TCanvas FCanvas;
  // The first surface, made beside the window's making: filled with the
  // form's colour, then the visible controls painted into it in order, for
  // as long as each can paint there (see TControl::PaintAhead).
  struct TFirstSurface {
    TSurface Surface;
    bool Filled = false;        // holds the form's colour, and what Painted says
    std::size_t Painted = 0;    // the leading visible controls painted into it
  };
  // Render takes it. After FSurface: it ends first. While it runs, the GUI
  // thread leaves the controls alone: whatever would change them first
  // waits for it (FinishSurfaceJob).
  std::unique_ptr<TBackgroundJob<TFirstSurface>> FSurfaceJob;
  TColor FSurfaceJobColor = clNone;   // the colour that surface was filled with
  std::uint64_t FSurfaceJobChanges = 0;  // FChanges when it began
  // What the taken first surface holds; Render uses it once, and only when
  // FChanges is still FSurfaceJobChanges.
  bool FSurfaceFromJob = false;
  std::size_t FPaintedAhead = 0;
  // Counts the changes that call for a new paint (Invalidate), so that a
  // surface painted ahead is used only when nothing changed since.
  std::uint64_t FChanges = 0;
  bool FDirty = true;
  bool FLayoutDirty = true;
  bool FSurfaceReleased = false;
  std::int32_t FPixelsPerInch = 96;
  std::optional<TRect> FSuggestedBounds;
};

// ---- the application ----------------------------------------------------------------

class TApplication {
 public:
  std::string Title;

  // Readies the toolkit: forgets forms of an earlier run.
  void Initialize();
  // Makes the form, fills Reference before the form is built from its
  // description (found with Resources), and makes the first form the main
  // form.
  template <class T>
  void CreateForm(T*& Reference, const TResourceLookup& Resources = {}) {
    auto form = std::make_unique<T>();
    Reference = form.get();
    TForm* raw = form.get();
    FForms.push_back(std::move(form));
    if (FMainForm == nullptr) FMainForm = raw;
    raw->Construct(Resources);
  }
  // Shows the main form and handles messages until the application is told
  // to end; then destroys the forms.
  void Run();
  // Handles every waiting message, then returns.
  void ProcessMessages();
  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }
  TForm* MainForm() const { return FMainForm; }

  // Shows an error in the error dialog: OK goes on, Cancel raises
  // EProgramKilled.
  void HandleException(const std::exception& E);
  static std::string ErrorDialogText(const std::string& Message);

  // Runs OnDestroy of every form (last made first) and frees them.
  void DestroyForms();
  // Frees the forms without running their handlers (the program is killed).
  void AbandonForms();

  // Runs Action; a std::exception it raises goes to HandleException.
  void Guarded(const std::function<void()>& Action);

 private:
  void UpdateForms();
  std::vector<std::unique_ptr<TForm>> FForms;
  TForm* FMainForm = nullptr;
  bool FTerminated = false;
};

TApplication& Application();

// ---- message boxes, screen, cursor, clock ----------------------------------------------

// A modal message box with an OK button, captioned with the application title.
void ShowMessage(const std::string& Text);

// A monitor as the system described it when it was looked up: its work
// area and whether it is the primary one are asked once, then.
struct TMonitor {
  std::uintptr_t Handle = 0;
  platform::Platform::MonitorFacts Facts;
  TRect WorkareaRect() const { return Facts.WorkArea.value_or(TRect{}); }
  bool Primary() const { return Facts.Primary; }
  // The monitor's display scale in dots per inch (96 is 100 %).
  std::int32_t PixelsPerInch() const;
};

enum class TMonitorDefaultTo { mdNearest, mdNull, mdPrimary };

class TScreen {
 public:
  std::int32_t Width() const;
  std::int32_t Height() const;
  // The primary monitor's display scale in dots per inch (96 is 100 %).
  std::int32_t PixelsPerInch() const;
  // The monitor containing the point, or the nearest; none when there is none.
  std::optional<TMonitor> MonitorFromPoint(TPoint Point, TMonitorDefaultTo Default = TMonitorDefaultTo::mdNearest) const;
};
TScreen& Screen();

class TMouse {
 public:
  // (0, 0) when the position cannot be obtained.
  TPoint CursorPos() const;
};
TMouse& Mouse();

void Sleep(std::uint32_t Milliseconds);
TDateTime Now();
// The clock a form's animations follow: the platform's monotonic clock
// (virtual time in the headless backend), in days.
TGifClock AnimationClock();

}  // namespace ksv
