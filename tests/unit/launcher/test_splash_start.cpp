// The start of the product, the wait, the hand-over and the watch, in
// virtual time (the times are those of launcher_fixture.h).
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "launcher_fixture.h"

namespace ksv::launcher {
namespace {

TEST_F(LauncherTest, SecondLauncherIsRefusedAndLeavesTheMarkerAlone) {
  P->Atoms[headless::HeadlessPlatform::AtomKey(MarkerName)] = 1;  // a living first launcher
  WriteProduct();
  bool held = true;
  At(1, [&](TSplashForm&) { held = ExeHeld(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(held) << "a second launcher opened ksv.exe";
  EXPECT_EQ(OnlyMessage(), InstanceMessage);
  EXPECT_EQ(Messages()[0].Caption, "Kestrova");
  EXPECT_EQ(Messages()[0].TimeMs, kStart);
  EXPECT_TRUE(P->Children().empty());
  EXPECT_TRUE(MarkerPresent());
  EXPECT_EQ(P->Atoms.begin()->second, 1);
}

// Failed checks: a message over the still splash, nothing started, the
// animation never painted (nothing presented after the splash appeared).
struct CheckRow {
  const char* Name;
  std::function<void(LauncherTest&, headless::HeadlessPlatform&)> Arrange;
  std::string Message;
  // The checks are reported at kStart; the digest (begun as the splash
  // showed) is read at the first pass of the wait.
  double MessageAt = kStart;
};

class FailedCheck : public LauncherTest, public ::testing::WithParamInterface<CheckRow> {
 public:
  void WriteFileFor(const std::string& Name, const std::string& Content) { WriteFile(Name, Content); }
  void WriteProductFor(const std::string& Content) { WriteProduct(Content); }
  std::string Exe() const { return ExePath(); }
  std::filesystem::path Folder() const { return Folder_; }
};

TEST_P(FailedCheck, ShowsItsMessageAndStartsNothing) {
  GetParam().Arrange(*this, *P);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(OnlyMessage(), GetParam().Message);
  EXPECT_EQ(Messages()[0].TimeMs, GetParam().MessageAt);
  EXPECT_TRUE(Messages()[0].HadOwner);
  EXPECT_TRUE(P->Children().empty());
  // Refused before the digest began: the animation never showed.
  if (GetParam().MessageAt == kStart) {
    for (const auto& present : Splash().Presents) EXPECT_EQ(present.TimeMs, 0) << "painted after the checks";
  }
  EXPECT_FALSE(ExeHeld());
  EXPECT_FALSE(MarkerPresent());
  EXPECT_EQ(Splash().Alive, false);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FailedCheck,
    ::testing::Values(
        CheckRow{"Missing", [](LauncherTest&, headless::HeadlessPlatform&) {}, MissingFileMessage},
        CheckRow{"DirectoryNamedKsvExe",
                 [](LauncherTest& T, headless::HeadlessPlatform&) {
                   auto& t = static_cast<FailedCheck&>(T);
                   std::filesystem::create_directories(t.Folder() / "ksv.exe");
                 },
                 MissingFileMessage},
        CheckRow{"DigestDiffersInOneByte",
                 [](LauncherTest& T, headless::HeadlessPlatform&) {
                   auto& t = static_cast<FailedCheck&>(T);
                   std::string content(5000, 'k');
                   t.WriteProductFor(content);
                   content[4321] = 'K';
                   t.WriteFileFor("ksv.exe", content);
                 },
                 DigestMessage, kLaunch},
        // Held open for writing by another program: the reason, not "damaged".
        CheckRow{"UnopenableIsAReadError",
                 [](LauncherTest& T, headless::HeadlessPlatform& P) {
                   auto& t = static_cast<FailedCheck&>(T);
                   t.WriteProductFor("the real product");
                   P.UnopenablePaths.insert(t.Exe());
                 },
                 std::string(ReadErrorMessage) +
                     " The process cannot access the file because it is being used by another process."},
        CheckRow{"ReadErrorWhileDigesting",
                 [](LauncherTest& T, headless::HeadlessPlatform& P) {
                   auto& t = static_cast<FailedCheck&>(T);
                   t.WriteProductFor(std::string(3000, 'k'));
                   P.ReadFailsAfter[t.Exe()] = 2048;
                 },
                 std::string(ReadErrorMessage) + " The device is not ready.", kLaunch}),
    [](const ::testing::TestParamInfo<CheckRow>& Info) { return std::string(Info.param.Name); });

// Even a file whose digest is that of empty content is not started when it
// cannot be opened: what would run is not what was checked.
TEST_F(LauncherTest, UnopenableFileIsNeverDigestedAsEmpty) {
  WriteFile("ksv.exe", "cannot be read");
  P->UnopenablePaths.insert(ExePath());
  Expected = digest::Sha1::Of(std::string());
  P->ChildScripts.push_back(Child(1000, {kWindow}));
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(P->Children().empty());
  EXPECT_EQ(OnlyMessage(), std::string(ReadErrorMessage) +
                               " The process cannot access the file because it is being used by another process.");
}

TEST_F(LauncherTest, RefusedStartIsReportedAndCloses) {
  WriteProduct();
  ChildScript refused;
  refused.Refuse = true;
  refused.RefuseReason = "The requested operation requires elevation.";
  P->ChildScripts.push_back(refused);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(OnlyMessage(), std::string(StartRefusedMessage) + " The requested operation requires elevation.");
  EXPECT_FALSE(Splash().Alive);
  EXPECT_FALSE(MarkerPresent());
}

// Children that end before the hand-over: the could-not-start message, at
// the first test after the end.
struct EarlyEndRow {
  const char* Name;
  ChildScript Script;
  double MessageAt;  // after the start
};

class EarlyEnd : public LauncherTest, public ::testing::WithParamInterface<EarlyEndRow> {};

TEST_P(EarlyEnd, GivesTheCouldNotStartMessage) {
  WriteProduct();
  P->ChildScripts.push_back(GetParam().Script);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(OnlyMessage(), CouldNotStartMessage);
  EXPECT_EQ(Messages()[0].TimeMs, kLaunch + GetParam().MessageAt);
  EXPECT_EQ(P->SleptMs(), 0u) << "the wait never blocks the GUI thread";
  // The splash stayed shown until the end; nothing hid it.
  EXPECT_EQ(EventTime(WindowEvent::TKind::Hide) >= kLaunch + GetParam().MessageAt, true);
  EXPECT_FALSE(MarkerPresent());
  // The splash animated until the child's end was seen.
  if (GetParam().MessageAt >= 100) {
    ASSERT_FALSE(Splash().Presents.empty());
    EXPECT_GE(Splash().Presents.back().TimeMs, kLaunch + GetParam().MessageAt - 75);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EarlyEnd,
    ::testing::Values(
        // Ended right after the start: caught before the first pass.
        EarlyEndRow{"EndsAtOnce", Child(0), 0},
        EarlyEndRow{"EndsWithinTheFirstPass", Child(10), 25},
        // Its window shows and goes with it inside one group of ten passes: the
        // probe never sees it.
        EarlyEndRow{"ShowsWindowAndEndsWithinTenPasses", Child(210, {WindowOf(50)}), 225},
        // Only hidden or disabled windows: the splash animates until the end.
        EarlyEndRow{"OnlyHiddenOrDisabledWindows",
                    Child(3010, {{0, Forever, false, true}, {0, Forever, true, false}}), 3025}),
    [](const ::testing::TestParamInfo<EarlyEndRow>& Info) { return std::string(Info.param.Name); });

// The hand-over happens at the first probe after the window appears.
struct HandOverRow {
  double WindowFrom;
  double HandOverAt;
};

class HandOver : public LauncherTest, public ::testing::WithParamInterface<HandOverRow> {};

TEST_P(HandOver, HappensAtTheFirstProbeThatSeesTheWindow) {
  WriteProduct();
  P->ChildScripts.push_back(Child(5000, {WindowOf(GetParam().WindowFrom)}));
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(HandOverTime(), kLaunch + GetParam().HandOverAt);
  // Probes every 250 ms from the start, none after the hand-over (the
  // watch has nothing left to look for: the one process showed its window).
  ASSERT_FALSE(P->ProbeTimes.empty());
  for (std::size_t i = 0; i < P->ProbeTimes.size(); ++i) {
    EXPECT_EQ(P->ProbeTimes[i], kLaunch + 250.0 * static_cast<double>(i + 1));
  }
  EXPECT_EQ(P->ProbeTimes.back(), kLaunch + GetParam().HandOverAt);
  // The product's window was given the foreground as the splash went.
  ASSERT_EQ(P->Foregrounds.size(), 1u);
  EXPECT_EQ(P->Foregrounds[0].Window, headless::HeadlessPlatform::ChildWindowHandle(P->Children()[0].ProcessId, 0));
  EXPECT_EQ(P->Foregrounds[0].TimeMs, kLaunch + GetParam().HandOverAt);
  EXPECT_EQ(P->ForegroundAllowed, std::vector<std::uint32_t>{P->Children()[0].ProcessId});
  // Given while the splash still holds the foreground, before it hides.
  for (const auto& e : Splash().Events) {
    if (e.Kind == WindowEvent::TKind::Hide) {
      EXPECT_LT(P->Foregrounds[0].Seq, e.Seq) << "given after the splash hid";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, HandOver,
                         ::testing::Values(HandOverRow{0, 250}, HandOverRow{240, 250}, HandOverRow{250, 250},
                                           HandOverRow{251, 500}, HandOverRow{600, 750}, HandOverRow{1999, 2000}),
                         [](const ::testing::TestParamInfo<HandOverRow>& Info) {
                           return "WindowFrom" + std::to_string(static_cast<int>(Info.param.WindowFrom));
                         });

// After the hand-over the launcher ends at the first 250 ms tick that finds
// the child ended, and takes the marker with it.
class Watch : public LauncherTest, public ::testing::WithParamInterface<double> {};

TEST_P(Watch, EndsWithinOneTickOfTheChildsEnd) {
  WriteProduct();
  const double childEnd = GetParam();  // after the start; the hand-over is at 250
  P->ChildScripts.push_back(Child(childEnd, {kWindow}));
  bool markerDuringWatch = false;
  P->Schedule(kLaunch + 260, [&] { markerDuringWatch = MarkerPresent(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(markerDuringWatch);
  EXPECT_TRUE(Messages().empty());
  const double ended = EventTime(WindowEvent::TKind::Destroyed);
  EXPECT_GE(ended, kLaunch + childEnd);
  EXPECT_LT(ended, kLaunch + childEnd + 250);
  // Ticks come at the hand-over plus multiples of 250 ms.
  EXPECT_EQ(std::fmod(ended - (kLaunch + 250), 250.0), 0.0);
  EXPECT_FALSE(MarkerPresent());
  EXPECT_EQ(P->ActiveTimerCount(), 0);
  // Hidden at the hand-over and never shown again.
  EXPECT_EQ(EventCount(WindowEvent::TKind::Show), 1);
}

INSTANTIATE_TEST_SUITE_P(Times, Watch, ::testing::Values(251.0, 300.0, 499.0, 500.0, 501.0, 5000.0));

// The launcher lives as long as the product, often for hours: after the
// hand-over the hidden splash holds no pictures, no surface and no
// animation, and a change of display scale does not bring them back.
TEST_F(LauncherTest, HandOverLetsGoOfWhatTheHiddenSplashCannotShow) {
  WriteProduct();
  P->ChildScripts.push_back(Child(3000, {kWindow}));
  bool before = false, after = false;
  At(kLaunch + 100, [&](TSplashForm& F) {
    before = !F.Surface().Pixels.empty() && !F.BackgroundImage->Picture().Empty() &&
             TSplashFormTestAccess::HasAnimation(F);
  });
  P->ScheduleDpiChange(kLaunch + 400, 192);
  At(kLaunch + 500, [&](TSplashForm& F) {
    after = true;
    EXPECT_FALSE(F.Showing());
    EXPECT_TRUE(F.Surface().Pixels.empty()) << "the surface was kept";
    EXPECT_TRUE(F.BackgroundImage->Picture().Empty()) << "the background was kept";
    EXPECT_TRUE(F.AnimImage->Picture().Empty()) << "the still frame was kept";
    EXPECT_FALSE(TSplashFormTestAccess::HasAnimation(F)) << "the animation was kept";
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(before);
  EXPECT_TRUE(after);
  EXPECT_EQ(HandOverTime(), kLaunch + 250);
}

TEST_F(LauncherTest, ChildEndingAtTheHandOverEndsAtTheFirstTick) {
  WriteProduct();
  // Running at the probe (250), ended right after it.
  P->ChildScripts.push_back(Child(250.5, {kWindow}));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(HandOverTime(), kLaunch + 250);
  EXPECT_EQ(EventTime(WindowEvent::TKind::Destroyed), kLaunch + 500);
}

struct CommandLineRow {
  const char* Name;
  const char* Folder;
};

class CommandLine : public LauncherTest, public ::testing::WithParamInterface<CommandLineRow> {};

// The path goes to the platform as it is; the Windows backend quotes it
// (tests/windows/test_win32_platform.cpp).
TEST_P(CommandLine, StartsTheProductByItsPath) {
  SetFolder(Dir / GetParam().Folder);
  WriteProduct();
  P->ChildScripts.push_back(Child(300, {kWindow}));
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(P->Children().size(), 1u);
  const platform::ProcessStartInfo& info = P->Children()[0].Info;
  EXPECT_EQ(info.Program, ExePath());
  EXPECT_TRUE(info.Arguments.empty());
  EXPECT_FALSE(info.InheritHandles);
  EXPECT_TRUE(info.DefaultErrorMode);
  EXPECT_EQ(info.Priority, platform::ProcessPriority::Normal);
  EXPECT_EQ(info.WindowState, platform::StartWindowState::Show);
  EXPECT_EQ(info.WorkingFolder, "");
}

INSTANTIATE_TEST_SUITE_P(Rows, CommandLine,
                         ::testing::Values(CommandLineRow{"NoBlank", "Apps/Launcher"},
                                           CommandLineRow{"Blank", "Program Files/Kestrova Launcher"}),
                         [](const ::testing::TestParamInfo<CommandLineRow>& Info) {
                           return std::string(Info.param.Name);
                         });

// The animation: first painted after the checks and before the start, then
// a frame whenever more than 50 ms have passed, never after the hand-over.
TEST_F(LauncherTest, AnimationRunsFromTheChecksToTheHandOver) {
  WriteProduct();
  P->ChildScripts.push_back(Child(4000, {WindowOf(2000)}));
  TRect animRect{};
  At(1, [&](TSplashForm& F) { animRect = F.AnimImage->BoundsRect(); });
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(P->Children().size(), 1u);
  const headless::ChildRecord& child = P->Children()[0];
  const double hidden = HandOverTime();
  EXPECT_EQ(hidden, kLaunch + 2000);

  std::vector<headless::PresentRecord> frames;
  for (const auto& p : Splash().Presents) {
    if (p.TimeMs == 0) continue;  // the splash appearing
    EXPECT_GE(p.Area.Left, animRect.Left);
    EXPECT_GE(p.Area.Top, animRect.Top);
    EXPECT_LE(p.Area.Right, animRect.Right);
    EXPECT_LE(p.Area.Bottom, animRect.Bottom);
    EXPECT_LE(p.TimeMs, hidden) << "painted after the hand-over";
    frames.push_back(p);
  }
  ASSERT_GE(frames.size(), 2u);
  // The first frame: at the pass that starts the product, before the start.
  EXPECT_EQ(frames[0].TimeMs, kLaunch);
  EXPECT_LT(frames[0].Seq, child.Seq);
  EXPECT_EQ(frames[0].Area, animRect);
  // Later frames: a frame is left once more than 50 ms have passed, seen at
  // the next pass. With exact 25 ms passes that is every third pass; the
  // clock's rounding in days can put an elapsed 50 ms a hair above 50, which
  // lets a frame go one pass early. Never more than 75 ms between frames,
  // and on average no faster than one per 50 ms.
  double total = 0;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const double gap = frames[i].TimeMs - frames[i - 1].TimeMs;
    EXPECT_TRUE(gap == 25 || gap == 50 || gap == 75) << "gap " << gap << " before frame " << i;
    total += gap;
  }
  const double frameCount = static_cast<double>(frames.size() - 1);
  EXPECT_GE(total / frameCount, 50.0 - 25.0 / frameCount);
  EXPECT_LE(total / frameCount, 75.0);
  EXPECT_GE(frames.back().TimeMs, hidden - 75);
}

// ---- mends ----------------------------------------------------------------------------

// Alt+F4 once the product runs: the splash goes, but the launcher and its
// marker stay until the product ends, so no second product can be started.
TEST_F(LauncherTest, CloseRequestDuringTheWaitHidesTheSplashAndWatches) {
  WriteProduct();
  P->ChildScripts.push_back(Child(5000));  // never shows a window, ends at 5 s
  P->Schedule(kStart + 310, [&] {
    ASSERT_NE(P->LastWindow()->Host, nullptr);
    P->LastWindow()->Host->CloseRequested();
  });
  bool second = false;
  P->Schedule(kStart + 2000, [&] {
    second = true;
    EXPECT_TRUE(MarkerPresent()) << "the marker went while the product runs";
    EXPECT_FALSE(Splash().Shown);
    EXPECT_TRUE(Splash().Alive);
    // A second request while watching changes nothing.
    P->LastWindow()->Host->CloseRequested();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(second);
  EXPECT_TRUE(Messages().empty());
  ASSERT_EQ(P->Children().size(), 1u);
  // Hidden at the pass that handled the request, ended with the product.
  EXPECT_EQ(HandOverTime(), kStart + 325);
  ExpectEndedInTheWatchTickAfter(kLaunch + 5000);
  EXPECT_FALSE(MarkerPresent());
}

// A product that never shows a usable window (started to the tray): after
// the splash's time limit it hides without a word and the launcher watches
// until the product ends.
TEST_F(LauncherTest, SplashTimeLimitHidesTheSplashAndWatches) {
  WriteProduct();
  P->ChildScripts.push_back(Child(90000, {{0, Forever, false, true}}));  // only a hidden window
  bool checked = false;
  P->Schedule(kStart + 70000, [&] {
    checked = true;
    EXPECT_TRUE(MarkerPresent());
    EXPECT_FALSE(Splash().Shown);
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(checked);
  EXPECT_TRUE(Messages().empty());
  const double hidden = HandOverTime();
  EXPECT_GE(hidden, kLaunch + TSplashForm::SplashTimeoutMs);
  EXPECT_LE(hidden, kLaunch + TSplashForm::SplashTimeoutMs + 25);
  EXPECT_GE(EventTime(WindowEvent::TKind::Destroyed), kLaunch + 90000);
  EXPECT_FALSE(MarkerPresent());
}

// A limit of 0 waits as long as the product runs, without a window.
TEST_F(LauncherTest, SplashTimeLimitZeroWaitsForTheProduct) {
  const double saved = TSplashForm::SplashTimeoutMs;
  TSplashForm::SplashTimeoutMs = 0;
  WriteProduct();
  P->ChildScripts.push_back(Child(90000, {{0, Forever, false, true}}));
  EXPECT_EQ(Run(), 0);
  TSplashForm::SplashTimeoutMs = saved;
  EXPECT_EQ(OnlyMessage(), CouldNotStartMessage);
  EXPECT_GE(EventTime(WindowEvent::TKind::Hide), kLaunch + 90000) << "the splash stayed up while the product ran";
}

// Failures nobody foresaw reach the error dialog; afterwards the splash
// never stays on top: before the start it closes (and lets ksv.exe go),
// after it it hides and the launcher watches the product.
TEST_F(LauncherTest, UnexpectedFailureBeforeTheStartIsReportedAndCloses) {
  WriteProduct();
  P->TimersLeftBeforeFailure = 1;  // no wait timer once ksv.exe is held
  bool heldDuringDialog = true;
  P->OnDialog = [&](headless::DialogRecord&) { heldDuringDialog = ExeHeld(); };
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(P->Dialogs().size(), 1u);
  EXPECT_EQ(P->Dialogs()[0].Kind, headless::DialogRecord::TKind::Error);
  EXPECT_NE(P->Dialogs()[0].Text.find("Not enough timers available"), std::string::npos);
  EXPECT_FALSE(heldDuringDialog) << "ksv.exe was still held";
  EXPECT_TRUE(P->Children().empty());
  EXPECT_FALSE(Splash().Alive);
  EXPECT_FALSE(MarkerPresent());
}

TEST_F(LauncherTest, UnexpectedFailureAfterTheStartIsReportedThenWatches) {
  WriteProduct();
  P->ChildScripts.push_back(Child(4000));
  bool failNext = false;
  P->OnProcessQuery = [&] {
    if (std::exchange(failNext, false)) throw std::runtime_error("Disk on fire");
  };
  P->Schedule(kStart + 300, [&] { failNext = true; });
  bool checked = false;
  P->Schedule(kStart + 2000, [&] {
    checked = true;
    EXPECT_FALSE(Splash().Shown) << "the splash stayed on top after the error";
    EXPECT_TRUE(MarkerPresent());
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(checked);
  ASSERT_EQ(P->Dialogs().size(), 1u);
  EXPECT_NE(P->Dialogs()[0].Text.find("Disk on fire"), std::string::npos);
  EXPECT_EQ(P->Dialogs()[0].TimeMs, kStart + 300);  // the pass due at the same instant
  ASSERT_EQ(P->Children().size(), 1u);
  EXPECT_GE(EventTime(WindowEvent::TKind::Destroyed), kLaunch + 4000);
  EXPECT_FALSE(MarkerPresent());
}

// Setting the wall clock back (end of daylight saving time) never holds the
// animation: it runs on a monotonic clock.
TEST_F(LauncherTest, AnimationRunsOnWhenTheWallClockGoesBack) {
  WriteProduct();
  P->ChildScripts.push_back(Child(3000));
  P->Schedule(kStart + 1000, [&] { P->EpochDays -= 1.0 / 24; });
  EXPECT_EQ(Run(), 0);
  const TRect anim{366, 204, 498, 336};
  int late = 0;
  for (const auto& present : Splash().Presents) {
    if (present.TimeMs > kStart + 1100 && present.TimeMs < kStart + 2900 && present.Area == anim) ++late;
  }
  // Frames change every 50 ms of the 1.8 s: far more than a handful.
  EXPECT_GT(late, 20);
}

TEST_F(LauncherTest, CloseRequestBeforeTheStartStartsNothing) {
  WriteProduct();
  // Set up after StartTimer, so it arrives inside the start tick, while the
  // messages after the first frame are handled, before the product starts.
  At(1, [&](TSplashForm&) { P->Schedule(kStart, [&] { P->LastWindow()->Host->CloseRequested(); }); });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(P->Children().empty());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(LauncherTest, WatchTimerRefusedAfterTheHandOverIsReportedAndCloses) {
  WriteProduct();
  P->ChildScripts.push_back(Child(Forever, {kWindow}));
  P->TimersLeftBeforeFailure = 2;  // StartTimer and the wait timer only
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(OnlyMessage(), std::string(WatchFailedMessage) + " Not enough timers available");
  EXPECT_EQ(Messages()[0].TimeMs, kLaunch + 250);
  EXPECT_FALSE(Splash().Alive);
  EXPECT_FALSE(MarkerPresent());
  EXPECT_TRUE(P->Children()[0].Running(P->NowMs()));  // the product runs on
}

TEST_F(LauncherTest, ProductFileIsHeldFromTheCheckUntilTheStartHasReturned) {
  WriteProduct();
  P->ChildScripts.push_back(Child(300, {kWindow}));
  bool heldOnceShown = false, heldAtTheFirstFrame = false, heldDuringTheWait = true;
  At(1, [&](TSplashForm&) {
    heldOnceShown = ExeHeld();
    P->Schedule(kStart, [&] { heldAtTheFirstFrame = ExeHeld(); });
  });
  P->Schedule(kStart + 30, [&] { heldDuringTheWait = ExeHeld(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(heldOnceShown) << "the check begins as the splash shows";
  EXPECT_TRUE(heldAtTheFirstFrame);
  EXPECT_FALSE(heldDuringTheWait);
}

TEST_F(LauncherTest, FocusAndFrontBeforeTheChecks) {
  P->ChildScripts.push_back(Child(300, {kWindow}));
  EXPECT_EQ(Run(), 0);  // ksv.exe missing
  const auto& w = Splash();
  EXPECT_TRUE(w.Params.Topmost);
  EXPECT_TRUE(w.Params.ToolWindow);
  EXPECT_TRUE(w.Params.Borderless);
  EXPECT_EQ(w.BringToFrontCount, 1);
  double focus = EventTime(WindowEvent::TKind::SetFocus), front = EventTime(WindowEvent::TKind::BringToFront);
  EXPECT_EQ(focus, kStart);
  EXPECT_EQ(front, kStart);
}

}  // namespace
}  // namespace ksv::launcher
