#include "toolkit/forms.h"

#include <algorithm>
#include <cctype>

#include "toolkit/start_trace.h"

namespace ksv {

bool RequireDerivedFormResource = false;

// ---- TTimer -------------------------------------------------------------------

TTimer::~TTimer() { Disarm(); }

void TTimer::Arm() {
  // Stopping the old timer first means a second Arm, as from SetInterval, never leaves an earlier
  // timer running with its id lost.
  Disarm();
  // FEnabled stays true here, so a later SetInterval with a nonzero value starts the ticking
  // without another SetEnabled.
  if (FInterval == 0) return;  // an interval of 0 never ticks
  try {
    FId = platform::Current().StartTimer(FInterval, [this] {
      if (!FEnabled || !OnTimer) return;
      Application().Guarded([this] { OnTimer(this); });
    });
  } catch (const EOSError&) {
    // Without this reset the next SetEnabled(true) would see no change and return without trying
    // again.
    FEnabled = false;
    throw EOutOfResources("Not enough timers available");
  }
}

void TTimer::Disarm() {
  if (FId != 0) {
    platform::Current().StopTimer(FId);
    FId = 0;
  }
}

void TTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  if (Value) {
    Arm();
  } else {
    Disarm();
  }
}

// Changing the interval of a running timer restarts the wait: 900 ms into a 1000 ms interval,
// setting 500 puts the next tick 500 ms from now.
void TTimer::SetInterval(std::uint32_t Value) {
  if (Value == FInterval) return;
  FInterval = Value;
  if (FEnabled) Arm();
}

// ---- TForm --------------------------------------------------------------------

TForm::TForm(std::string ClassName) : FClassName(std::move(ClassName)), FCanvas(&FSurface) {
  // Drawing through the canvas presents just the area it touched. Before the window exists the
  // drawing stays in the surface.
  FCanvas.OnChange = [this](const TRect& Area) {
    if (FWindow) FWindow->Present(FSurface, Area);
  };
}

TForm::~TForm() {
  // Work under way first, then the components (timers stop), then the window.
  FSurfaceJob.reset();
  FComponents.clear();
  FWindow.reset();
}

