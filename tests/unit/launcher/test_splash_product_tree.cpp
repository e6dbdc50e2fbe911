// Products that are more than one process, products that need
// administrator rights, and the check of ksv.exe beside the GUI thread.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <ostream>
#include <string>

#include "launcher_fixture.h"
#include "launcher/product_check.h"

namespace ksv::launcher {
namespace {

// How a tree of processes ends the launcher: a hand-over (or none) and an
// end, or the could-not-start message. Times are from the product's start.
struct TreeRow {
  const char* Name;
  ChildScript Script;
  bool JobsAvailable;
  double HandOverAt;    // -1: no hand-over
  double MessageAt;     // -1: no message
  double EndsNotBefore;  // the launcher ends in the watch tick after this
};

void PrintTo(const TreeRow& Row, std::ostream* Out) { *Out << Row.Name; }

class ProductTree : public LauncherTest, public ::testing::WithParamInterface<TreeRow> {};

TEST_P(ProductTree, FollowsTheProductsProcesses) {
  const TreeRow& row = GetParam();
  WriteProduct();
  P->JobsAvailable = row.JobsAvailable;
  P->ChildScripts.push_back(row.Script);
  bool markerWhileTheProductRuns = true;
  if (row.MessageAt < 0) P->Schedule(kLaunch + row.EndsNotBefore - 1, [&] { markerWhileTheProductRuns = MarkerPresent(); });
  EXPECT_EQ(Run(), 0);
  ASSERT_FALSE(P->Children().empty());
  EXPECT_TRUE(P->Children()[0].Info.TrackTree);
  if (row.MessageAt >= 0) {
    EXPECT_EQ(OnlyMessage(), CouldNotStartMessage);
    EXPECT_EQ(Messages()[0].TimeMs, kLaunch + row.MessageAt);
  } else {
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(markerWhileTheProductRuns) << "the launcher let its marker go while the product ran";
    ExpectEndedInTheWatchTickAfter(kLaunch + row.EndsNotBefore);
  }
  if (row.HandOverAt >= 0) {
    EXPECT_EQ(HandOverTime(), kLaunch + row.HandOverAt);
    ASSERT_EQ(P->Foregrounds.size(), 1u);
    EXPECT_EQ(P->Foregrounds[0].TimeMs, kLaunch + row.HandOverAt);
  } else {
    EXPECT_TRUE(P->Foregrounds.empty());
  }
  EXPECT_FALSE(MarkerPresent());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ProductTree,
    ::testing::Values(
        // A stub that re-launches the product and ends at once: the copy's
        // window is the hand-over, and the launcher lives as long as the copy.
        TreeRow{"RelaunchesAtOnce", Child(5, {}, {{1, Child(3000, {kLaterWindow})}}), true, 250, -1,
                3001},
        TreeRow{"RelaunchesAfter300Ms", Child(300, {}, {{299, Child(3000, {kLaterWindow})}}), true,
                500, -1, 3299},
        // The copy never shows a window: the message once the whole tree has ended.
        TreeRow{"RelaunchedCopyShowsNoWindow", Child(5, {}, {{1, Child(2000)}}), true, -1, 2025, 0},
        // Hands its start to a copy that already runs elsewhere and ends: that
        // is what the message says.
        TreeRow{"PassesItsStartOnAndEnds", Child(60), true, -1, 75, 0},
        // A windowless helper the product leaves behind does not hold the
        // launcher once the product has shown its window and ended.
        TreeRow{"WindowlessHelperLeftBehind", Child(1000, {kWindow}, {{10, Child(Forever)}}), true, 250, -1, 1000},
        // The window came from a process the product started; the started
        // process runs on without a window and holds the launcher.
        TreeRow{"WindowFromAChildWhileTheStartedOneRunsOn",
                Child(4000, {}, {{10, Child(2000, {kWindow})}}), true, 250, -1, 4000},
        // And the other way round: the started one ends, the child with the
        // window runs on.
        TreeRow{"StartedOneEndsTheWindowedChildRunsOn",
                Child(1000, {}, {{10, Child(6000, {kWindow})}}), true, 250, -1, 6010},
        // A process that leaves the tree is not followed.
        TreeRow{"RelaunchedCopyBreaksAway", Child(5, {}, {{1, Child(3000, {kWindow}), true}}), true, -1, 25, 0},
        // Where no job can be had, the tree is followed by parent ids: the
        // same hand-over and the same end.
        TreeRow{"NoJobFollowedByParentIds", Child(5, {}, {{1, Child(3000, {kLaterWindow})}}), false,
                250, -1, 3001}),
    [](const ::testing::TestParamInfo<TreeRow>& Info) { return std::string(Info.param.Name); });

// ---- which windows count, and which processes keep the launcher --------------------

struct WatchRow {
  const char* Name;
  ChildScript Script;
  double HandOverAt;     // from the product's start
  std::size_t HandOverTo;  // the process whose window gets the foreground, in the order of starting
  double EndsNotBefore;  // the launcher ends in the watch tick after this
};

void PrintTo(const WatchRow& Row, std::ostream* Out) { *Out << Row.Name; }

class ProductWindows : public LauncherTest, public ::testing::WithParamInterface<WatchRow> {};

TEST_P(ProductWindows, HandOverToAWindowTheUserSeesAndLiveWithTheProductsOwnPrograms) {
  const WatchRow& row = GetParam();
  WriteProduct();
  ChildScript script = row.Script;
  Resolve(script);
  P->ChildScripts.push_back(script);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(HandOverTime(), kLaunch + row.HandOverAt);
  ASSERT_GT(P->Children().size(), row.HandOverTo);
  const std::uint32_t owner = P->Children()[row.HandOverTo].ProcessId;
  ASSERT_EQ(P->Foregrounds.size(), 1u);
  EXPECT_EQ(P->Foregrounds[0].Window >> 8, owner) << "the foreground went to another process's window";
  EXPECT_EQ(P->ForegroundAllowed, std::vector<std::uint32_t>{owner});
  ExpectEndedInTheWatchTickAfter(kLaunch + row.EndsNotBefore);
  EXPECT_FALSE(MarkerPresent());
}

const auto kEmpty = [](ChildWindowScript& W) { W.Bounds = TRect{300, 300, 300, 300}; };
const auto kOffEveryMonitor = [](ChildWindowScript& W) { W.Bounds = TRect{-10000, -10000, -9600, -9700}; };
const auto kTransparent = [](ChildWindowScript& W) { W.LayeredAlpha = 0; };
const auto kOpaqueLayered = [](ChildWindowScript& W) { W.LayeredAlpha = 255; };
const auto kCloaked = [](ChildWindowScript& W) { W.Cloaked = true; };
const auto kMinimized = [](ChildWindowScript& W) {
  W.Minimized = true;
  W.Bounds = TRect{-32000, -32000, -31840, -31972};
};

INSTANTIATE_TEST_SUITE_P(
    Rows, ProductWindows,
    ::testing::Values(
        // Windows the user cannot see do not end the splash; the real one
        // 2 s later does.
        WatchRow{"EmptyWindowFirst", Child(5000, {WindowOf(0, 2000, kEmpty), WindowOf(2000, Forever)}), 2000, 0, 5000},
        WatchRow{"WindowOffEveryMonitorFirst",
                 Child(5000, {WindowOf(0, Forever, kOffEveryMonitor), WindowOf(1300, Forever)}), 1500, 0, 5000},
        WatchRow{"FadeInThatStartsTransparent",
                 Child(5000, {WindowOf(0, 1300, kTransparent), WindowOf(1300, Forever, kOpaqueLayered)}), 1500, 0,
                 5000},
        WatchRow{"CloakedUntilItsFirstFrame", Child(5000, {WindowOf(0, 1000, kCloaked), WindowOf(1000, Forever)}),
                 1000, 0, 5000},
        WatchRow{"StartedMinimized", Child(3000, {WindowOf(0, Forever, kMinimized)}), 250, 0, 3000},
        // A browser the product opens does not hold the launcher.
        WatchRow{"BrowserItOpens",
                 Child(1000, {WindowOf(0, Forever)},
                       {{300, Running("C:/Program Files/Browser/browser.exe", Child(Forever, {WindowOf(0, Forever)}))}}),
                 250, 0, 1000},
        // Opened at the same moment as the product's window, and listed
        // first: the hand-over is still the product's.
        WatchRow{"BrowserOpenedWithTheWindow",
                 Child(1000, {WindowOf(200, Forever)},
                       {{0, Running("C:/Program Files/Browser/browser.exe", Child(Forever, {WindowOf(0, Forever)}))}}),
                 250, 0, 1000},
        // A stub starts a browser and the product's main program at once:
        // the hand-over is the main program's, which lives on.
        WatchRow{"StubOpensABrowserAndTheMainProgram",
                 Child(50, {},
                       {{1, Running("C:/Program Files/Browser/browser.exe", Child(Forever, {WindowOf(100, Forever)}))},
                        {2, Running("@/bin/ksvmain.exe", Child(3000, {WindowOf(100, Forever)}))}}),
                 250, 2, 3002},
        // A relaunch from the temporary folder is found, and what it opens
        // in turn does not hold the launcher.
        WatchRow{"RelaunchFromTheTemporaryFolder",
                 Child(5, {},
                       {{1, Running("C:/Users/u/AppData/Local/Temp/nsu1.tmp/Un_A.exe",
                                    Child(3000, {WindowOf(100, Forever)},
                                          {{500, Running("C:/Windows/notepad.exe",
                                                         Child(Forever, {WindowOf(0, Forever)}))}}))}}),
                 250, 1, 3001},
        // The product's own helper holds the launcher once it shows a window.
        WatchRow{"OwnHelperWithAWindowLater",
                 Child(1000, {WindowOf(0, Forever)},
                       {{500, Running("@/helper.exe", Child(4000, {WindowOf(100, Forever)}))}}),
                 250, 0, 4500},
        WatchRow{"OwnHelperWithoutAWindow",
                 Child(1000, {WindowOf(0, Forever)}, {{500, Running("@/helper.exe", Child(Forever))}}), 250, 0,
                 1000}),
    [](const ::testing::TestParamInfo<WatchRow>& Info) { return std::string(Info.param.Name); });

// After a hand-over without a window, the first window that counts plays
// the hand-over window's part; a browser's window does not, once the
// product's own one has shown.
TEST_F(LauncherTest, AfterACloseRequestTheFirstCountingWindowHoldsTheLauncher) {
  WriteProduct();
  // The stub runs 1 s; its copy in the temporary folder shows a 0 x 0
  // window at once and its real one at 2 s, opens a browser at 2.5 s and
  // ends at 5 s.
  ChildScript copy = Running("C:/Temp/ksv_copy.exe",
                             Child(5000, {WindowOf(0, Forever, kEmpty), WindowOf(1990, Forever)},
                                   {{2500, Running("C:/Browser/browser.exe", Child(Forever, {WindowOf(0, Forever)}))}}));
  P->ChildScripts.push_back(Child(1000, {}, {{10, copy}}));
  P->Schedule(kLaunch + 100, [&] { P->LastWindow()->Host->CloseRequested(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Messages().empty());
  ExpectEndedInTheWatchTickAfter(kLaunch + 5010);
}

// The splash closed before any window showed: the watch follows the same
// rules, and a window shown later counts as the first one would have.
TEST_F(LauncherTest, WatchAfterACloseRequestFollowsTheTree) {
  WriteProduct();
  // The stub runs 1 s; its copy shows a window at 2 s and ends at 5 s.
  P->ChildScripts.push_back(Child(1000, {}, {{10, Child(5000, {WindowOf(1990)})}}));
  P->Schedule(kLaunch + 100, [&] { P->LastWindow()->Host->CloseRequested(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(HandOverTime(), kLaunch + 100);
  ExpectEndedInTheWatchTickAfter(kLaunch + 5010);
}

TEST_F(LauncherTest, WatchAfterACloseRequestEndsWithTheTreeWithoutAWindow) {
  WriteProduct();
  // The stub runs 1 s; its windowless copy runs to 3 s: no window ever,
  // so the launcher lives while any of them runs.
  P->ChildScripts.push_back(Child(1000, {}, {{10, Child(2990)}}));
  P->Schedule(kLaunch + 100, [&] { P->LastWindow()->Host->CloseRequested(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Messages().empty());
  ExpectEndedInTheWatchTickAfter(kLaunch + 3000);
}

// ---- administrator rights ----------------------------------------------------------

TEST_F(LauncherTest, ProductNeedingAdministratorRightsIsStartedThroughThePrompt) {
  WriteProduct();
  P->ChildScripts.push_back(NeedsAdministrator(Child(2000, {kWindow}, {{10, Child(Forever)}})));
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Messages().empty());
  ASSERT_EQ(P->Elevations().size(), 1u);
  const headless::ElevationRecord& prompt = P->Elevations()[0];
  EXPECT_EQ(prompt.TimeMs, kLaunch);
  EXPECT_TRUE(prompt.HadOwner);
  EXPECT_FALSE(prompt.OwnerTopmost) << "the splash stayed above the consent prompt";
  EXPECT_EQ(prompt.HeldPaths.count(ExePath()), 1u) << "ksv.exe was let go before the prompt";
  EXPECT_TRUE(Splash().Params.Topmost);
  // Down for the prompt, up again after it.
  std::vector<WindowEvent::TKind> topmost;
  for (const auto& e : Splash().Events) {
    if (e.Kind == WindowEvent::TKind::Topmost || e.Kind == WindowEvent::TKind::NotTopmost) topmost.push_back(e.Kind);
  }
  EXPECT_EQ(topmost, (std::vector<WindowEvent::TKind>{WindowEvent::TKind::NotTopmost, WindowEvent::TKind::Topmost}));
  ASSERT_FALSE(P->Children().empty());
  EXPECT_TRUE(P->Children()[0].Elevated);
  EXPECT_EQ(HandOverTime(), kLaunch + 250);
  // The windowless process it left behind (followed by parent ids: no job
  // holds an elevated product) does not hold the launcher once the started
  // process, whose window was handed over to, has ended.
  ExpectEndedInTheWatchTickAfter(kLaunch + 2000);
  EXPECT_FALSE(MarkerPresent());
}

struct ElevationRow {
  const char* Name;
  ElevationAnswer Answer;
  std::string Message;
  bool ProductRuns;
};

void PrintTo(const ElevationRow& Row, std::ostream* Out) { *Out << Row.Name; }

class ElevationFails : public LauncherTest, public ::testing::WithParamInterface<ElevationRow> {};

TEST_P(ElevationFails, IsReportedAndTheLauncherEnds) {
  WriteProduct();
  P->ChildScripts.push_back(NeedsAdministrator(Child(Forever, {kWindow})));
  P->ElevationAnswers.push_back(GetParam().Answer);
  bool topmostAtTheMessage = false;
  P->OnDialog = [&](headless::DialogRecord&) { topmostAtTheMessage = P->LastWindow()->Topmost; };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(OnlyMessage(), GetParam().Message);
  EXPECT_TRUE(topmostAtTheMessage) << "the splash stayed below other windows after the prompt";
  EXPECT_EQ(P->Elevations().size(), 1u);
  EXPECT_EQ(P->Children().size(), GetParam().ProductRuns ? 1u : 0u);
  EXPECT_FALSE(Splash().Alive);
  EXPECT_FALSE(MarkerPresent());
  EXPECT_FALSE(ExeHeld());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ElevationFails,
    ::testing::Values(ElevationRow{"Declined", ElevationAnswer::Decline,
                                   std::string(StartRefusedMessage) + " The operation was canceled by the user.", false},
                      ElevationRow{"NoHandle", ElevationAnswer::AcceptWithoutHandle,
                                   std::string(WatchFailedMessage) + " " + NoProcessHandleReason, true}),
    [](const ::testing::TestParamInfo<ElevationRow>& Info) { return std::string(Info.param.Name); });

// ---- the digest in large reads ------------------------------------------------------

class CheckedFile : public LauncherTest, public ::testing::WithParamInterface<std::size_t> {};

// Sizes around the read size: the digest is that of the whole file, the
// same as in small blocks.
TEST_P(CheckedFile, DigestIsThatOfTheWholeFile) {
  std::string content(GetParam(), '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) ^ (i >> 9));
  WriteFile("ksv.exe", content);
  const std::atomic<bool> cancel{false};
  {
    auto file = P->OpenHeld(ExePath());
    EXPECT_TRUE(CheckFileHash(*file, digest::Sha1::Of(content), cancel));
  }
  if (!content.empty()) {
    std::string other = content;
    other.back() = static_cast<char>(other.back() ^ 1);
    auto file = P->OpenHeld(ExePath());
    EXPECT_FALSE(CheckFileHash(*file, digest::Sha1::Of(other), cancel));
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CheckedFile,
                         ::testing::Values(0u, 1u, (1u << 20) - 1, 1u << 20, (1u << 20) + 1, 3u << 20));

TEST_F(LauncherTest, CancelledDigestAnswersNoAtOnce) {
  const std::string content(3u << 20, 'k');
  WriteFile("ksv.exe", content);
  const std::atomic<bool> cancel{true};
  auto file = P->OpenHeld(ExePath());
  EXPECT_FALSE(CheckFileHash(*file, digest::Sha1::Of(content), cancel));
}

}  // namespace
}  // namespace ksv::launcher
