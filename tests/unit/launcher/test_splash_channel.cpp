// What the product says to its splash, on the headless backend: "ready"
// before any window and with one, the channel closed at the hand-over, the
// status line and the bar on the splash (also with animations off), and a
// process outside the product's tree not heard.
#include "launcher_fixture.h"
#include "toolkit/design_area.h"

namespace ksv::launcher {
namespace {

using TState = headless::HeadlessPlatform::SplashClient::TState;

// The default places on a 1920-pixel screen at 96 DPI (see
// test_splash_status.cpp for how they are worked out): "abc" starts its
// first box at (423, 348); the bar is {366, 368, 498, 371}.
constexpr TPoint kFirstBox{423, 348};
constexpr TRect kBar{366, 368, 498, 371};
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kTrack = 0xFF5C6A7A;

class SplashChannel : public LauncherTest {
 protected:
  // At AtMs, process ProcessId (0: the product) connects and writes Lines;
  // the client's index goes to *Client when asked for.
  void Say(double AtMs, std::string Lines, std::uint32_t ProcessId = 0, std::optional<std::size_t>* Client = nullptr) {
    P->Schedule(AtMs, [this, Lines, ProcessId, Client] {
      ASSERT_FALSE(P->Children().empty());
      const std::optional<std::size_t> c = P->ConnectSplashClient(ProcessId != 0 ? ProcessId : P->Children()[0].ProcessId);
      if (Client != nullptr) *Client = c;
      if (c) P->WriteSplashClient(*c, Lines);
    });
  }
  std::uint32_t Pixel(TPoint At) const { return Splash().Screen.At(At.X, At.Y); }
};

// The shipped description gives the places and colours the pixel tests
// expect (the defaults): a vendor moves them by replacing it.
TEST_F(SplashChannel, TheDescriptionGivesThePlacesAndColours) {
  bool probed = false;
  At(1, [&](TSplashForm& F) {
    probed = true;
    const auto* status = dynamic_cast<const TDesignArea*>(F.FindComponent("StatusArea"));
    const auto* progress = dynamic_cast<const TDesignArea*>(F.FindComponent("ProgressArea"));
    ASSERT_TRUE(status != nullptr && progress != nullptr);
    const TSplashStatusStyle defaults;
    EXPECT_EQ(status->Bounds, defaults.StatusRect);
    EXPECT_EQ(status->Color, defaults.StatusColor);
    EXPECT_EQ(progress->Bounds, defaults.ProgressRect);
    EXPECT_EQ(progress->Color, defaults.ProgressColor);
    EXPECT_EQ(progress->TrackColor, defaults.ProgressTrackColor);
  });
  Run();
  EXPECT_TRUE(probed);
}

// A description that places the bar elsewhere, in other colours, is
// followed (here changed in the form before a new layout reads it).
TEST_F(SplashChannel, TheBarGoesWhereTheDescriptionPutsIt) {
  WriteProduct();
  P->ChildScripts.push_back(Child(3000, {WindowOf(1000)}));
  At(1, [](TSplashForm& F) {
    auto* area = dynamic_cast<TDesignArea*>(F.FindComponent("ProgressArea"));
    ASSERT_NE(area, nullptr);
    area->Bounds = TRect{0, 0, 1680, 20};
    area->Color = 0x0000FF;       // red
    area->TrackColor = 0x00FF00;  // green
  });
  P->ScheduleDpiChange(kLaunch + 50, 96);
  Say(kLaunch + 60, "progress 25\n");
  std::uint32_t filled = 0, track = 0, below = 0, oldPlace = 0;
  P->Schedule(kLaunch + 90, [&] {
    // 1680 x 20 design pixels are 864 x 10 on this splash; 25 % is 216.
    filled = Pixel({215, 9});
    track = Pixel({216, 0});
    below = Pixel({0, 10});
    oldPlace = Pixel({kBar.Left, kBar.Top});
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(filled, 0xFFFF0000u);
  EXPECT_EQ(track, 0xFF00FF00u);
  EXPECT_NE(below, 0xFFFF0000u);
  EXPECT_NE(oldPlace, kWhite);
}

TEST_F(SplashChannel, ReadyBeforeAnyWindowHandsOverAndTheLauncherWatches) {
  WriteProduct();
  P->ChildScripts.push_back(Child(3000));
  Say(kLaunch + 110, "ready\n");
  bool markerWhileItRuns = false;
  P->Schedule(kLaunch + 2990, [&] { markerWhileItRuns = MarkerPresent(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(HandOverTime(), kLaunch + 125);  // the next pass
  EXPECT_TRUE(P->Foregrounds.empty());
  EXPECT_TRUE(markerWhileItRuns);
  ExpectEndedInTheWatchTickAfter(kLaunch + 3000);
}

TEST_F(SplashChannel, ReadyGivesTheForegroundToTheWindowThatCounts) {
  WriteProduct();
  P->ChildScripts.push_back(Child(2000, {kWindow}));
  Say(kLaunch + 60, "ready\n");
  EXPECT_EQ(Run(), 0);
  // Before the window's own probe (every tenth pass, 250 ms).
  EXPECT_EQ(HandOverTime(), kLaunch + 75);
  ASSERT_EQ(P->Foregrounds.size(), 1u);
  EXPECT_EQ(P->Foregrounds[0].TimeMs, kLaunch + 75);
  EXPECT_EQ(P->Foregrounds[0].Window, headless::HeadlessPlatform::ChildWindowHandle(P->Children()[0].ProcessId, 0));
}

TEST_F(SplashChannel, TheChannelClosesAtTheHandOver) {
  WriteProduct();
  P->ChildScripts.push_back(Child(2000, {kWindow}));
  std::optional<std::size_t> early, late;
  Say(kLaunch + 100, "status before\n", 0, &early);
  std::optional<std::string> variableWhileWaiting, variableAfter;
  P->Schedule(kLaunch + 100, [&] { variableWhileWaiting = P->SplashVariable; });
  P->Schedule(kLaunch + 400, [&] {
    variableAfter = P->SplashVariable;
    P->WriteSplashClient(*early, "status after\nready\n");
  });
  Say(kLaunch + 400, "status late\n", 0, &late);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(HandOverTime(), kLaunch + 250);  // by the window, as without the channel
  ASSERT_TRUE(variableWhileWaiting.has_value());
  EXPECT_EQ(variableWhileWaiting->rfind("\\\\.\\pipe\\ksvsplash-", 0), 0u);
  EXPECT_FALSE(variableAfter.has_value());
  ASSERT_TRUE(early.has_value());
  EXPECT_EQ(P->SplashClients()[*early].State, TState::ChannelClosed);
  EXPECT_EQ(P->SplashClients()[*early].Unread, "");  // nothing read after the hand-over
  EXPECT_FALSE(late.has_value());
  EXPECT_EQ(P->Foregrounds.size(), 1u);  // one hand-over, by the window
  // Nothing is shown after the hand-over.
  const double hidden = HandOverTime();
  for (const auto& p : Splash().Presents) EXPECT_LE(p.TimeMs, hidden);
}

TEST_F(SplashChannel, AProcessOutsideTheTreeIsNotHeard) {
  WriteProduct();
  P->ChildScripts.push_back(Child(2000, {WindowOf(300)}));
  std::optional<std::size_t> stranger;
  Say(kLaunch + 60, "ready\nstatus abc\n", 9999, &stranger);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(HandOverTime(), kLaunch + 500);  // by the window
  ASSERT_TRUE(stranger.has_value());
  EXPECT_EQ(P->SplashClients()[*stranger].State, TState::Refused);
}

// Status and bar appear with their first message and follow the next ones,
// with animations on or off.
class StatusOnTheSplash : public SplashChannel, public ::testing::WithParamInterface<bool> {};

TEST_P(StatusOnTheSplash, ShowsWhatTheProductSays) {
  WriteProduct();
  P->AnimationsWantedValue = GetParam();
  P->ChildScripts.push_back(Child(3000, {WindowOf(1000)}));
  std::uint32_t boxBefore = 0, barBefore = 0, boxAfter = 0, barLeft = 0, barRight = 0, bar80 = 0, bar80Next = 0;
  P->Schedule(kLaunch + 90, [&] {
    boxBefore = Pixel(kFirstBox);
    barBefore = Pixel({kBar.Left, kBar.Top});
  });
  Say(kLaunch + 110, "status abc\nprogress 50\n");
  P->Schedule(kLaunch + 140, [&] {
    boxAfter = Pixel(kFirstBox);
    barLeft = Pixel({kBar.Left, kBar.Top});
    barRight = Pixel({kBar.Right - 1, kBar.Bottom - 1});
  });
  Say(kLaunch + 310, "progress 80\n");
  P->Schedule(kLaunch + 340, [&] {
    // 80 % of 132 pixels is 105.6: 106 filled.
    bar80 = Pixel({kBar.Left + 105, kBar.Top});
    bar80Next = Pixel({kBar.Left + 106, kBar.Top});
  });
  EXPECT_EQ(Run(), 0);
  // Nothing of either before the first message: the picture shows there.
  EXPECT_NE(boxBefore, kWhite);
  EXPECT_NE(barBefore, kWhite);
  EXPECT_NE(barBefore, kTrack);
  EXPECT_EQ(boxAfter, kWhite);
  EXPECT_EQ(barLeft, kWhite);
  EXPECT_EQ(barRight, kTrack);
  EXPECT_EQ(bar80, kWhite);
  EXPECT_EQ(bar80Next, kTrack);
  EXPECT_EQ(HandOverTime(), kLaunch + 1000);
}

// A new display scale lays the splash out again: the line and the bar are
// drawn anew at their places for that scale (on a monitor large enough for
// the splash at twice its size).
TEST_F(SplashChannel, ANewDisplayScaleDrawsThemAtTheirNewPlaces) {
  WriteProduct();
  P->Monitors = {headless::MonitorInfo{1, {0, 0, 3840, 2160}, TRect{0, 0, 3840, 2160}, 96}};
  P->ChildScripts.push_back(Child(3000, {WindowOf(1000)}));
  Say(kLaunch + 110, "status abc\nprogress 50\n");
  P->ScheduleDpiChange(kLaunch + 200, 192);
  std::uint32_t box = 0, barFilled = 0, barTrack = 0;
  // Right after the change, before the next pass of the wait.
  P->Schedule(kLaunch + 200, [&] {
    // At 192 DPI "abc" starts at (846, 697) and the bar is {732, 736, 996, 742}.
    box = Pixel({846, 697});
    barFilled = Pixel({732 + 131, 741});
    barTrack = Pixel({732 + 132, 736});
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(box, kWhite);
  EXPECT_EQ(barFilled, kWhite);
  EXPECT_EQ(barTrack, kTrack);
}

INSTANTIATE_TEST_SUITE_P(Animations, StatusOnTheSplash, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return std::string(Info.param ? "On" : "Off");
                         });

}  // namespace
}  // namespace ksv::launcher