void TForm::Construct(const TResourceLookup& Resources) {
  std::string resourceName = FClassName;
  for (char& c : resourceName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto data = Resources ? Resources(resourceName) : std::nullopt;
  if (data) {
    KSV_TRACE_STEP("form description found");
    LoadDescription(*data, Resources);
    KSV_TRACE_STEP("form description loaded");
  } else if (RequireDerivedFormResource) {
    throw EResNotFound("Form resource " + FClassName +
                       " not found. For resourceless forms CreateNew constructor must be used. "
                       "See the global variable RequireDerivedFormResource.");
  }
  if (OnCreate) {
    Application().Guarded([this] { OnCreate(this); });
    KSV_TRACE_STEP("form created (OnCreate done)");
  }
}

void TForm::BindHandler(const std::string& Name, TNotifyEvent Handler) { FHandlers[Name] = std::move(Handler); }

const TNotifyEvent* TForm::FindHandler(const std::string& Name) const {
  auto it = FHandlers.find(Name);
  return it == FHandlers.end() ? nullptr : &it->second;
}

// The comparison is case-sensitive, and of several components with the same name the first one
// added is found.
TComponent* TForm::FindComponent(const std::string& Name) const {
  for (const auto& c : FComponents) {
    if (c->Name == Name) return c.get();
  }
  return nullptr;
}

void TForm::AddComponent(std::unique_ptr<TComponent> Component) {
  TComponent* raw = Component.get();
  FComponents.push_back(std::move(Component));
  if (auto* control = dynamic_cast<TControl*>(raw)) control->SetParent(this);
}

void TForm::BoundsChanged() {
  if (FWindow) FWindow->SetBounds(FBounds);
}

std::int32_t TForm::Left() const {
  return FCentreFor ? (platform::Current().ScreenWidth() - FCentreFor->cx) / 2 : FBounds.Left;
}

std::int32_t TForm::Top() const {
  return FCentreFor ? (platform::Current().ScreenHeight() - FCentreFor->cy) / 2 : FBounds.Top;
}

// The centred place, as SetLeft and SetTop would set it, before anything
// reads or changes the place.
void TForm::TakeCentredPlace() {
  if (!FCentreFor) return;
  const std::int32_t left = Left();
  const std::int32_t top = Top();
  FCentreFor.reset();
  SetLeft(left);
  SetTop(top);
}

void TForm::SetLeft(std::int32_t Value) {
  TakeCentredPlace();
  const std::int32_t w = Width();
  FBounds.Left = Value;
  FBounds.Right = Value + w;
  BoundsChanged();
}

void TForm::SetTop(std::int32_t Value) {
  TakeCentredPlace();
  const std::int32_t h = Height();
  FBounds.Top = Value;
  FBounds.Bottom = Value + h;
  BoundsChanged();
}

void TForm::SetWidth(std::int32_t Value) {
  // A negative width becomes 0, so Right never falls left of Left. Unlike a move, a resize also
  // marks the layout as pending.
  FBounds.Right = FBounds.Left + std::max(Value, 0);
  InvalidateLayout();
  BoundsChanged();
}

void TForm::SetHeight(std::int32_t Value) {
  FBounds.Bottom = FBounds.Top + std::max(Value, 0);
  InvalidateLayout();
  BoundsChanged();
}

void TForm::SetBounds(const TRect& Value) {
  FCentreFor.reset();  // a place of its own
  const bool resized = Value.Width() != Width() || Value.Height() != Height();
  FBounds = TRect{Value.Left, Value.Top, Value.Left + std::max(Value.Width(), 0), Value.Top + std::max(Value.Height(), 0)};
  if (resized) InvalidateLayout();
  BoundsChanged();
}

void TForm::SetColor(TColor Value) {
  FColor = Value;
  Invalidate();
}

void TForm::Invalidate() {
  FDirty = true;
  ++FChanges;
}

void TForm::InvalidateLayout() {
  FLayoutDirty = true;
  Invalidate();
}

void TForm::ApplyPendingLayout() {
  if (!FLayoutDirty) return;
  // Children follow the new size only now, in one pass: code that sizes the
  // form and then places a child itself (FormShow) reads the child's own
  // bounds, untouched by the pending layout.
  for (const auto& c : FComponents) {
    if (auto* control = dynamic_cast<TControl*>(c.get())) control->ApplyLayout(Width(), Height());
  }
  // Cleared after the loop: if a control throws, the layout stays pending, and an InvalidateLayout
  // raised by a control while it is being placed does not cause another pass.
  FLayoutDirty = false;
}

void TForm::FinishSurfaceJob() {
  if (!FSurfaceJob) return;
  const std::unique_ptr<TBackgroundJob<TFirstSurface>> job = std::move(FSurfaceJob);
  TFirstSurface first = job->Take();
  FSurface = std::move(first.Surface);
  FSurfaceFromJob = first.Filled;
  FPaintedAhead = first.Painted;
}

void TForm::Render() {
  // The first surface comes from its job, filled with the form's colour and
  // with the controls it could paint; it is used as it is only when nothing
  // changed since the job began. Otherwise it is filled here, and every
  // control paints.
  FinishSurfaceJob();
  std::size_t ahead = std::exchange(FPaintedAhead, 0);
  const bool fromJob = std::exchange(FSurfaceFromJob, false) && FChanges == FSurfaceJobChanges;
  ApplyPendingLayout();
  if (!fromJob || FSurfaceJobColor != FColor || FSurface.Width != Width() || FSurface.Height != Height()) {
    FSurface.SetSize(Width(), Height(), ColorToOpaqueWord(FColor));
    ahead = 0;
  }
  // A control that fails to paint (a hidden picture decoded only now, when
  // it is first shown, may be broken) is reported; the others still paint.
  for (const auto& c : FComponents) {
    auto* control = dynamic_cast<TControl*>(c.get());
    if (control == nullptr || !control->Visible()) continue;
    if (ahead > 0) {
      --ahead;
      continue;
    }
    Application().Guarded([this, control] { control->PaintTo(FSurface); });
  }
  FDirty = false;
}

void TForm::PresentAll() {
  if (FWindow) FWindow->Present(FSurface, TRect{0, 0, FSurface.Width, FSurface.Height});
}

void TForm::Update() {
  // A released surface stays empty even when the form is dirty; Show lifts this.
  if (FSurfaceReleased || (!FDirty && !FLayoutDirty)) return;
  Render();
  PresentAll();
}

TCanvas& TForm::Canvas() {
  // Pending changes are rendered first; otherwise the next Update would wipe out what the caller
  // is about to draw. A later Invalidate still paints over it.
  Update();
  return FCanvas;
}

const TSurface& TForm::Surface() {
  Update();
  return FSurface;
}

void TForm::Show() {
  if (!FShownOnce && Position == TPosition::poScreenCenter) FCentreFor = TSize{Width(), Height()};
  FShownOnce = true;
  FVisible = true;
  FSurfaceReleased = false;
  if (OnShow) OnShow(this);
  KSV_TRACE_STEP("OnShow done");
  TakeCentredPlace();
  if (!FVisible) return;  // OnShow hid or closed the form
  if (!FWindow) {
    // The window is made, still hidden, while the pictures are decoded and
    // scaled beside it; it shows only once its first picture is complete.
    PrepareFirstPaint();
    platform::WindowParams params;
    params.Caption = Caption;
    params.Bounds = FBounds;
    params.Borderless = BorderStyle == TBorderStyle::bsNone;
    params.Topmost = FormStyle == TFormStyle::fsStayOnTop;
    params.ToolWindow = ShowInTaskBar == TShowInTaskbar::stNever;
    params.Activate = ShowActivated;
    params.Color = FColor;
    FWindow = platform::Current().NewWindow(*this, params);
    KSV_TRACE_STEP("window created");
    // A form that lays itself out for its scale did so for the scale it
    // expected; the window, now placed, has the scale of the monitor it is
    // on. Where they differ, the form lays itself out again for that one
    // before anything is painted (the surface painted ahead is then left).
    // Either way the controls are touched only once the first surface's
    // job is over.
    FinishSurfaceJob();
    if (OnDpiChanged) {
      const std::int32_t dpi = FWindow->Dpi();
      if (dpi > 0 && dpi != FPixelsPerInch) Application().Guarded([this, dpi] { OnDpiChanged(dpi); });
    }
    SettleControls();
  }
  Render();
  KSV_TRACE_STEP("surface rendered");
  PresentAll();
  FWindow->Show();
  KSV_TRACE_STEP("window shown and painted");
  if (OnShown) OnShown();
}

// Pictures decoded beside the start must be complete before the window first
// appears. One that failed is reported here and stays empty; the form still
// shows.
void TForm::SettleControls() {
  for (const auto& c : FComponents) {
    if (auto* control = dynamic_cast<TControl*>(c.get())) Application().Guarded([control] { control->Settle(); });
  }
  KSV_TRACE_STEP("pictures settled");
}

// The layout is final: what the first paint needs (a picture scaled to its
// place, the surface's memory, the controls painted into it) is made beside
// the window's making.
void TForm::PrepareFirstPaint() {
  ApplyPendingLayout();
  std::vector<TControl*> visible;
  for (const auto& c : FComponents) {
    auto* control = dynamic_cast<TControl*>(c.get());
    if (control != nullptr && control->Visible()) {
      control->PrepareToPaint();
      visible.push_back(control);
    }
  }
  FSurfaceJobColor = FColor;
  FSurfaceJobChanges = FChanges;
  FSurfaceJob = std::make_unique<TBackgroundJob<TFirstSurface>>(
      [w = Width(), h = Height(), color = FColor, visible = std::move(visible)] {
        TFirstSurface first;
        first.Surface.SetSize(w, h, ColorToOpaqueWord(color));
        first.Filled = true;
        // The first control that cannot paint here, or fails to, ends the
        // run: the GUI thread paints it and those above it. One that failed
        // may have drawn part of itself, so the surface is then filled anew.
        for (TControl* control : visible) {
          try {
            if (!control->PaintAhead(first.Surface)) break;
          } catch (...) {
            first.Filled = false;
            first.Painted = 0;
            break;
          }
          ++first.Painted;
        }
        return first;
      });
}

void TForm::Hide() {
  FVisible = false;
  if (FWindow) FWindow->Hide();
}

void TForm::ReleaseSurface() {
  if (FVisible) Hide();
  // A job still pending would otherwise hand its surface to the next Render after this release.
  FinishSurfaceJob();
  FSurface = TSurface{};
  FSurfaceReleased = true;
  FDirty = true;
}

bool TForm::Showing() const { return FVisible && FWindow && FWindow->Showing(); }

void TForm::SetFocus() {
  if (FWindow) FWindow->SetFocus();
}

void TForm::BringToFront() {
  if (FWindow) FWindow->BringToFront();
}

void TForm::SetTopmost(bool Value) {
  // Stored even without a window, because Show reads FormStyle when it makes one.
  FormStyle = Value ? TFormStyle::fsStayOnTop : TFormStyle::fsNormal;
  if (FWindow) FWindow->SetTopmost(Value);
}

void TForm::Close() {
  if (Application().MainForm() == this) {
    // Terminate only sets a flag; the main form stays visible until Run leaves its loop and
    // destroys the forms.
    Application().Terminate();
  } else {
    Hide();
  }
}

void TForm::PaintRequested() {
  Application().Guarded([this] {
    Update();
    PresentAll();
  });
}

void TForm::CloseRequested() {
  Application().Guarded([this] {
    // No handler means consent. If the handler throws, Close is skipped and the form stays open.
    if (OnCloseQuery && !OnCloseQuery()) return;
    Close();
  });
}

void TForm::ScaleForDpi(std::int32_t Dpi) {
  if (Dpi <= 0 || Dpi == FPixelsPerInch) return;
  for (const auto& c : FComponents) {
    // Each control receives the old and the new scale, 96 and 144 for a growth by half, so
    // FPixelsPerInch may change only after the loop.
    if (auto* control = dynamic_cast<TControl*>(c.get())) control->ChangeDpi(FPixelsPerInch, Dpi);
  }
  FPixelsPerInch = Dpi;
  InvalidateLayout();
}

void TForm::SettingChanged() {
  FinishSurfaceJob();
  Application().Guarded([this] {
    if (OnSettingChange) OnSettingChange();
    Update();
  });
}

void TForm::DpiChanged(std::int32_t Dpi, const TRect& Suggested) {
  FinishSurfaceJob();
  Application().Guarded([this, Dpi, &Suggested] {
    if (OnDpiChanged) {
      FSuggestedBounds = Suggested;
      try {
        OnDpiChanged(Dpi);
      } catch (...) {
        FSuggestedBounds.reset();
        throw;
      }
      FSuggestedBounds.reset();
    } else {
      ScaleForDpi(Dpi);
      SetBounds(Suggested);
    }
    Update();
  });
}

// ---- TApplication ---------------------------------------------------------------

TApplication& Application() {
  static TApplication application;
  return application;
}

void TApplication::Initialize() {
  KSV_TRACE_STEP("application initialising");
  AbandonForms();
  FTerminated = false;
}

void TApplication::Guarded(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const std::exception& e) {
    // HandleException throws EProgramKilled on Cancel. Thrown from inside this catch block, it
    // leaves Guarded and reaches the caller.
    HandleException(e);
  }
}

