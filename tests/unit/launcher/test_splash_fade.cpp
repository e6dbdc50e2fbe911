// The splash fades out at the hand-over, on the virtual clock: its steps,
// the foreground given first, the pictures let go after, and no fade with
// Windows' animations off.
#include "launcher_fixture.h"

namespace ksv::launcher {
namespace {

constexpr double kHandOver = kLaunch + 250;  // the first window probe

TEST_F(LauncherTest, TheSplashFadesOutAfterGivingTheForeground) {
  WriteProduct();
  P->ChildScripts.push_back(Child(2000, {kWindow}));
  bool pictureDuringTheFade = false, pictureAfter = true;
  At(kHandOver + 170, [&](TSplashForm& F) { pictureDuringTheFade = !F.BackgroundImage->Picture().Empty(); });
  At(kHandOver + 180, [&](TSplashForm& F) { pictureAfter = !F.BackgroundImage->Picture().Empty(); });
  EXPECT_EQ(Run(), 0);
  const auto& fade = Splash().Opacities;
  // Each step shows the opacity due at its end, 25 ms apart over 200 ms.
  const std::vector<int> alphas{223, 191, 159, 128, 96, 64, 32};
  ASSERT_EQ(fade.size(), alphas.size());
  for (std::size_t i = 0; i < fade.size(); ++i) {
    EXPECT_EQ(fade[i].TimeMs, kHandOver + 25.0 * static_cast<double>(i));
    EXPECT_EQ(fade[i].Alpha, alphas[i]);
  }
  EXPECT_EQ(EventTime(WindowEvent::TKind::Hide), kHandOver + 175);
  // The product's window has the foreground before the fade begins.
  ASSERT_EQ(P->Foregrounds.size(), 1u);
  EXPECT_EQ(P->Foregrounds[0].TimeMs, kHandOver);
  EXPECT_LT(P->Foregrounds[0].Seq, fade[0].Seq);
  EXPECT_TRUE(pictureDuringTheFade);
  EXPECT_FALSE(pictureAfter) << "the pictures outlived the fade";
}

TEST_F(LauncherTest, NoFadeWithAnimationsOff) {
  WriteProduct();
  P->AnimationsWantedValue = false;
  P->ChildScripts.push_back(Child(2000, {kWindow}));
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Splash().Opacities.empty());
  EXPECT_EQ(EventTime(WindowEvent::TKind::Hide), kHandOver);
}

TEST_F(LauncherTest, AnimationsSwitchedOffDuringTheFadeEndIt) {
  WriteProduct();
  P->ChildScripts.push_back(Child(2000, {kWindow}));
  P->ScheduleAnimationsWanted(kHandOver + 60, false);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Splash().Opacities.size(), 3u);
  EXPECT_EQ(EventTime(WindowEvent::TKind::Hide), kHandOver + 75);
}

// A product that ends while the splash fades ends the launcher as it would
// have without the fade.
TEST_F(LauncherTest, AProductEndingDuringTheFadeEndsTheLauncher) {
  WriteProduct();
  P->ChildScripts.push_back(Child(300, {kWindow}));
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Messages().empty());
  EXPECT_FALSE(Splash().Opacities.empty());
  EXPECT_LE(EventTime(WindowEvent::TKind::Destroyed), kLaunch + 300 + 250);
  EXPECT_FALSE(MarkerPresent());
}

}  // namespace
}  // namespace ksv::launcher
