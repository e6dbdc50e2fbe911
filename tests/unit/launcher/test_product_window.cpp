// The rule that tells a window the user can see from one that only exists,
// the choice among several such windows, and the test for the product's own
// programs.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "launcher/product_window.h"

namespace ksv::launcher {
namespace {

using platform::WindowFacts;

// Two monitors side by side, the second one higher up.
const std::vector<TRect> kMonitors{TRect{0, 0, 1920, 1080}, TRect{1920, -200, 3200, 824}};

// The window that the tests start from: it passes the rule as it stands, lying wholly on the first
// monitor, so a refused window owes its refusal to what the test changed.
WindowFacts Usable() {
  WindowFacts w;
  w.Window = 0x100;
  w.ProcessId = 7;
  w.Visible = true;
  w.Enabled = true;
  w.Bounds = TRect{100, 100, 900, 700};
  return w;
}

// One case of the rule: Change alters a usable window and Counts is the expected answer. Change is
// a plain function pointer, so the lambdas in the table can't capture. Name also becomes part of
// the test's name, so it must be unique and hold only letters and digits.
struct RuleRow {
  const char* Name;
  void (*Change)(WindowFacts&);
  bool Counts;
};

// GoogleTest finds this through the row's namespace and would print the row's raw bytes without
// it.
void PrintTo(const RuleRow& Row, std::ostream* Out) { *Out << Row.Name; }

class WindowRule : public ::testing::TestWithParam<RuleRow> {};

TEST_P(WindowRule, CountsOnlyAWindowTheUserCanSee) {
  WindowFacts w = Usable();
  GetParam().Change(w);
  EXPECT_EQ(WindowCounts(w, kMonitors), GetParam().Counts);
}

// Right and bottom edges lie outside a rectangle. Bounds from x = -400 to 0 therefore end just
// before the first monitor, while a right edge of 1 covers its column 0 and counts. The window in
// the gap lies inside the box around both monitors (x 0 to 3200, y -200 to 1080) yet on neither,
// so each monitor must be compared by itself.
INSTANTIATE_TEST_SUITE_P(
    Facts, WindowRule,
    ::testing::Values(
        RuleRow{"VisibleEnabledOnAMonitor", [](WindowFacts&) {}, true},
        RuleRow{"Hidden", [](WindowFacts& W) { W.Visible = false; }, false},
        RuleRow{"Disabled", [](WindowFacts& W) { W.Enabled = false; }, false},
        RuleRow{"Cloaked", [](WindowFacts& W) { W.Cloaked = true; }, false},
        RuleRow{"ZeroByZero", [](WindowFacts& W) { W.Bounds = TRect{300, 300, 300, 300}; }, false},
        RuleRow{"ZeroWide", [](WindowFacts& W) { W.Bounds = TRect{300, 300, 300, 700}; }, false},
        RuleRow{"ZeroHigh", [](WindowFacts& W) { W.Bounds = TRect{300, 300, 700, 300}; }, false},
        RuleRow{"OutsideEveryMonitor", [](WindowFacts& W) { W.Bounds = TRect{-10000, -10000, -9600, -9700}; }, false},
        // In the gap above the first monitor, beside the second one's top.
        RuleRow{"InTheGapBetweenMonitors", [](WindowFacts& W) { W.Bounds = TRect{100, -200, 900, -1}; }, false},
        RuleRow{"TouchingAMonitorsEdgeOnly", [](WindowFacts& W) { W.Bounds = TRect{-400, 0, 0, 300}; }, false},
        RuleRow{"OnePixelOnAMonitor", [](WindowFacts& W) { W.Bounds = TRect{-400, 0, 1, 300}; }, true},
        RuleRow{"OnTheSecondMonitorOnly", [](WindowFacts& W) { W.Bounds = TRect{2000, -150, 2600, 300}; }, true},
        // Windows parks a minimized window at -32000: it is what the user asked for.
        RuleRow{"Minimized",
                [](WindowFacts& W) {
                  W.Minimized = true;
                  // These bounds meet neither monitor, so the window counts only because being
                  // minimized lifts the demand for a place on one.
                  W.Bounds = TRect{-32000, -32000, -31840, -31972};
                },
                true},
        RuleRow{"MinimizedButHidden",
                [](WindowFacts& W) {
                  // Being minimized excuses the position alone; a hidden window still doesn't
                  // count.
                  W.Minimized = true;
                  W.Visible = false;
                },
                false},
        RuleRow{"LayeredAtAlphaZero", [](WindowFacts& W) { W.LayeredAlpha = 0; }, false},
        RuleRow{"LayeredAtAlphaOne", [](WindowFacts& W) { W.LayeredAlpha = 1; }, true},
        RuleRow{"LayeredOpaque", [](WindowFacts& W) { W.LayeredAlpha = 255; }, true},
        RuleRow{"MinimizedAtAlphaZero",
                [](WindowFacts& W) {
                  W.Minimized = true;
                  // The bounds stay on the first monitor here, so the alpha alone rules the window
                  // out.
                  W.LayeredAlpha = 0;
                },
                false},
        // An owned window (a dialog in front of the main window) counts as any other.
        RuleRow{"Owned", [](WindowFacts& W) { W.Owner = 0x200; }, true}),
    [](const ::testing::TestParamInfo<RuleRow>& Info) { return std::string(Info.param.Name); });

TEST(WindowRule, NoMonitorsMeansOnlyMinimizedWindowsCount) {
  WindowFacts w = Usable();
  EXPECT_FALSE(WindowCounts(w, {}));
  // The bounds are unchanged: with no monitor to lie on, this flag alone turns the answer.
  w.Minimized = true;
  EXPECT_TRUE(WindowCounts(w, {}));
}

TEST(WindowRule, CountingWindowsKeepTheListingsOrder) {
  platform::WindowListing listing;
  listing.Monitors = kMonitors;
  for (std::uintptr_t i = 1; i <= 4; ++i) {
    WindowFacts w = Usable();
    w.Window = i;
    listing.Windows.push_back(w);
  }
  // Handles start at 1 and indexes at 0, so these two lines rule out windows 2 and 3, leaving 1
  // and 4 in their old order.
  listing.Windows[1].Visible = false;
  listing.Windows[2].Bounds = TRect{};
  const std::vector<WindowFacts> counting = CountingWindows(listing);
  ASSERT_EQ(counting.size(), 2u);
  EXPECT_EQ(counting[0].Window, 1u);
  EXPECT_EQ(counting[1].Window, 4u);
}

// One case of the folder test: whether the program at Path lies in Folder, at whatever depth.
struct FolderRow {
  const char* Path;
  const char* Folder;
  bool Lies;
};

class ProgramFolder : public ::testing::TestWithParam<FolderRow> {};

TEST_P(ProgramFolder, ComparesFullPathsWithoutCase) {
  // The rows have no printer of their own, so the message names both paths.
  EXPECT_EQ(ProgramLiesIn(GetParam().Path, GetParam().Folder), GetParam().Lies)
      << GetParam().Path << " in " << GetParam().Folder;
}

// The rows fix where the match must end: at a separator, whether or not the folder is given with
// one, or "Kestrova2" would pass for "Kestrova". Either slash will do, the folder doesn't lie in
// itself, and an empty folder holds nothing.
INSTANTIATE_TEST_SUITE_P(
    Paths, ProgramFolder,
    ::testing::Values(FolderRow{"C:\\Program Files\\Kestrova\\ksv.exe", "C:\\Program Files\\Kestrova\\", true},
                      FolderRow{"c:\\PROGRAM FILES\\kestrova\\KSV.EXE", "C:\\Program Files\\Kestrova\\", true},
                      FolderRow{"C:\\Program Files\\Kestrova\\bin\\helper.exe", "C:\\Program Files\\Kestrova", true},
                      FolderRow{"C:/Program Files/Kestrova/helper.exe", "C:\\Program Files\\Kestrova\\", true},
                      // A sibling whose name starts like the folder's.
                      FolderRow{"C:\\Program Files\\Kestrova2\\ksv.exe", "C:\\Program Files\\Kestrova\\", false},
                      FolderRow{"C:\\Program Files\\Kestrova", "C:\\Program Files\\Kestrova\\", false},
                      FolderRow{"C:\\Program Files\\Kestrova\\", "C:\\Program Files\\Kestrova\\", false},
                      FolderRow{"C:\\Windows\\notepad.exe", "C:\\Program Files\\Kestrova\\", false},
                      FolderRow{"C:\\Users\\u\\AppData\\Local\\Temp\\nsu1.tmp\\Un.exe",
                                "C:\\Program Files\\Kestrova\\", false},
                      FolderRow{"C:\\ksv.exe", "", false}));

// Takes the choice through its three ranks by removing the better candidates step by step. Within
// a rank the first in the listing wins.
TEST(HandOverChoice, StartedProcessThenOwnProgramThenAnyOther) {
  const auto window = [](std::uint32_t Pid, std::uintptr_t Handle) {
    WindowFacts w = Usable();
    w.ProcessId = Pid;
    w.Window = Handle;
    return w;
  };
  // Stands in for the question whether a process runs one of the product's own programs.
  const auto own = [](std::uint32_t Pid) { return Pid == 30 || Pid == 31; };
  // The browser (20) is listed first, above the product's helper (30) and
  // the started process (10).
  std::vector<WindowFacts> counting{window(20, 1), window(30, 2), window(10, 3), window(31, 4)};
  EXPECT_EQ(ChooseHandOverWindow(counting, 10, own)->Window, 3u);
  // Removes the started process's window, leaving 20, 30 and 31: the own program 30 wins over the
  // browser listed before it, and over 31 listed after it.
  counting.erase(counting.begin() + 2);
  EXPECT_EQ(ChooseHandOverWindow(counting, 10, own)->Window, 2u) << "the first window of an own program";
  // Neither 20 nor 21 is an own program, so the listing's order decides.
  counting = {window(20, 1), window(21, 5)};
  EXPECT_EQ(ChooseHandOverWindow(counting, 10, own)->Window, 1u) << "any other window of the tree";
  EXPECT_FALSE(ChooseHandOverWindow({}, 10, own).has_value());
  // The started process's window wins without a question about programs.
  int asked = 0;
  // The browser comes first in the list, so the whole list must be searched for process 10 before
  // the predicate is asked about anyone.
  counting = {window(20, 1), window(10, 3)};
  // The comma counts the call and then answers false.
  EXPECT_EQ(ChooseHandOverWindow(counting, 10, [&](std::uint32_t) { return ++asked, false; })->Window, 3u);
  EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace ksv::launcher
