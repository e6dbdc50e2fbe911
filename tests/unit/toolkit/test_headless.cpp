// The headless backend itself: its virtual clock and timers, its scripted
// children, its marker table and window probe, and its refusal to wait for
// nothing.
#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"
#include "toolkit/headless/headless_platform.h"

namespace ksv::headless {
namespace {

TEST(HeadlessClock, MovesOnlyWhenSleepingOrWaiting) {
  HeadlessPlatform p;
  const TDateTime t0 = p.Now();
  p.ProcessMessages();
  EXPECT_EQ(p.Now(), t0);
  p.Sleep(25);
  EXPECT_EQ(p.NowMs(), 25);
  // TDateTime counts in days, so the difference is scaled by the 86,400,000 ms of a day. The
  // tolerance takes up the rounding of so small a fraction of a day in a floating-point value.
  EXPECT_NEAR((p.Now() - t0) * 86400000.0, 25.0, 1e-3);
}

TEST(HeadlessClock, WaitingMovesToTheNextTimerAndTicksRepeat) {
  HeadlessPlatform p;
  std::vector<double> ticks;
  // The callback notes the virtual time at which it runs, not the time it was due; the late tick
  // further down depends on this difference.
  const platform::TimerId id = p.StartTimer(250, [&] { ticks.push_back(p.NowMs()); });
  ASSERT_NE(id, 0u);
  // Nothing else is pending, so each wait jumps straight to the next due time: 250, 500, then 750.
  for (int i = 0; i < 3; ++i) p.WaitMessage();
  EXPECT_EQ(ticks, (std::vector<double>{250, 500, 750}));
  // A late tick does not come twice: periods that passed in a sleep coalesce.
  p.Sleep(600);
  // The clock now stands at 750 + 600 = 1350, past the ticks due at 1000 and 1250. They arrive as
  // one tick, which reads 1350.
  p.ProcessMessages();
  EXPECT_EQ(ticks.size(), 4u);
  EXPECT_EQ(ticks.back(), 1350);
  p.StopTimer(id);
  EXPECT_EQ(p.ActiveTimerCount(), 0);
}

// Without a timer or a message the virtual clock has no moment to move to. Throwing makes such a
// wait a failed test instead of a hanging one.
TEST(HeadlessClock, WaitingForNothingAborts) {
  HeadlessPlatform p;
  EXPECT_THROW(p.WaitMessage(), HeadlessAbort);
}

TEST(HeadlessClock, TimeLimitAborts) {
  HeadlessPlatform p;
  p.TimeLimitMs = 1000;
  // 999 ms stays below the limit of 1000; the next 2 ms would bring the clock to 1001.
  p.Sleep(999);
  EXPECT_THROW(p.Sleep(2), HeadlessAbort);
}

TEST(HeadlessClock, TimerRefusalAsScripted) {
  HeadlessPlatform p;
  p.TimersLeftBeforeFailure = 1;
  EXPECT_NE(p.StartTimer(10, [] {}), 0u);
  EXPECT_THROW(p.StartTimer(10, [] {}), EOSError);
}

TEST(HeadlessChildren, FollowTheirScript) {
  HeadlessPlatform p;
  ChildScript script;
  script.RunsForMs = 100;
  // The first window appears 10 ms after the start, visible and enabled. The second exists from
  // the start but is invisible, so it must not count as an enabled visible window.
  script.Windows = {{10, Forever, true, true}, {0, Forever, false, true}};
  p.ChildScripts.push_back(script);
  // Moves the clock before the start to show that script times count from the child's own start:
  // measured from clock zero, the 10 ms window would be there at once.
  p.Sleep(40);
  auto child = p.StartProcess(platform::ProcessStartInfo{});
  const ChildRecord* record = p.FindChild(child->ProcessId());
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(child->Running());
  EXPECT_FALSE(record->HasEnabledVisibleWindow(p.NowMs()));
  p.Sleep(10);
  EXPECT_TRUE(record->HasEnabledVisibleWindow(p.NowMs()));
  p.Sleep(90);  // 100 ms after the start
  EXPECT_FALSE(child->Running());
  EXPECT_FALSE(record->HasEnabledVisibleWindow(p.NowMs()));  // gone with its process

  ChildScript refused;
  refused.Refuse = true;
  refused.RefuseReason = "Access is denied.";
  p.ChildScripts.push_back(refused);
  // Caught by hand because the scripted reason must arrive as the error's message, which a check
  // of the type alone would miss.
  try {
    p.StartProcess(platform::ProcessStartInfo{});
    ADD_FAILURE() << "no error";
  } catch (const ksv::EOSError& e) {
    EXPECT_EQ(e.Message(), "Access is denied.");
  }
}

TEST(HeadlessProcessHelper, FirstHolderOwnsTheMarkerUntilItEnds) {
  HeadlessPlatform p;
  {
    // The first holder stays alive across the inner scope, so the second one's end can be seen to
    // leave the marker in place.
    auto first = p.NewProcessHelper("KsvMarker");
    EXPECT_FALSE(first->AlreadyRunning());
    EXPECT_EQ(p.Atoms.count(HeadlessPlatform::AtomKey("ksvmarker")), 1u);
    {
      // Names compare without regard to case, as atoms do.
      auto second = p.NewProcessHelper("KSVMARKER");
      EXPECT_TRUE(second->AlreadyRunning());
    }
    EXPECT_EQ(p.Atoms.size(), 1u) << "a later holder leaves the marker to the first";
    auto other = p.NewProcessHelper("AnotherMarker");
    EXPECT_FALSE(other->AlreadyRunning());
  }
  EXPECT_TRUE(p.Atoms.empty()) << "the marker ends with its holder";
}

TEST(HeadlessProcessHelper, ListsTheScriptedWindowsWithTheirFacts) {
  HeadlessPlatform p;
  ChildScript script;
  script.Program = "C:/Kestrova/ksv.exe";
  // The times are a start and an end, both counted from the child's start, not a start and a
  // duration: the second window is there from 20 ms until 50 ms.
  script.Windows = {{0, Forever, true, false}, {20, 50, true, true}};  // disabled, then another for a while
  script.Windows[1].Bounds = TRect{-5, 0, 0, 10};
  script.Windows[1].Minimized = true;
  script.Windows[1].Cloaked = true;
  script.Windows[1].LayeredAlpha = 7;
  // The owner is given as an index into the script's windows; the listing turns it into that
  // window's handle.
  script.Windows[1].OwnerIndex = 0;
  p.ChildScripts.push_back(script);
  auto child = p.StartProcess(platform::ProcessStartInfo{});
  auto helper = p.NewProcessHelper("KsvProbe");
  const std::vector<std::uint32_t> ids{child->ProcessId()};
  platform::WindowListing listing = helper->ListWindows(ids);
  ASSERT_EQ(listing.Windows.size(), 1u);
  EXPECT_FALSE(listing.Windows[0].Enabled);
  EXPECT_EQ(listing.Monitors, (std::vector<TRect>{TRect{0, 0, 1920, 1080}}));
  // Reaches the second window's start exactly, and the start belongs to its lifetime.
  p.Sleep(20);
  listing = helper->ListWindows(ids);
  ASSERT_EQ(listing.Windows.size(), 2u);
  const platform::WindowFacts& w = listing.Windows[1];
  EXPECT_EQ(w.ProcessId, child->ProcessId());
  EXPECT_EQ(w.Window, HeadlessPlatform::ChildWindowHandle(child->ProcessId(), 1));
  EXPECT_EQ(w.Owner, listing.Windows[0].Window);
  EXPECT_TRUE(w.Visible && w.Enabled && w.Minimized && w.Cloaked);
  EXPECT_EQ(w.Bounds, (TRect{-5, 0, 0, 10}));
  EXPECT_EQ(w.LayeredAlpha, std::optional<std::uint8_t>(7));
  EXPECT_EQ(helper->ProgramPath(child->ProcessId()), std::optional<std::string>("C:/Kestrova/ksv.exe"));
  // At 50 ms the second window is gone, so its end does not belong to its lifetime.
  p.Sleep(30);
  EXPECT_EQ(helper->ListWindows(ids).Windows.size(), 1u);
  EXPECT_TRUE(helper->ListWindows(std::vector<std::uint32_t>{child->ProcessId() + 1}).Windows.empty())
      << "no such process";
  EXPECT_FALSE(helper->ProgramPath(child->ProcessId() + 1).has_value());
}

TEST(HeadlessResources, FindsWhatTheTestGives) {
  HeadlessPlatform p;
  // The lookup gives a view of these very bytes, as the comparison of pointers below shows, so
  // they must outlive its use.
  static const std::uint8_t data[] = {1, 2, 3};
  EXPECT_FALSE(p.ProgramResource("KSV_DATA").has_value());
  p.Resources["KSV_DATA"] = data;
  const auto found = p.ProgramResource("KSV_DATA");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->data(), data);
  EXPECT_EQ(found->size(), 3u);
  EXPECT_FALSE(p.ProgramResource("ksv_data").has_value()) << "names are exact";
}

TEST(HeadlessMonitors, ContainingOrNearest) {
  HeadlessPlatform p;
  // The monitors lie side by side. A point outside both goes to the nearer one: (99, 500) is below
  // the first, (500, -20) is right of the second.
  p.Monitors = {{1, {0, 0, 100, 100}, TRect{0, 0, 100, 90}}, {2, {100, 0, 200, 100}, std::nullopt}};
  EXPECT_EQ(p.MonitorFromPoint({50, 50}), 1u);
  EXPECT_EQ(p.MonitorFromPoint({150, 50}), 2u);
  EXPECT_EQ(p.MonitorFromPoint({99, 500}), 1u);
  EXPECT_EQ(p.MonitorFromPoint({500, -20}), 2u);
  EXPECT_EQ(p.MonitorFactsOf(1).WorkArea, (TRect{0, 0, 100, 90}));
  EXPECT_TRUE(p.MonitorFactsOf(1).Primary) << "it holds the origin";
  EXPECT_FALSE(p.MonitorFactsOf(2).Primary);
  EXPECT_EQ(p.MonitorFactsOf(2).WorkArea, std::nullopt);
  p.Monitors.clear();
  EXPECT_FALSE(p.MonitorFromPoint({0, 0}).has_value());
}

TEST(HeadlessText, BoxesOfFixedAdvanceCountingCharacters) {
  HeadlessPlatform p;
  platform::FontSpec font;
  font.Height = -16;
  const std::int32_t advance = HeadlessPlatform::GlyphAdvance(font);
  EXPECT_EQ(p.MeasureText(font, "abc").cx, 3 * advance);
  EXPECT_EQ(p.MeasureText(font, "\xC3\xBC\xE5\xB0\x88").cx, 2 * advance);  // two characters, five bytes
  TSurface s;
  s.SetSize(40, 30);
  // Cleared first, so that a pixel equal to 0 below proves that nothing was drawn there.
  std::fill(s.Pixels.begin(), s.Pixels.end(), 0u);
  p.RenderText(s, TRect{0, 0, 40, 30}, 2, 3, font, 0x0000FF, "a b");
  // The text colour 0x0000FF has red in its lowest byte, while surface pixels hold alpha, red,
  // green and blue from the top byte down.
  const std::uint32_t red = 0xFFFF0000u;
  EXPECT_EQ(s.At(2, 4), red);                         // first box, top-left
  // A box is advance - 1 wide and 16 high. With the text at (2, 3) it covers columns 2 to advance
  // and rows 4 to 19.
  EXPECT_EQ(s.At(2 + advance - 2, 3 + 16), red);      // first box, bottom-right
  EXPECT_EQ(s.At(2 + advance - 1, 4), 0u);            // the gap after it
  EXPECT_EQ(s.At(2 + advance, 4), 0u);                // the blank draws nothing
  EXPECT_EQ(s.At(2 + 2 * advance, 4), red);           // the third character
  EXPECT_EQ(s.At(2, 3), 0u);                          // the gap above
}

}  // namespace
}  // namespace ksv::headless
