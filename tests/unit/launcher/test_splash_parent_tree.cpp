// Products whose tree no job can hold, followed by parent process ids: a
// launcher that is itself in a job where a process may have one job only
// (Windows 7), and a product started with administrator rights. The
// hand-over's rules are those of a tree held in a job.
#include <ostream>
#include <string>
#include <tuple>

#include "launcher_fixture.h"

namespace ksv::launcher {
namespace {

enum class NoJob { LauncherInAJob, Elevated };

ChildScript As(NoJob Why, ChildScript S) {
  S.RequiresElevation = Why == NoJob::Elevated;
  return S;
}

struct ByParentsRow {
  const char* Name;
  ChildScript Script;  // "@/" in a program path: the launcher's folder
  std::size_t HandOverTo;  // the process whose window gets the foreground, in the order of starting
  double EndsNotBefore;    // from the product's start; the launcher ends in the watch tick after it
};

void PrintTo(const ByParentsRow& Row, std::ostream* Out) { *Out << Row.Name; }
void PrintTo(NoJob Why, std::ostream* Out) { *Out << (Why == NoJob::Elevated ? "elevated" : "launcher in a job"); }

class TreeByParents : public LauncherTest, public ::testing::WithParamInterface<std::tuple<ByParentsRow, NoJob>> {
 protected:
  void SetUpNoJob(NoJob Why) {
    WriteProduct();
    // A launcher in a job of its own: the product cannot join another.
    if (Why == NoJob::LauncherInAJob) P->JobsAvailable = false;
  }
};

TEST_P(TreeByParents, HandsOverAndLivesAsWithAJob) {
  const auto& [row, why] = GetParam();
  SetUpNoJob(why);
  ChildScript script = As(why, row.Script);
  Resolve(script);
  P->ChildScripts.push_back(script);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Messages().empty()) << "a product whose stub ended was reported as not started";
  EXPECT_EQ(P->Elevations().size(), why == NoJob::Elevated ? 1u : 0u);
  EXPECT_FALSE(P->Children()[0].Info.InheritHandles);
  EXPECT_EQ(HandOverTime(), kLaunch + 250) << ::testing::PrintToString(P->SnapshotTimes);
  ASSERT_GT(P->Children().size(), row.HandOverTo);
  ASSERT_EQ(P->Foregrounds.size(), 1u);
  EXPECT_EQ(P->Foregrounds[0].Window >> 8, P->Children()[row.HandOverTo].ProcessId);
  ExpectEndedInTheWatchTickAfter(kLaunch + row.EndsNotBefore);
  EXPECT_FALSE(MarkerPresent());
  // A snapshot of the processes for each look at the windows of the wait
  // and each tick of the watch, not at every pass.
  EXPECT_FALSE(P->SnapshotTimes.empty());
  EXPECT_LE(P->SnapshotTimes.size(), static_cast<std::size_t>((EventTime(WindowEvent::TKind::Destroyed) - kLaunch) / 250 + 4));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TreeByParents,
    ::testing::Combine(
        ::testing::Values(
            // A stub that re-launches the product and ends at once.
            ByParentsRow{"RelaunchesAtOnce", Child(5, {}, {{1, Child(3000, {kLaterWindow})}}), 1, 3001},
            // A grandchild: the stub's copy starts the main program and ends.
            ByParentsRow{"RelaunchesThroughACopy",
                         Child(5, {}, {{1, Child(100, {}, {{50, Child(3000, {kLaterWindow})}})}}), 2, 3051},
            // The window preference: the product's own main program, not the
            // browser the stub opened first.
            ByParentsRow{"StubOpensABrowserAndTheMainProgram",
                         Child(50, {},
                               {{1, Running("C:/Program Files/Browser/browser.exe", Child(Forever, {kLaterWindow}))},
                                {2, Running("@/bin/ksvmain.exe", Child(3000, {kLaterWindow}))}}),
                         2, 3002},
            // What keeps the launcher: the product's own helper with a
            // window does, the browser it opens does not.
            ByParentsRow{"OwnHelperWithAWindowLater",
                         Child(1000, {kWindow}, {{500, Running("@/helper.exe", Child(4000, {kLaterWindow}))}}), 0,
                         4500},
            ByParentsRow{"BrowserItOpens",
                         Child(1000, {kWindow},
                               {{300, Running("C:/Program Files/Browser/browser.exe", Child(Forever, {kWindow}))}}),
                         0, 1000}),
        ::testing::Values(NoJob::LauncherInAJob, NoJob::Elevated)),
    [](const ::testing::TestParamInfo<std::tuple<ByParentsRow, NoJob>>& Info) {
      return std::string(std::get<0>(Info.param).Name) +
             (std::get<1>(Info.param) == NoJob::Elevated ? "_Elevated" : "_LauncherInAJob");
    });

class TreeByParentsOnly : public TreeByParents {};

// A process whose parent id is the product's, but that is older than the
// product (its parent was an earlier process of the same id), is no child
// of it: the stub's end without a window is the could-not-start message.
TEST_P(TreeByParentsOnly, AProcessOlderThanItsParentIdIsNoChild) {
  SetUpNoJob(std::get<1>(GetParam()));
  P->ChildScripts.push_back(As(std::get<1>(GetParam()), Child(300)));
  // The first started process gets the backend's first id.
  P->OtherProcesses.push_back({7000, P->NextProcessId, -5000, Forever});
  // And a younger one, started by the stranger, is no child either.
  P->OtherProcesses.push_back({7001, 7000, 1000, Forever});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(OnlyMessage(), CouldNotStartMessage);
  EXPECT_EQ(Messages()[0].TimeMs, kLaunch + 300);
}

// Where the system gives no snapshot either, the started process alone is
// followed.
TEST_P(TreeByParentsOnly, WithoutSnapshotsTheStartedProcessAlone) {
  SetUpNoJob(std::get<1>(GetParam()));
  P->SnapshotsAvailable = false;
  P->ChildScripts.push_back(As(std::get<1>(GetParam()), Child(5, {}, {{1, Child(3000, {kLaterWindow})}})));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(OnlyMessage(), CouldNotStartMessage);
  EXPECT_EQ(Messages()[0].TimeMs, kLaunch + 25);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TreeByParentsOnly,
    ::testing::Combine(::testing::Values(ByParentsRow{"", {}, 0, 0}),
                       ::testing::Values(NoJob::LauncherInAJob, NoJob::Elevated)),
    [](const ::testing::TestParamInfo<std::tuple<ByParentsRow, NoJob>>& Info) {
      return std::string(std::get<1>(Info.param) == NoJob::Elevated ? "Elevated" : "LauncherInAJob");
    });

}  // namespace
}  // namespace ksv::launcher
