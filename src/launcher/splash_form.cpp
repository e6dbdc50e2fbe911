#include "launcher/splash_form.h"

#include <algorithm>
#include <cmath>

#include "base/stream.h"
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

std::optional<TDigest>& DigestOverride() {
  static std::optional<TDigest> digest;
  return digest;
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

}  // namespace

TDigest ActiveExpectedDigest() { return DigestOverride().value_or(ExpectedExeDigest); }

void OverrideExpectedDigest(std::optional<TDigest> Digest) { DigestOverride() = Digest; }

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
  BindHandler("FormCreate", [this](TComponent* Sender) { FormCreate(Sender); });
  BindHandler("FormDestroy", [this](TComponent* Sender) { FormDestroy(Sender); });
  BindHandler("FormShow", [this](TComponent* Sender) { FormShow(Sender); });
  BindHandler("StartTimerTimer", [this](TComponent* Sender) { StartTimerTimer(Sender); });
  BindHandler("ProcessTimerTimer", [this](TComponent* Sender) { ProcessTimerTimer(Sender); });
  OnDpiChanged = [this](std::int32_t Dpi) { DisplayScaleChanged(Dpi); };
  OnCloseQuery = [this] { return FormCloseQuery(); };
}

// A form killed from the error dialog never runs FormDestroy; its members
// still go, and the process helper takes the marker with it.
TSplashForm::~TSplashForm() = default;

// ---- creation and destruction ------------------------------------------------

