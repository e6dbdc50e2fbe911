#include "launcher/splash_form.h"

#include <algorithm>
#include <cmath>

#include "base/stream.h"
#include "launcher/product_window.h"
#include "launcher/splash_fit.h"
#include "toolkit/design_area.h"
#include "toolkit/json_config.h"
#include "toolkit/start_trace.h"

namespace ksv::embedded {
extern const unsigned char splash_gif[];
extern const std::size_t splash_gif_size;
}  // namespace ksv::embedded

namespace ksv::launcher {

using platform::MulDivRound;

TSplashForm* SplashForm = nullptr;

double TSplashForm::SplashTimeoutMs = KSV_SPLASH_TIMEOUT_S * 1000.0;

namespace {

// The places and colours the description gives the product's status line
// and bar (in the picture's design pixels); the defaults where it is silent.
TSplashStatusStyle DescribedStatusStyle(const TForm& Form) {
  TSplashStatusStyle style;
  if (const auto* area = dynamic_cast<const TDesignArea*>(Form.FindComponent("StatusArea"))) {
    style.StatusRect = area->Bounds;
    if (area->Color != clNone) style.StatusColor = area->Color;
  }
  if (const auto* area = dynamic_cast<const TDesignArea*>(Form.FindComponent("ProgressArea"))) {
    style.ProgressRect = area->Bounds;
    if (area->Color != clNone) style.ProgressColor = area->Color;
    if (area->TrackColor != clNone) style.ProgressTrackColor = area->TrackColor;
  }
  return style;
}

// Rounds to the nearest integer, ties to the even neighbour.
std::int32_t RoundEven(double Value) { return static_cast<std::int32_t>(std::nearbyint(Value)); }

// "<what> <reason>", the reason as the system or library gave it.
std::string WithReason(const char* What, const std::exception& E) {
  std::string reason = ExceptionMessage(E);
  // System texts often end with a line break; the message box needs none.
  while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
  if (reason.empty()) reason = "unknown error.";
  return std::string(What) + " " + reason;
}

// Windows' animation setting; a system that gives no answer counts as on.
bool AnimationsOff() { return !platform::Current().AnimationsWanted().value_or(true); }

}  // namespace

std::span<const std::uint8_t> SplashGifData() {
  return std::span<const std::uint8_t>(embedded::splash_gif, embedded::splash_gif_size);
}

TSplashForm::TSplashForm() : TForm("TSplashForm") {
  BindComponent("AnimImage", AnimImage);
  BindComponent("BackgroundImage", BackgroundImage);
  BindComponent("LicenceLabel", LicenceLabel);
  BindComponent("ChildProcess", ChildProcess);
  BindComponent("ProcessTimer", ProcessTimer);
  BindComponent("VersionLabel", VersionLabel);
  BindComponent("StartTimer", StartTimer);
  BindComponent("WaitTimer", WaitTimer);
  BindHandler("FormCreate", [this](TComponent* Sender) { FormCreate(Sender); });
  BindHandler("FormDestroy", [this](TComponent* Sender) { FormDestroy(Sender); });
  BindHandler("FormShow", [this](TComponent* Sender) { FormShow(Sender); });
  BindHandler("StartTimerTimer", [this](TComponent* Sender) { StartTimerTimer(Sender); });
  BindHandler("ProcessTimerTimer", [this](TComponent* Sender) { ProcessTimerTimer(Sender); });
  BindHandler("WaitTimerTimer", [this](TComponent* Sender) { WaitTimerTimer(Sender); });
  OnDpiChanged = [this](std::int32_t Dpi) { DisplayScaleChanged(Dpi); };
  OnCloseQuery = [this] { return FormCloseQuery(); };
  OnShown = [this] { SplashShown(); };
  OnSettingChange = [this] { AnimationSettingChanged(); };
}

// A form killed from the error dialog never runs FormDestroy; its members
// still go, and the process helper takes the marker with it.
TSplashForm::~TSplashForm() = default;

// ---- creation and destruction ------------------------------------------------

void TSplashForm::FormCreate(TComponent*) {
  // Screen readers and task switchers name the splash by its title.
  Caption = Application().Title;

  // The launcher's folder, with its final separator.
  const std::string self = platform::Current().ModuleFileName();
  const std::size_t cut = self.find_last_of("\\/:");
  FAppDir = cut == std::string::npos ? std::string() : self.substr(0, cut + 1);

  // Looks the single-instance marker up and sets it when absent.
  ProcessHelper();

  // Started minimized (a shortcut's "Run: Minimized"): the splash covers
  // nothing the user is working on, neither taking the activation nor
  // staying on top, and the product starts minimized.
  FStartedWith = platform::Current().StartedWith();
  if (MinimizedStart()) {
    SetTopmost(false);
    ShowActivated = false;
  }
  KSV_TRACE_STEP("instance marker set");

  ReadPackageInfo();
  KSV_TRACE_STEP("package.json read");

  std::string version;
  bool any = false;
  if (!FVersion.empty()) {
    version += "v" + FVersion + "\r\n";
    any = true;
  }
  if (!FEdition.empty()) {
    version += FEdition + "\r\n";
    any = true;
  }
  VersionLabel->SetCaption(version);
  VersionLabel->SetVisible(any);

  LicenceLabel->SetCaption(FLicence);
  LicenceLabel->SetVisible(!FLicence.empty());
}

void TSplashForm::FormDestroy(TComponent*) {
  FPhase = TClosing{};
  FAnimJob.reset();
  FAnimGif.reset();
  FProcessHelper.reset();
}

// package.json's texts are UTF-8 and stay UTF-8 all the way to the labels.
void TSplashForm::ReadPackageInfo() {
  FVersion.clear();
  FEdition.clear();
  TJSONConfig config;
  config.SetFilename(FAppDir + PackageFileName);
  FVersion = config.GetValue("version", "");
  FLicence = config.GetValue("licence", DefaultLicenceText);
  FEdition = config.GetValue("edition", "");
}

// ---- size and place -------------------------------------------------------------

// On the primary monitor the splash is laid out for the system DPI, which
// is that monitor's scale unless the user changed it since signing in:
// learning a monitor's own scale costs loading a DLL on the way to the first
// picture. The window, once made, tells its real scale, and the form lays
// itself out again where the two differ (TForm::Show).
void TSplashForm::FormShow(TComponent*) {
  const std::optional<TMonitor> monitor = MouseMonitor();
  KSV_TRACE_STEP("monitor found");
  const std::int32_t dpi = !monitor            ? Screen().PixelsPerInch()
                           : monitor->Primary() ? platform::Current().SystemDpi()
                                                : monitor->PixelsPerInch();
  LayOut(dpi, std::nullopt, monitor);
  StartTimer->SetEnabled(true);
}

// The splash covers exactly the pixels Windows would give it if it let the
// system scale it: sized in the primary's 96-DPI units (45 % of its width
// at the picture's aspect, capped at the design size), then drawn at the
// scale of the monitor it is shown on. At 96 DPI this is pixel for pixel the
// unscaled layout. Where that would not fit the monitor's work area (a
// large primary beside a small panel at a high scale), everything is drawn
// smaller, at the largest scale that fits. The window is moved and sized
// in one step: a change of scale that this move causes finds it complete.
void TSplashForm::LayOut(std::int32_t Dpi, const std::optional<TRect>& Suggested,
                         const std::optional<TMonitor>& Known) {
  if (!FAnimDesign) FAnimDesign = TSize{AnimImage->Width(), AnimImage->Height()};

  // The monitor it is shown on: the one the system suggests after a change
  // of scale, the one under the mouse otherwise.
  const std::optional<TMonitor> monitor =
      Suggested ? Screen().MonitorFromPoint(CentreOf(*Suggested)) : Known ? Known : MouseMonitor();

  const float ratio = static_cast<float>(DesignHeight) / static_cast<float>(DesignWidth);
  // The primary display's width as a program the system scales sees it; a
  // primary monitor handed in was given Dpi as its scale.
  const std::int32_t primaryDpi = Known && Known->Primary() ? Dpi : Screen().PixelsPerInch();
  const std::int32_t screenWidth = MulDivRound(Screen().Width(), 96, primaryDpi);
  // Products of an integer and a 32-bit float are exact in double precision.
  const std::int32_t w = RoundEven(static_cast<double>(screenWidth) * static_cast<double>(ScreenWidthShare));
  const std::int32_t h = RoundEven(static_cast<double>(w) * static_cast<double>(ratio));
  FScaleX = static_cast<float>(static_cast<double>(w) / DesignWidth);
  FScaleY = static_cast<float>(static_cast<double>(h) / DesignHeight);
  const std::int32_t width = std::min(w, DesignWidth);
  const std::int32_t height = std::min(h, DesignHeight);

  const std::optional<TRect> work = monitor ? std::optional<TRect>(monitor->WorkareaRect()) : std::nullopt;
  const TSplashScale scaled = FitSplash(TSize{width, height}, Dpi, work);
  const TSize size{scaled(width), scaled(height)};
  if (Suggested) {
    // Where the system suggests, kept inside the work area.
    const TRect centred = CentredOn(size, CentreOf(*Suggested));
    SetBounds(work ? KeptInside(centred, *work) : centred);
  } else if (work) {
    // Centred in the work area; with no answer for the work area, the empty
    // rectangle puts the centre at the screen's origin.
    SetBounds(CentredOn(size, CentreOf(*work)));
  } else {
    // No monitor: the place the toolkit gave it, with the new size.
    SetBounds(TRect{Left(), Top(), Left() + size.cx, Top() + size.cy});
  }
  ScaleForDpi(Dpi);

  // The animation's rectangle in 96-DPI units, centred, then each edge at
  // the monitor's scale.
  const std::int32_t animWidth = RoundEven(static_cast<double>(FAnimDesign->cx) * static_cast<double>(FScaleX));
  const std::int32_t animHeight = RoundEven(static_cast<double>(FAnimDesign->cy) * static_cast<double>(FScaleY));
  const std::int32_t animLeft = width / 2 - animWidth / 2;
  const std::int32_t animTop = height / 2 - animHeight / 2;
  AnimImage->SetLeft(scaled(animLeft));
  AnimImage->SetTop(scaled(animTop));
  AnimImage->SetWidth(scaled(animLeft + animWidth) - scaled(animLeft));
  AnimImage->SetHeight(scaled(animTop + animHeight) - scaled(animTop));
  FAnimRect = TRect{AnimImage->Left(), AnimImage->Top(), AnimImage->Left() + AnimImage->Width(),
                    AnimImage->Top() + AnimImage->Height()};
  // The product's status line and bar at the animation's scale, the text
  // in the licence label's font.
  FProductStatus.SetStyle(DescribedStatusStyle(*this));
  FProductStatus.LayOut(FScaleX, FScaleY, scaled.Numerator, scaled.Denominator, LicenceLabel->Font());
}

// The system moved the splash to another scale: lay it out again where the
// system suggests and, once the animation runs, paint it anew into its new
// rectangle.
void TSplashForm::DisplayScaleChanged(std::int32_t Dpi) {
  if (Watching()) return;  // hidden for good: nothing to lay out
  LayOut(Dpi, SuggestedBounds());
  if (FAnimGif) FAnimGif->PaintInto(Canvas(), FAnimRect);
  FProductStatus.Paint(Canvas());
}

std::optional<TMonitor> TSplashForm::MouseMonitor() const {
  return Screen().MonitorFromPoint(Mouse().CursorPos(), TMonitorDefaultTo::mdNearest);
}

// ---- start, wait, hand-over ------------------------------------------------------
//
// The start timer fires once: the instance and file checks, then the digest
// of ksv.exe begins on a worker thread. From there the wait timer advances
// the start one pass at a time (every 25 ms), from the message loop: the
// check until its digest is known, then the product's start, then the wait
// for the product's first window that counts, with the animation running all
// along. The hand-over hides the splash and the process timer watches the
// product until it ends. Each step answers with its failure, if any, and the
// timer handler that ran it reports it.

TProcessHelperCore& TSplashForm::ProcessHelper() {
  if (!FProcessHelper) FProcessHelper = NewProcessHelper();
  return *FProcessHelper;
}

void TSplashForm::Fail(const std::string& Message) {
  FPhase = TClosing{};  // lets ksv.exe go before the message
  WaitTimer->SetEnabled(false);
  ShowMessage(Message);
  Close();
}

void TSplashForm::Unexpected(const std::exception& E) {
  // Let the file go and never leave the splash on top of everything. Once
  // the product runs, the launcher stays to watch it, so the single
  // instance holds.
  WaitTimer->SetEnabled(false);
  const bool started = ProductStarted();
  const bool watching = Watching();
  if (!started) FPhase = TClosing{};
  Application().HandleException(E);
  if (!started) {
    Close();
  } else if (!watching) {
    if (const std::optional<TFailure> failure = HandOver(std::nullopt, {})) Fail(failure->Message);
  }
}

void TSplashForm::StartTimerTimer(TComponent*) {
  StartTimer->SetEnabled(false);
  std::optional<TFailure> failure;
  try {
    failure = BeginStart();
  } catch (const std::exception& e) {
    Unexpected(e);
    return;
  }
  if (failure) Fail(failure->Message);
}

std::optional<TSplashForm::TFailure> TSplashForm::BeginStart() {
  if (ProcessHelper().AlreadyRunning()) return TFailure{InstanceMessage};
  if (!MinimizedStart()) {
    SetFocus();
    BringToFront();
  }
  TArmed* armed = std::get_if<TArmed>(&FPhase);
  if (armed == nullptr) return std::nullopt;
  // The check began as the splash showed.
  if (!armed->Check) return TFailure{MissingFileMessage};
  std::unique_ptr<TProductCheck> check = std::move(armed->Check);
  // No ksv.exe, or one the system would not open, is reported now; the
  // digest's answer comes from the wait timer.
  if (check->EndedBeforeTheDigest()) return std::get<TFailure>(TakeIntactProduct(*check));
  FPhase = TChecking{std::move(check)};
  WaitTimer->SetEnabled(true);
  return std::nullopt;
}

void TSplashForm::SplashShown() {
  TArmed* armed = std::get_if<TArmed>(&FPhase);
  if (armed == nullptr || armed->Check) return;
  // The instance marker was settled when the form was made; the refusal
  // itself, like every other message, waits for the start timer.
  if (ProcessHelper().AlreadyRunning()) return;
  BeginAnimation();
  // The GUI thread never touches ksv.exe: the check's worker looks for it,
  // opens it and digests it.
  armed->Check = std::make_unique<TProductCheck>(FAppDir + ExeFileName, ExpectedDigest);
}

void TSplashForm::WaitTimerTimer(TComponent*) {
  std::optional<TFailure> failure;
  try {
    if (TChecking* checking = std::get_if<TChecking>(&FPhase)) {
      failure = AdvanceCheck(*checking);
    } else if (TElevating* elevating = std::get_if<TElevating>(&FPhase)) {
      failure = AdvanceElevation(*elevating);
    } else if (TWaiting* waiting = std::get_if<TWaiting>(&FPhase)) {
      failure = AdvanceWait(*waiting);
    } else if (TWatching* watching = std::get_if<TWatching>(&FPhase); watching != nullptr && watching->FadeFromMs) {
      AdvanceFade(*watching);
    } else {
      WaitTimer->SetEnabled(false);
    }
  } catch (const std::exception& e) {
    Unexpected(e);
    return;
  }
  if (failure) Fail(failure->Message);
}

std::optional<TSplashForm::TFailure> TSplashForm::AdvanceCheck(TChecking& Checking) {
  if (Checking.CloseRequested) {
    // Asked to close before the start: nothing is started.
    FPhase = TClosing{};
    WaitTimer->SetEnabled(false);
    Close();
    return std::nullopt;
  }
  Animate();
  if (!Checking.Check->Done()) return std::nullopt;
  // Whatever happens now, the check is over: the file goes with it once
  // the product has been started, or before a failure is reported.
  const std::unique_ptr<TProductCheck> check = std::move(Checking.Check);
  std::variant<std::unique_ptr<THeldProduct>, TFailure> product = TakeIntactProduct(*check);
  if (TFailure* failure = std::get_if<TFailure>(&product)) return std::move(*failure);
  // The first frame shows before the product starts, whenever it is ready.
  TakeAnimationWhenDecoded();
  // Open before the start, so that the product inherits its name.
  std::unique_ptr<TProductChannel> channel = OpenProductChannel();
  if (std::optional<TFailure> failure = StartProduct(std::move(std::get<0>(product)), channel)) return failure;
  // A prompt answered at once (or a system that asks none) goes on now.
  if (TElevating* elevating = std::get_if<TElevating>(&FPhase)) return AdvanceElevation(*elevating);
  FPhase = TWaiting{platform::Current().MonotonicMs(), 0, false, std::move(channel)};
  if (!ProductAlive()) return TFailure{CouldNotStartMessage};
  return std::nullopt;
}

std::variant<std::unique_ptr<THeldProduct>, TSplashForm::TFailure> TSplashForm::TakeIntactProduct(
    TProductCheck& Check) {
  TProductCheck::TVerdict verdict{};
  try {
    verdict = Check.Verdict();
  } catch (const std::exception& e) {
    // A file that exists but cannot be opened (held by another program,
    // access denied) or read: the system's reason, not a damaged file.
    return TFailure{WithReason(ReadErrorMessage, e)};
  }
  switch (verdict) {
    case TProductCheck::TVerdict::Missing: return TFailure{MissingFileMessage};
    case TProductCheck::TVerdict::Differs: return TFailure{DigestMessage};
    case TProductCheck::TVerdict::Intact: break;
  }
  return Check.TakeProduct();
}

std::optional<TSplashForm::TFailure> TSplashForm::StartProduct(std::unique_ptr<THeldProduct> Product,
                                                              std::unique_ptr<TProductChannel>& Channel) {
  ChildProcess->Executable = Product->Path;
  ChildProcess->Options = poDefaultErrorMode;
  ChildProcess->TrackTree = true;
  // Nothing of the launcher's goes to the product: a pipe that whoever
  // started the launcher let it inherit must end with the launcher, or that
  // program would wait for the product's end too.
  ChildProcess->InheritHandles = false;
  // The shortcut's settings reach the product: its show command (or the
  // form's own when the launcher was given none), its hot key and its path.
  if (FStartedWith.WindowState) ChildProcess->ShowWindow = ShowWindowOptionFor(*FStartedWith.WindowState);
  ChildProcess->HotKey = FStartedWith.HotKey;
  ChildProcess->ShortcutPath = FStartedWith.ShortcutPath;
  try {
    ChildProcess->Execute();
  } catch (const EElevationRequired&) {
    return StartElevated(std::move(Product), Channel);
  } catch (const std::exception& e) {
    return TFailure{WithReason(StartRefusedMessage, e)};
  }
  return std::nullopt;
}

// The product asks for administrator rights: the system's consent prompt,
// owned by the splash, which steps down from topmost meanwhile so that the
// prompt is never behind it. The prompt is answered beside the GUI thread:
// the splash goes on animating and answering meanwhile.
std::optional<TSplashForm::TFailure> TSplashForm::StartElevated(std::unique_ptr<THeldProduct> Product,
                                                               std::unique_ptr<TProductChannel>& Channel) {
  const bool topmost = FormStyle == TFormStyle::fsStayOnTop;
  SetTopmost(false);
  try {
    ChildProcess->BeginExecuteElevated(Window());
  } catch (const std::exception& e) {
    SetTopmost(topmost);
    return TFailure{WithReason(StartRefusedMessage, e)};
  }
  FPhase = TElevating{std::move(Product), std::move(Channel), topmost};
  return std::nullopt;
}

std::optional<TSplashForm::TFailure> TSplashForm::AdvanceElevation(TElevating& Elevating) {
  Animate();
  if (!ChildProcess->ElevatedStartDone()) return std::nullopt;
  SetTopmost(Elevating.Topmost);
  // The start is over: ksv.exe goes.
  Elevating.Product.reset();
  bool watchable = false;
  try {
    watchable = ChildProcess->FinishExecuteElevated();
  } catch (const std::exception& e) {
    return TFailure{WithReason(StartRefusedMessage, e)};
  }
  if (!watchable) return TFailure{std::string(WatchFailedMessage) + " " + NoProcessHandleReason};
  // A close asked for while the prompt was up is a close during the wait:
  // the splash goes at the wait's first pass and the product is watched.
  const bool closeRequested = Elevating.CloseRequested;
  std::unique_ptr<TProductChannel> channel = std::move(Elevating.Channel);
  FPhase = TWaiting{platform::Current().MonotonicMs(), 0, closeRequested, std::move(channel)};
  if (!ProductAlive()) return TFailure{CouldNotStartMessage};
  return std::nullopt;
}

std::optional<TSplashForm::TFailure> TSplashForm::AdvanceWait(TWaiting& Waiting) {
  if (Application().Terminated()) return std::nullopt;
  // A request to close the splash, or a product that shows no window that
  // counts in time: the splash goes, the launcher stays to watch the
  // product, and the single instance holds until it ends.
  if (Waiting.CloseRequested ||
      (SplashTimeoutMs > 0 && platform::Current().MonotonicMs() - Waiting.StartedMs >= SplashTimeoutMs))
    return HandOver(std::nullopt, {});
  Animate();
  // A product that said it is ready and ended meanwhile (a stub) was ready.
  if (Waiting.Channel && Listen(*Waiting.Channel)) return HandOverOnReady();
  if (!ProductAlive()) return TFailure{CouldNotStartMessage};
  // The window listing goes over every window of the desktop: every tenth pass.
  if (++Waiting.Passes % 10 != 0 || !Showing()) return std::nullopt;
  const std::vector<platform::WindowFacts> counting =
      CountingWindows(ProcessHelper().ListWindows(ChildProcess->TreeProcessIds()));
  const std::optional<platform::WindowFacts> window = ChooseWindow(counting);
  if (!window) return std::nullopt;
  return HandOver(window, counting);
}

std::unique_ptr<TProductChannel> TSplashForm::OpenProductChannel() {
  try {
    return std::make_unique<TProductChannel>([this](std::uint32_t ProcessId) {
      const std::vector<std::uint32_t> tree = ChildProcess->TreeProcessIds();
      return std::find(tree.begin(), tree.end(), ProcessId) != tree.end();
    });
  } catch (const std::exception&) {
    return nullptr;  // the product can still hand over by its window
  }
}

bool TSplashForm::Listen(TProductChannel& Channel) {
  bool ready = false;
  for (const TSplashMessage& m : Channel.Poll()) {
    switch (m.Kind) {
      case TSplashMessage::TKind::Status: FProductStatus.SetStatus(m.Text); break;
      case TSplashMessage::TKind::Progress: FProductStatus.SetProgress(m.Percent); break;
      case TSplashMessage::TKind::ProgressOff: FProductStatus.SetProgress(std::nullopt); break;
      case TSplashMessage::TKind::Ready: ready = true; break;
    }
  }
  // The bar is information, not decoration: it moves also when animations
  // are off.
  if (!ready) FProductStatus.Paint(Canvas());
  return ready;
}

std::optional<TSplashForm::TFailure> TSplashForm::HandOverOnReady() {
  const std::vector<platform::WindowFacts> counting =
      CountingWindows(ProcessHelper().ListWindows(ChildProcess->TreeProcessIds()));
  return HandOver(ChooseWindow(counting), counting);
}

std::optional<platform::WindowFacts> TSplashForm::ChooseWindow(std::span<const platform::WindowFacts> Counting) {
  return ChooseHandOverWindow(Counting, ChildProcess->ProcessID(),
                              [this](std::uint32_t Id) { return OwnProgram(Id); });
}

bool TSplashForm::OwnProgram(std::uint32_t ProcessId) {
  const std::optional<std::string> path = ProcessHelper().ProgramPath(ProcessId);
  return path && ProgramLiesIn(*path, FAppDir);
}

bool TSplashForm::MinimizedStart() const {
  using platform::StartWindowState;
  const std::optional<StartWindowState>& state = FStartedWith.WindowState;
  return state == StartWindowState::ShowMinimized || state == StartWindowState::ShowMinNoActive ||
         state == StartWindowState::Minimize;
}

bool TSplashForm::TWatching::Keeps(std::uint32_t ProcessId) const {
  return std::find(Keepers.begin(), Keepers.end(), ProcessId) != Keepers.end();
}

bool TSplashForm::ProductAlive() const {
  // The started process answers through its handle, one question to the
  // system; the tree is asked only once it has ended.
  if (ChildProcess->Running()) return true;
  const std::vector<std::uint32_t> tree = ChildProcess->TreeProcessIds();
  const TWatching* watching = std::get_if<TWatching>(&FPhase);
  if (watching == nullptr || watching->Keepers.empty()) return !tree.empty();
  return std::any_of(tree.begin(), tree.end(), [watching](std::uint32_t Id) { return watching->Keeps(Id); });
}

// The product's own programs keep the launcher once they show a window that
// counts; what the product opens (a browser, a viewer) does not.
void TSplashForm::KeepOwnPrograms(TWatching& Watching, std::span<const platform::WindowFacts> Counting) {
  for (const platform::WindowFacts& w : Counting) {
    if (!Watching.Keeps(w.ProcessId) && OwnProgram(w.ProcessId)) Watching.Keepers.push_back(w.ProcessId);
  }
}

void TSplashForm::BeginAnimation() {
  if (FAnimGif || FAnimJob) return;
  FAnimJob = std::make_unique<TBackgroundJob<std::unique_ptr<TAnimatedGif>>>([] {
    auto gif = std::make_unique<TAnimatedGif>();
    gif->SetClock(AnimationClock());
    // From the data the program carries, which lives as long as it does.
    TBytesStream stream(SplashGifData());
    gif->LoadFromStream(stream);
    KSV_TRACE_STEP("animation decoded");
    return gif;
  });
}

void TSplashForm::TakeAnimationWhenDecoded() {
  if (!FAnimJob || !FAnimJob->Done()) return;
  const std::unique_ptr<TBackgroundJob<std::unique_ptr<TAnimatedGif>>> job = std::move(FAnimJob);
  try {
    FAnimGif = job->Take();
  } catch (const std::exception& e) {
    Application().HandleException(e);
    return;
  }
  FStill = AnimationsOff();
  FAnimGif->PaintInto(Canvas(), FAnimRect);
  if (!FStill) FAnimGif->Unpause();
}

// One step of the animation: its first frame once decoded, then a new
// frame whenever its time has come.
void TSplashForm::Animate() {
  if (!FAnimGif) {
    TakeAnimationWhenDecoded();
  } else if (!FStill) {
    FAnimGif->AdvanceAndPaint(Canvas(), FAnimRect);
  }
}

void TSplashForm::AnimationSettingChanged() {
  FStill = AnimationsOff();
  if (!FAnimGif) return;
  if (FStill) {
    FAnimGif->Pause();
  } else {
    FAnimGif->Unpause();
  }
}

// The splash goes and the watch begins: the launcher ends with the product.
std::optional<TSplashForm::TFailure> TSplashForm::HandOver(std::optional<platform::WindowFacts> Window,
                                                          std::span<const platform::WindowFacts> Counting) {
  WaitTimer->SetEnabled(false);
  TWatching watching;
  if (Window) {
    watching.Keepers.push_back(Window->ProcessId);
    KeepOwnPrograms(watching, Counting);
  }
  FPhase = std::move(watching);
  // The splash gives the foreground away while it still holds it: once
  // hidden, the system may have activated another program, and a program
  // without the foreground may not give it. A splash started minimized
  // never took it: the user is busy elsewhere.
  if (Window && !MinimizedStart()) {
    ProcessHelper().AllowForeground(Window->ProcessId);
    ProcessHelper().GiveForeground(Window->Window);
  }
  // The splash fades out over the product, which has the foreground by
  // now; it hides at once when Windows' animations are off.
  bool fading = false;
  if (Showing() && !AnimationsOff()) {
    try {
      WaitTimer->SetEnabled(true);  // steps the fade
      TWatching& watching = std::get<TWatching>(FPhase);
      watching.FadeFromMs = platform::Current().MonotonicMs();
      AdvanceFade(watching);  // its first step now
      fading = true;
    } catch (const std::exception&) {
      // No timer for the fade: the splash goes at once.
    }
  }
  if (!fading) HideForGood();
  try {
    ProcessTimer->SetEnabled(true);
  } catch (const std::exception& e) {
    // Without its watch the hidden launcher would never end.
    return TFailure{WithReason(WatchFailedMessage, e)};
  }
  return std::nullopt;
}

// The fade goes in the wait timer's steps, the first at the hand-over, each
// showing the opacity due at its end; the splash hides once none is left.
void TSplashForm::AdvanceFade(TWatching& Watching) {
  const double elapsed = platform::Current().MonotonicMs() - *Watching.FadeFromMs + WaitTimer->Interval();
  if (elapsed >= FadeMs || AnimationsOff()) {
    Watching.FadeFromMs.reset();
    WaitTimer->SetEnabled(false);
    HideForGood();
    return;
  }
  if (platform::IWindow* window = Window())
    window->SetOpacity(static_cast<std::uint8_t>(255.0 * (1.0 - elapsed / FadeMs) + 0.5));  // rounded: above 0 here
}

// The launcher now lives as long as the product, often for hours: what the
// hidden splash can never show again goes.
void TSplashForm::HideForGood() {
  Hide();
  ReleaseSplash();
}

void TSplashForm::ReleaseSplash() {
  FAnimJob.reset();
  FAnimGif.reset();
  FProductStatus = TSplashStatus(FProductStatus.Style());
  BackgroundImage->ReleasePicture();
  AnimImage->ReleasePicture();
  ReleaseSurface();
}

// Alt+F4 and the like: before the product is started the splash closes and
// starts nothing; while the consent prompt is up it waits for the answer;
// afterwards it only hides, and the launcher watches the product to its end.
bool TSplashForm::FormCloseQuery() {
  if (TChecking* checking = std::get_if<TChecking>(&FPhase)) checking->CloseRequested = true;
  // The prompt stays the user's to answer: the splash closes after it.
  if (TElevating* elevating = std::get_if<TElevating>(&FPhase)) {
    elevating->CloseRequested = true;
    return false;
  }
  if (TWaiting* waiting = std::get_if<TWaiting>(&FPhase)) {
    waiting->CloseRequested = true;
    return false;
  }
  return !Watching();
}

// ---- watch ----------------------------------------------------------------------------

void TSplashForm::ProcessTimerTimer(TComponent* Sender) {
  TWatching* watching = std::get_if<TWatching>(&FPhase);
  if (watching == nullptr) return;
  LookForKeepers(*watching);
  if (ProductAlive()) return;
  if (auto* timer = dynamic_cast<TTimer*>(Sender)) timer->SetEnabled(false);
  Close();
}

// The windows of the tree's other processes. After a hand-over without a
// window (a close request, the time limit), the first one that counts plays
// the hand-over window's part.
void TSplashForm::LookForKeepers(TWatching& Watching) {
  std::vector<std::uint32_t> others;
  for (const std::uint32_t id : ChildProcess->TreeProcessIds()) {
    if (!Watching.Keeps(id)) others.push_back(id);
  }
  if (others.empty()) return;
  const std::vector<platform::WindowFacts> counting = CountingWindows(ProcessHelper().ListWindows(others));
  if (Watching.Keepers.empty()) {
    if (const std::optional<platform::WindowFacts> window = ChooseWindow(counting))
      Watching.Keepers.push_back(window->ProcessId);
  }
  KeepOwnPrograms(Watching, counting);
}

}  // namespace ksv::launcher
