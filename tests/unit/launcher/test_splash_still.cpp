// The splash's title, and the animation when the user has switched
// animations off (Windows' "Show animations in Windows").
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "launcher_fixture.h"

namespace ksv::launcher {
namespace {

constexpr double kHandOver = 2500;       // after the start: the product's window shows at 2400
const TRect kAnim{366, 204, 498, 336};   // the animation's rectangle on the 1920-pixel screen

TEST_F(LauncherTest, SplashIsNamedAfterTheApplication) {
  EXPECT_EQ(Run(), 0);  // ksv.exe missing: the splash shows, then the message
  EXPECT_EQ(Splash().Params.Caption, "Kestrova");
}

// A stretch of time after the start, and whether the animation moves in it.
struct Span {
  double From;
  double To;
  bool Moves;
};

struct StillRow {
  const char* Name;
  std::optional<bool> Wanted;  // the system's answer at the start (none: no answer)
  std::vector<std::pair<double, std::optional<bool>>> Changes;  // after the start
  std::vector<Span> Spans;
};

void PrintTo(const StillRow& Row, std::ostream* Out) { *Out << Row.Name; }

class Still : public LauncherTest, public ::testing::WithParamInterface<StillRow> {};

TEST_P(Still, AnimationFollowsTheSystemsSetting) {
  const StillRow& row = GetParam();
  WriteProduct();
  ChildScript product;
  product.RunsForMs = 4000;
  product.Windows = {WindowOf(2400)};
  P->ChildScripts.push_back(product);
  P->AnimationsWantedValue = row.Wanted;
  for (const auto& [at, wanted] : row.Changes) P->ScheduleAnimationsWanted(kLaunch + at, wanted);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Messages().empty());
  // The hand-over never waits for the animation.
  EXPECT_EQ(HandOverTime(), kLaunch + kHandOver);

  std::vector<double> frames;
  for (const auto& p : Splash().Presents) {
    if (p.TimeMs > 0 && p.Area == kAnim) frames.push_back(p.TimeMs - kLaunch);
  }
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0], 0) << "the first frame shows at the start, still or not";
  for (const Span& span : row.Spans) {
    int n = 0;
    for (const double t : frames) n += t > span.From && t < span.To;
    if (span.Moves) {
      EXPECT_GE(n, 5) << "no movement between " << span.From << " and " << span.To;
    } else {
      EXPECT_EQ(n, 0) << "movement between " << span.From << " and " << span.To;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Still,
    ::testing::Values(StillRow{"OnMoves", true, {}, {{0, kHandOver, true}}},
                      StillRow{"OffStaysStill", false, {}, {{0, kHandOver, false}}},
                      StillRow{"NoAnswerCountsAsOn", std::nullopt, {}, {{0, kHandOver, true}}},
                      // Switched at once, both ways: the next pass after the change.
                      StillRow{"OffThenOnThenOff",
                               false,
                               {{500, true}, {1500, false}},
                               {{0, 500, false}, {525, 1500, true}, {1500, kHandOver, false}}}),
    [](const ::testing::TestParamInfo<StillRow>& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace ksv::launcher