std::string TApplication::ErrorDialogText(const std::string& Message) {
  std::string message = Message;
  // "Disk full" gains a full stop, "Disk full." is left alone, and an empty message stays empty.
  if (!message.empty() && message.back() != '.') message += '.';
  return message + "\r\n\r\n" + "Press OK to ignore and risk data corruption." + "\r\n" +
         "Press Cancel to kill the program.";
}

void TApplication::HandleException(const std::exception& E) {
  const std::string message = ExceptionMessage(E);
  platform::IWindow* owner = nullptr;
  if (FMainForm != nullptr && FMainForm->Showing()) owner = FMainForm->Window();
  if (!platform::Current().ErrorDialog(Title, ErrorDialogText(message), owner)) throw EProgramKilled{};
}

void TApplication::UpdateForms() {
  // Nothing reached from Update may add or remove a form, as that would invalidate this iteration.
  for (const auto& f : FForms) f->Update();
}

void TApplication::ProcessMessages() {
  platform::Current().ProcessMessages();
  UpdateForms();
}

void TApplication::Run() {
  if (FMainForm == nullptr) return;
  // Terminate called while the forms were being created skips both the showing and the loop, yet
  // the forms are still destroyed below.
  if (!FTerminated) Guarded([this] { FMainForm->Show(); });
  while (!FTerminated) {
    platform::Current().WaitMessage();
    UpdateForms();
  }
  DestroyForms();
}

