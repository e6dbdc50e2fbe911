// A product that needs administrator rights, with a consent prompt the user
// takes long to answer: the prompt is answered beside the GUI thread, so
// the splash animates and answers all the while, below the prompt, and a
// close asked for meanwhile closes it once the prompt has been answered.
#include <string>

#include "launcher_fixture.h"

namespace ksv::launcher {
namespace {

constexpr double kAnswer = 5000;  // the user's time to answer the prompt

int PresentsBetween(const headless::WindowRecord& W, double From, double To) {
  int n = 0;
  for (const auto& p : W.Presents) n += p.TimeMs > From && p.TimeMs < To ? 1 : 0;
  return n;
}

class ElevationPrompt : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    WriteProduct();
    P->ElevationAnswerMs = kAnswer;
  }
};

TEST_F(ElevationPrompt, TheSplashAnimatesBelowALongPromptAndTheProductStartsAtTheAnswer) {
  P->ChildScripts.push_back(NeedsAdministrator(Child(3000, {kWindow})));
  bool topmostDuringThePrompt = true, heldDuringThePrompt = false, heldAfterTheStart = true;
  P->Schedule(kLaunch + kAnswer / 2, [&] {
    topmostDuringThePrompt = Splash().Topmost;
    heldDuringThePrompt = ExeHeld();
  });
  P->Schedule(kLaunch + kAnswer + 30, [&] { heldAfterTheStart = ExeHeld(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Messages().empty());
  ASSERT_EQ(P->Elevations().size(), 1u);
  EXPECT_EQ(P->Elevations()[0].TimeMs, kLaunch);
  EXPECT_EQ(P->Elevations()[0].AnsweredMs, kLaunch + kAnswer);
  // The wait timer ran all along: the animation's frames reached the screen
  // while the prompt was up (the animation changes frame every 100 ms or so).
  EXPECT_GT(PresentsBetween(Splash(), kLaunch + 100, kLaunch + kAnswer - 100), 20)
      << "the splash froze while the prompt was up";
  EXPECT_FALSE(topmostDuringThePrompt) << "the splash stayed above the prompt";
  EXPECT_TRUE(heldDuringThePrompt) << "ksv.exe was let go before its start";
  EXPECT_FALSE(heldAfterTheStart);
  // Back on top once answered; the product from the answer on.
  EXPECT_EQ(LastEventTime(WindowEvent::TKind::Topmost), kLaunch + kAnswer);
  ASSERT_EQ(P->Children().size(), 1u);
  EXPECT_EQ(P->Children()[0].StartMs, kLaunch + kAnswer);
  EXPECT_EQ(HandOverTime(), kLaunch + kAnswer + 250);
  EXPECT_GE(EventTime(WindowEvent::TKind::Destroyed), kLaunch + kAnswer + 3000);
  EXPECT_FALSE(MarkerPresent());
}

// Asked to close while the prompt is up: the prompt is the user's to
// answer; the splash stays until then, and goes at the answer. A product
// that started is watched to its end, as after any close during the wait.
TEST_F(ElevationPrompt, CloseDuringThePromptClosesAtTheAnswerAndWatchesTheProduct) {
  P->ChildScripts.push_back(NeedsAdministrator(Child(2000)));
  P->Schedule(kLaunch + 1000, [&] { P->LastWindow()->Host->CloseRequested(); });
  bool shownBeforeTheAnswer = false;
  P->Schedule(kLaunch + kAnswer - 10, [&] { shownBeforeTheAnswer = Splash().Shown && Splash().Alive; });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(shownBeforeTheAnswer) << "the splash went while the prompt was up";
  ASSERT_EQ(P->Children().size(), 1u);
  EXPECT_EQ(P->Children()[0].StartMs, kLaunch + kAnswer);
  EXPECT_EQ(HandOverTime(), kLaunch + kAnswer + 25);
  ExpectEndedInTheWatchTickAfter(kLaunch + kAnswer + 2000);
  EXPECT_FALSE(MarkerPresent());
}

// Declined after a close request: the refusal is reported once answered,
// and nothing starts.
TEST_F(ElevationPrompt, CloseDuringADeclinedPromptReportsTheAnswerAndStartsNothing) {
  P->ChildScripts.push_back(NeedsAdministrator(Child(Forever)));
  P->ElevationAnswers.push_back(ElevationAnswer::Decline);
  P->Schedule(kLaunch + 1000, [&] { P->LastWindow()->Host->CloseRequested(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(OnlyMessage(), std::string(StartRefusedMessage) + " The operation was canceled by the user.");
  EXPECT_EQ(Messages()[0].TimeMs, kLaunch + kAnswer);
  EXPECT_TRUE(P->Children().empty());
  EXPECT_FALSE(Splash().Alive);
  EXPECT_FALSE(ExeHeld());
  EXPECT_FALSE(MarkerPresent());
}

}  // namespace
}  // namespace ksv::launcher
