// The splash form: shows the product's picture and texts, refuses a second
// launcher, checks and starts ksv.exe, animates while the product starts,
// hides once the product shows its window and ends when the product ends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "graphics/animated_gif.h"
#include "launcher/processhelper.h"
#include "launcher/product_channel.h"
#include "launcher/product_check.h"
#include "launcher/splash_status.h"
#include "toolkit/background_job.h"
#include "toolkit/forms.h"
#include "toolkit/process.h"

namespace ksv::launcher {

// The splash animation carried in the program.
std::span<const std::uint8_t> SplashGifData();

inline constexpr std::int32_t DesignWidth = 1680;
inline constexpr std::int32_t DesignHeight = 1050;
inline constexpr float ScreenWidthShare = 0.45f;
// How long the splash fades out at the hand-over.
inline constexpr double FadeMs = 200;

inline constexpr const char* PackageFileName = "package.json";
inline constexpr const char* ExeFileName = "ksv.exe";
inline constexpr const char* DefaultLicenceText = "Unregistered version";

inline constexpr const char* InstanceMessage = "I'm really sorry, but it is only one instance of Kestrova allowed.";
inline constexpr const char* MissingFileMessage = "Sorry, but the executable file was not found. Abort!";
inline constexpr const char* DigestMessage = "Error: Wrong Filehash. File may be corrupted.";
inline constexpr const char* CouldNotStartMessage =
    "Program could not be started!\r\n\r\nYou may already have an instance of KSV started?";
// Failures the launcher reports itself, each followed by its reason.
inline constexpr const char* ReadErrorMessage = "Sorry, but the executable file could not be read:";
inline constexpr const char* StartRefusedMessage = "Sorry, but the executable file could not be started:";
inline constexpr const char* WatchFailedMessage =
    "Kestrova has been started, but the launcher cannot watch it and closes now:";
// The reason given with WatchFailedMessage when the system started the
// product with administrator rights but gave no handle to watch it by.
inline constexpr const char* NoProcessHandleReason = "the system gave no handle to the started program.";

class TSplashForm : public TForm {
 public:
  TSplashForm();
  ~TSplashForm() override;

  // Components, as the form description makes them.
  TImage* AnimImage = nullptr;
  TImage* BackgroundImage = nullptr;
  TLabel* LicenceLabel = nullptr;
  TProcess* ChildProcess = nullptr;
  TTimer* ProcessTimer = nullptr;
  TLabel* VersionLabel = nullptr;
  TTimer* StartTimer = nullptr;
  TTimer* WaitTimer = nullptr;

  // The SHA-1 that ksv.exe must have, set before the form is shown
  // (RunLauncher); a form given none starts nothing.
  digest::Sha1Digest ExpectedDigest{};

  // Event handlers, bound by name in the form description.
  void FormCreate(TComponent* Sender);
  void FormDestroy(TComponent* Sender);
  void FormShow(TComponent* Sender);
  void StartTimerTimer(TComponent* Sender);
  void ProcessTimerTimer(TComponent* Sender);
  // Advances the check and the wait, one pass per tick (25 ms).
  void WaitTimerTimer(TComponent* Sender);

  // How long the splash waits for the product's first usable window before
  // it hides and only watches (KSV_SPLASH_TIMEOUT_S at build time); 0 waits
  // as long as the product runs.
  static double SplashTimeoutMs;

 private:
  friend struct TSplashFormTestAccess;

  void ReadPackageInfo();
  // Sizes and places the splash, its animation rectangle and its labels
  // for a display scale of Dpi (96 is 100 %): centred on the monitor under
  // the mouse, or where the system suggests after a change of scale.
  // Known: the monitor under the mouse, when the caller has just looked it
  // up and chose Dpi as its scale.
  void LayOut(std::int32_t Dpi, const std::optional<TRect>& Suggested = std::nullopt,
              const std::optional<TMonitor>& Known = std::nullopt);
  void DisplayScaleChanged(std::int32_t Dpi);
  std::optional<TMonitor> MouseMonitor() const;
  // The animation is decoded beside the product's check, from the moment
  // the start timer fires: nothing of it shows before, so it does not hold
  // up the splash's first paint. Once decoded it is painted and runs; a
  // failure is reported and the product starts without the animation.
  void BeginAnimation();
  void TakeAnimationWhenDecoded();
  void Animate();
  // Windows' "Show animations in Windows": when it is off, the animation
  // shows its frame still (the first one, unless it was switched off while
  // running) and never advances. A system that does not answer counts as on.
  void AnimationSettingChanged();

  // The start, as phases that carry their own data.
  //
  // Armed: the splash shows and the start timer runs; once the splash is
  // on the screen, the check of ksv.exe begins.
  struct TArmed {
    std::unique_ptr<TProductCheck> Check;
  };
  // Checking: the wait timer runs until the digest is known.
  struct TChecking {
    std::unique_ptr<TProductCheck> Check;
    bool CloseRequested = false;
  };
  // Elevating: the product asked for administrator rights and the system's
  // consent prompt is up, answered beside the GUI thread; the splash
  // animates, below the prompt, and ksv.exe stays held until the start is over.
  struct TElevating {
    std::unique_ptr<THeldProduct> Product;
    std::unique_ptr<TProductChannel> Channel;
    bool Topmost = false;  // whether the splash goes back on top afterwards
    bool CloseRequested = false;
  };
  // Waiting: the product runs; the splash animates and looks for its window.
  struct TWaiting {
    double StartedMs = 0;
    int Passes = 0;  // passes of the wait since the start
    bool CloseRequested = false;
    // What the product says to the splash; none when the system gave no
    // channel. It closes with the wait.
    std::unique_ptr<TProductChannel> Channel;
  };
  // Watching: the splash has handed over and hides for good; the launcher
  // ends with the product.
  struct TWatching {
    // The processes that keep the launcher besides the started one: the
    // hand-over window's, and the product's own programs (in the launcher's
    // folder or below) that showed a window that counts. None until a
    // window counted, after a hand-over without one: the whole tree keeps
    // the launcher meanwhile.
    std::vector<std::uint32_t> Keepers;
    bool Keeps(std::uint32_t ProcessId) const;
    // While the splash fades out: when the fade began (the monotonic clock).
    std::optional<double> FadeFromMs;
  };
  // Closing: a failure was reported, or the launcher ends; nothing more starts.
  struct TClosing {};
  using TPhase = std::variant<TArmed, TChecking, TElevating, TWaiting, TWatching, TClosing>;