void TApplication::DestroyForms() {
  while (!FForms.empty()) {
    // The form leaves the list before its handler runs, so a form created by OnDestroy is picked
    // up by this same loop. MainForm still answers during the main form's own OnDestroy and is
    // cleared just before that form is freed.
    std::unique_ptr<TForm> form = std::move(FForms.back());
    FForms.pop_back();
    form->Hide();
    if (form->OnDestroy) {
      TForm* raw = form.get();
      Guarded([raw] { raw->OnDestroy(raw); });
    }
    if (form.get() == FMainForm) FMainForm = nullptr;
  }
  FMainForm = nullptr;
}

void TApplication::AbandonForms() {
  while (!FForms.empty()) FForms.pop_back();
  FMainForm = nullptr;
}

// ---- message boxes, screen, cursor, clock -------------------------------------------

void ShowMessage(const std::string& Text) {
  platform::IWindow* owner = nullptr;
  // A hidden main form is not used as owner; the box then has none.
  if (TForm* main = Application().MainForm(); main != nullptr && main->Showing()) owner = main->Window();
  platform::Current().ShowMessage(Application().Title, Text, owner);
}

std::int32_t TMonitor::PixelsPerInch() const { return platform::Current().MonitorDpi(Handle); }

std::int32_t TScreen::PixelsPerInch() const { return platform::Current().PrimaryDpi(); }

std::int32_t TScreen::Width() const { return platform::Current().ScreenWidth(); }
std::int32_t TScreen::Height() const { return platform::Current().ScreenHeight(); }

std::optional<TMonitor> TScreen::MonitorFromPoint(TPoint Point, TMonitorDefaultTo) const {
  const std::optional<std::uintptr_t> handle = platform::Current().MonitorFromPoint(Point);
  if (!handle) return std::nullopt;
  return TMonitor{*handle, platform::Current().MonitorFactsOf(*handle)};
}

TScreen& Screen() {
  static TScreen screen;
  return screen;
}

TPoint TMouse::CursorPos() const { return platform::Current().CursorPos().value_or(TPoint{0, 0}); }

TMouse& Mouse() {
  static TMouse mouse;
  return mouse;
}

void Sleep(std::uint32_t Milliseconds) { platform::Current().Sleep(Milliseconds); }

TDateTime Now() { return platform::Current().Now(); }

TGifClock AnimationClock() {
  return [] { return DaysFromMs(platform::Current().MonotonicMs()); };
}

}  // namespace ksv