void TSplashForm::FormCreate(TComponent*) {
  // The launcher's folder, with its final separator.
  const std::string self = platform::Current().ModuleFileName();
  const std::size_t cut = self.find_last_of("\\/:");
  FAppDir = cut == std::string::npos ? std::string() : self.substr(0, cut + 1);

  // Looks the single-instance marker up and sets it when absent.
  FProcessHelper = NewProcessHelper();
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
  FAnimJob.reset();
  FAnimDecoding.reset();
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

void TSplashForm::FormShow(TComponent*) {
  const std::optional<TMonitor> monitor = MouseMonitor();
  KSV_TRACE_STEP("monitor found");
  LayOut(monitor ? monitor->PixelsPerInch() : Screen().PixelsPerInch());
  StartTimer->SetEnabled(true);
}

// The splash covers exactly the pixels Windows would give it if it let the
// system scale it: sized in the primary's 96-DPI units (45 % of its width
// at the picture's aspect, capped at the design size), then drawn at the
// scale of the monitor it is shown on. At 96 DPI this is pixel for pixel the
// unscaled layout.
void TSplashForm::LayOut(std::int32_t Dpi) {
  const auto scaled = [Dpi](std::int32_t Value) { return MulDivRound(Value, Dpi, 96); };
  if (!FAnimDesign) FAnimDesign = TSize{AnimImage->Width(), AnimImage->Height()};

  const float ratio = static_cast<float>(DesignHeight) / static_cast<float>(DesignWidth);
  // The primary display's width as a program the system scales sees it.
  const std::int32_t screenWidth = MulDivRound(Screen().Width(), 96, Screen().PixelsPerInch());
  // Products of an integer and a 32-bit float are exact in double precision.
  const std::int32_t w = RoundEven(static_cast<double>(screenWidth) * static_cast<double>(ScreenWidthShare));
  const std::int32_t h = RoundEven(static_cast<double>(w) * static_cast<double>(ratio));
  FScaleX = static_cast<float>(static_cast<double>(w) / DesignWidth);
  FScaleY = static_cast<float>(static_cast<double>(h) / DesignHeight);
  const std::int32_t width = std::min(w, DesignWidth);
  const std::int32_t height = std::min(h, DesignHeight);
  SetWidth(scaled(width));
  SetHeight(scaled(height));
  ScaleForDpi(Dpi);
  CenterOnMouseMonitor();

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
}

// The system moved the splash to another scale: lay it out again and, once
// the animation runs, paint it anew into its new rectangle.
void TSplashForm::DisplayScaleChanged(std::int32_t Dpi) {
  LayOut(Dpi);
  if (FAnimGif && !FAnimGif->Paused()) FAnimGif->PaintInto(Canvas(), FAnimRect);
}

std::optional<TMonitor> TSplashForm::MouseMonitor() const {
  return Screen().MonitorFromPoint(Mouse().CursorPos(), TMonitorDefaultTo::mdNearest);
}

void TSplashForm::CenterOnMouseMonitor() {
  const std::optional<TMonitor> monitor = MouseMonitor();
  if (!monitor) return;
  const TRect r = monitor->WorkareaRect();
  SetLeft(((r.Right - r.Left) / 2) + r.Left - (Width() / 2));
  SetTop(((r.Bottom - r.Top) / 2) + r.Top - (Height() / 2));
}

// ---- start, wait, hand-over ------------------------------------------------------

void TSplashForm::Fail(const std::string& Message) {
  ShowMessage(Message);
  Close();
}

void TSplashForm::StartTimerTimer(TComponent*) {
  StartTimer->SetEnabled(false);
  try {
    // A form whose creation was cut short (and let go on from the error
    // dialog) still needs its helper before it may start anything.
    if (!FProcessHelper) FProcessHelper = NewProcessHelper();
    if (FProcessHelper->AlreadyRunning()) {
      Fail(InstanceMessage);
      return;
    }
    BeginAnimation();
    StartProgram(FAppDir + ExeFileName);
  } catch (const std::exception& e) {
    // A failure none of the checks foresaw: say so, let the file go, and
    // never leave the splash on top of everything. Once the product runs,
    // the launcher stays to watch it, so the single instance holds.
    FHeldExe.reset();
    Application().HandleException(e);
    if (FProductStarted) {
      HandOver();
    } else {
      Close();
    }
  }
}

void TSplashForm::BeginAnimation() {
  if (FAnimGif || FAnimJob) return;
  FAnimDecoding = std::make_unique<TAnimatedGif>();
  FAnimJob = std::make_unique<TBackgroundJob>([Gif = FAnimDecoding.get()] {
    // From the data the program carries, which lives as long as it does.
    TBytesStream stream(SplashGifData());
    Gif->LoadFromStream(stream);
    KSV_TRACE_STEP("animation decoded");
  });
}

void TSplashForm::FinishAnimation() {
  if (!FAnimJob) return;
  const std::unique_ptr<TBackgroundJob> job = std::move(FAnimJob);
  std::unique_ptr<TAnimatedGif> gif = std::move(FAnimDecoding);
  try {
    job->Wait();
  } catch (const std::exception& e) {
    Application().HandleException(e);
    return;
  }
  FAnimGif = std::move(gif);
}

bool TSplashForm::CheckFileHash(const std::string& FileName, TDigest Expected) {
  platform::Platform& p = platform::Current();
  std::unique_ptr<platform::Platform::IHasher> sha = p.CreateSha1();
  FHeldExe = p.OpenHeld(FileName);
  std::uint8_t block[1024];
  for (;;) {
    const std::size_t got = FHeldExe->Read(block, sizeof block);
    sha->Update(block, got);
    if (got < sizeof block) break;
  }
  const platform::Sha1Digest digest = sha->Finish();
  return std::equal(digest.begin(), digest.end(), Expected.begin(), Expected.end());
}

void TSplashForm::StartProgram(const std::string& Path) {
  SetFocus();
  BringToFront();

  if (platform::Current().GetFileKind(Path) != platform::FileKind::File) {
    Fail(MissingFileMessage);
    return;
  }
  bool intact = false;
  try {
    // A file that exists but cannot be opened (held by another program,
    // access denied) is a read error with the system's reason, not a
    // damaged file.
    intact = CheckFileHash(Path, ActiveExpectedDigest());
  } catch (const std::exception& e) {
    FHeldExe.reset();
    Fail(WithReason(ReadErrorMessage, e));
    return;
  }
  if (!intact) {
    FHeldExe.reset();
    Fail(DigestMessage);
    return;
  }

  FinishAnimation();
  if (FAnimGif) {
    FAnimGif->PaintInto(Canvas(), FAnimRect);
    FAnimGif->Unpause();
  }
  Application().ProcessMessages();
  if (Application().Terminated() || FCloseRequested) {
    // The splash was asked to close: nothing is started.
    FHeldExe.reset();
    Close();
    return;
  }

  ChildProcess->Executable = Path;
  ChildProcess->Options = poDefaultErrorMode;
  try {
    ChildProcess->Execute();
  } catch (const std::exception& e) {
    FHeldExe.reset();
    Fail(WithReason(StartRefusedMessage, e));
    return;
  }
  FHeldExe.reset();
  FProductStarted = true;
  const double started = platform::Current().MonotonicMs();

  for (;;) {
    if (!ChildProcess->Running()) {
      Fail(CouldNotStartMessage);
      return;
    }
    for (int pass = 0; pass < 10; ++pass) {
      Sleep(25);
      Application().ProcessMessages();
      // A request to close the splash, or a product that shows no usable
      // window in time: the splash goes, the launcher stays to watch the
      // product, and the single instance holds until it ends.
      if (Application().Terminated()) return;
      if (FCloseRequested) {
        HandOver();
        return;
      }
      if (SplashTimeoutMs > 0 && platform::Current().MonotonicMs() - started >= SplashTimeoutMs) {
        HandOver();
        return;
      }
      if (FAnimGif) FAnimGif->AdvanceAndPaint(Canvas(), FAnimRect);
      if (!ChildProcess->Running()) {
        Fail(CouldNotStartMessage);
        return;
      }
    }
    if (Showing() && FProcessHelper->HasVisibleWindow(ChildProcess->ProcessID())) {
      HandOver();
      return;
    }
  }
}

// The splash goes and the watch begins: the launcher ends with the product.
void TSplashForm::HandOver() {
  Hide();
  if (FAnimGif) FAnimGif->Pause();
  FWatching = true;
  try {
    ProcessTimer->SetEnabled(true);
  } catch (const std::exception& e) {
    // Without its watch the hidden launcher would never end.
    Fail(WithReason(WatchFailedMessage, e));
  }
}

// Alt+F4 and the like: before the product is started the splash closes and
// starts nothing; afterwards it only hides, and the launcher watches the
// product to its end.
bool TSplashForm::FormCloseQuery() {
  if (FWatching) return false;
  FCloseRequested = true;
  return !FProductStarted;
}

// ---- watch ----------------------------------------------------------------------------

void TSplashForm::ProcessTimerTimer(TComponent* Sender) {
  if (ChildProcess->Running()) return;
  if (auto* timer = dynamic_cast<TTimer*>(Sender)) timer->SetEnabled(false);
  Close();
}

}  // namespace ksv::launcher
