// The application's error dialog: its text, an error in OnCreate or in a
// timer's handler (OK goes on, Cancel ends), and the run of the main form.
#include <gtest/gtest.h>

#include "forms_fixture.h"

namespace ksv {
namespace {

using namespace ksv::test;

TEST(ErrorDialogText, FullStopRuleAndLayout) {
  const std::string tail = "\r\n\r\nPress OK to ignore and risk data corruption.\r\nPress Cancel to kill the program.";
  EXPECT_EQ(TApplication::ErrorDialogText("Cannot convert data from Null value"),
            "Cannot convert data from Null value." + tail);
  EXPECT_EQ(TApplication::ErrorDialogText("Already ends."), "Already ends." + tail);
  EXPECT_EQ(TApplication::ErrorDialogText(""), tail);
  EXPECT_EQ(TApplication::ErrorDialogText("Error at line 1, Pos 2:"), "Error at line 1, Pos 2:." + tail);
}

TEST_F(ToolkitTest, ErrorInOnCreateOkGoesOnCancelKills) {
  Resources["TTESTFORM"] = kForm;
  TTestForm::CreateError = "Cannot convert data from Null value";
  P->ErrorDialogAnswers = {true, false};
  TTestForm* form = nullptr;
  Application().CreateForm(form, Lookup());
  ASSERT_EQ(P->Dialogs().size(), 1u);
  EXPECT_EQ(P->Dialogs()[0].Caption, "Test");
  EXPECT_EQ(P->Dialogs()[0].Text, TApplication::ErrorDialogText("Cannot convert data from Null value"));
  EXPECT_EQ(form->Created, 1);
  EXPECT_FALSE(form->AfterError);  // the handler ended at the error

  Application().Initialize();
  TTestForm* second = nullptr;
  EXPECT_THROW(Application().CreateForm(second, Lookup()), EProgramKilled);
}

TEST_F(ToolkitTest, RunShowsTheMainFormAndEndsWhenItCloses) {
  Resources["TTESTFORM"] = kForm;
  TTestForm* form = nullptr;
  Application().CreateForm(form, Lookup());
  form->Position = TPosition::poScreenCenter;
  bool showingDuringRun = false;
  P->Schedule(10, [&] {
    showingDuringRun = form->Showing();
    form->Close();
  });
  Application().Run();
  EXPECT_TRUE(showingDuringRun);
  ASSERT_EQ(P->Windows().size(), 1u);
  // Centred on the 1920 x 1080 screen at its size.
  EXPECT_EQ(P->Windows()[0].Params.Bounds, (TRect{320, 140, 1600, 940}));
  EXPECT_FALSE(P->Windows()[0].Alive);
  EXPECT_EQ(Application().MainForm(), nullptr);
}

// An error in a handler while the loop runs: OK goes on with the next
// tick; Cancel unwinds out of the loop at once.
TEST_F(ToolkitTest, ErrorInATimerHandlerOkGoesOnCancelUnwinds) {
  Resources["TTESTFORM"] = kForm;
  TTestForm::TickError = "Access is denied";
  P->ErrorDialogAnswers = {true, false};
  TTestForm* form = nullptr;
  Application().CreateForm(form, Lookup());
  dynamic_cast<TTimer*>(form->FindComponent("Tick"))->SetEnabled(true);
  EXPECT_THROW(Application().Run(), EProgramKilled);
  EXPECT_EQ(form->Ticks, 2);
  ASSERT_EQ(P->Dialogs().size(), 2u);
  EXPECT_EQ(P->Dialogs()[1].Text, TApplication::ErrorDialogText("Access is denied"));
  EXPECT_EQ(P->NowMs(), 200);
  EXPECT_TRUE(P->Dialogs()[0].HadOwner);  // above the shown main form
  Application().AbandonForms();
  EXPECT_EQ(P->ActiveTimerCount(), 0);
}

}  // namespace
}  // namespace ksv