  // What a failed step reports to the user.
  struct TFailure {
    std::string Message;
  };

  // The product has been started (the wait, then the watch).
  bool ProductStarted() const {
    return std::holds_alternative<TWaiting>(FPhase) || std::holds_alternative<TWatching>(FPhase);
  }
  // The splash has handed over and hides for good; the launcher watches.
  bool Watching() const { return std::holds_alternative<TWatching>(FPhase); }
  // The launcher was started minimized (a shortcut's "Run: Minimized").
  bool MinimizedStart() const;
  // Made on first use (as the form is created), held to the end.
  TProcessHelperCore& ProcessHelper();
  // Once the splash is on the screen: the animation begins to decode, and
  // a launcher that may start the product opens ksv.exe and begins its
  // digest, so that a large product is checked while the splash waits for
  // its start timer.
  void SplashShown();
  // The start timer's step: the instance and file checks, then the check
  // goes on beside the wait timer.
  std::optional<TFailure> BeginStart();
  std::optional<TFailure> AdvanceCheck(TChecking& Checking);
  // The product once its check is over: still held when it is the
  // expected one.
  static std::variant<std::unique_ptr<THeldProduct>, TFailure> TakeIntactProduct(TProductCheck& Check);
  // Starts the checked product; it is let go when this returns, unless the
  // start with administrator rights has begun (Elevating).
  std::optional<TFailure> StartProduct(std::unique_ptr<THeldProduct> Product,
                                       std::unique_ptr<TProductChannel>& Channel);
  std::optional<TFailure> StartElevated(std::unique_ptr<THeldProduct> Product,
                                        std::unique_ptr<TProductChannel>& Channel);
  // Once the consent prompt has been answered: the wait, or the failure.
  std::optional<TFailure> AdvanceElevation(TElevating& Elevating);
  std::optional<TFailure> AdvanceWait(TWaiting& Waiting);
  // The channel the product will find in its environment, for the
  // product's tree; none when the system gives none (the splash then only
  // watches windows, as before).
  std::unique_ptr<TProductChannel> OpenProductChannel();
  // Shows what the product said; true when it said it is ready.
  bool Listen(TProductChannel& Channel);
  // "ready": the hand-over now, to the product's window that counts if it
  // has one, else as after a close request.
  std::optional<TFailure> HandOverOnReady();
  // The hand-over window among windows that count (product_window.h).
  std::optional<platform::WindowFacts> ChooseWindow(std::span<const platform::WindowFacts> Counting);
  // Whether the process runs a program of the product's own: one in the
  // launcher's folder or below it.
  bool OwnProgram(std::uint32_t ProcessId);
  void KeepOwnPrograms(TWatching& Watching, std::span<const platform::WindowFacts> Counting);
  // Whether the product still runs, by the tree's rules: until a window of
  // the tree has counted, while any process of the tree runs; from then on,
  // while the started process or one of the watch's keepers runs.
  bool ProductAlive() const;
  // The watch's look at the windows of the tree's processes that do not
  // keep the launcher yet.
  void LookForKeepers(TWatching& Watching);
  // Reports a failure and closes the splash.
  void Fail(const std::string& Message);
  // A failure none of the checks foresaw: reported, and the splash never
  // stays on top of everything.
  void Unexpected(const std::exception& E);
  // Gives the foreground to the product's window when there is one, hides
  // the splash and starts the watch of the running product; Counting are
  // the windows that counted with it.
  std::optional<TFailure> HandOver(std::optional<platform::WindowFacts> Window,
                                   std::span<const platform::WindowFacts> Counting);
  // One step of the fade after a hand-over; the splash hides and lets go
  // of its pictures once it is over.
  void AdvanceFade(TWatching& Watching);
  void HideForGood();
  // What the hidden splash can never show again goes.
  void ReleaseSplash();
  bool FormCloseQuery();

  float FScaleX = 0;
  float FScaleY = 0;
  std::string FAppDir;
  std::unique_ptr<TAnimatedGif> FAnimGif;  // set once decoded
  // The animation's decoding, which holds it until it is taken.
  std::unique_ptr<TBackgroundJob<std::unique_ptr<TAnimatedGif>>> FAnimJob;
  TRect FAnimRect{};
  std::optional<TSize> FAnimDesign;  // the animation's size in the description
  std::string FVersion;
  std::string FLicence;
  std::string FEdition;
  std::unique_ptr<TProcessHelperCore> FProcessHelper;
  TPhase FPhase;
  platform::StartupSettings FStartedWith;  // what the launcher was started with, passed on
  bool FStill = false;  // animations are switched off
  // The status line and progress bar the product may show.
  TSplashStatus FProductStatus;
};

// The one splash form of the program.
extern TSplashForm* SplashForm;

}  // namespace ksv::launcher
