// The description's non-visual components: a process's start information
// and start, and a timer the system refuses.
#include <gtest/gtest.h>

#include "toolkit/process.h"

#include "forms_fixture.h"

namespace ksv {
namespace {

using namespace ksv::test;

// Sets up a TProcess and a TTimer directly, without a form, and checks what they hand to the
// platform. The first test only reads the start information built from a process's fields and
// starts nothing. The other two install the headless platform for their whole scope: it plays a
// scripted child, or refuses a timer, in virtual time. A script has to be queued before the
// Execute that is to meet it.
TEST(Process, StartInfoCarriesTheOptions) {
  struct Row {
    const char* Name;
    TProcessOptions Options;
    TProcessPriority Priority;
    TShowWindowOptions Show;
    platform::ProcessPriority ExpectedPriority;
    platform::StartWindowState ExpectedState;
  };
  using platform::ProcessPriority;
  using platform::StartWindowState;
  const Row rows[] = {
      {"defaults", 0, TProcessPriority::ppNormal, TShowWindowOptions::swoNone, ProcessPriority::Normal,
       StartWindowState::System},
      {"every option", poDefaultErrorMode | poNewConsole | poNoConsole | poNewProcessGroup | poRunSuspended,
       TProcessPriority::ppIdle, TShowWindowOptions::swoHIDE, ProcessPriority::Idle, StartWindowState::Hide},
      {"high", 0, TProcessPriority::ppHigh, TShowWindowOptions::swoshowMinNOActive, ProcessPriority::High,
       StartWindowState::ShowMinNoActive},
      {"real time", 0, TProcessPriority::ppRealTime, TShowWindowOptions::swoShowNormal, ProcessPriority::RealTime,
       StartWindowState::ShowNormal},
  };
  for (const Row& row : rows) {
    TProcess process;
    process.Executable = "C:\\A B\\ksv.exe";
    process.Options = row.Options;
    process.Priority = row.Priority;
    process.ShowWindow = row.Show;
    const platform::ProcessStartInfo info = process.StartInfo();
    // The path has a space in it, yet it must arrive whole and unquoted as the program, with
    // nothing split off into the arguments.
    EXPECT_EQ(info.Program, process.Executable) << row.Name;
    EXPECT_TRUE(info.Arguments.empty()) << row.Name;
    EXPECT_EQ(info.WorkingFolder, "") << row.Name;
    EXPECT_TRUE(info.InheritHandles) << row.Name;
    EXPECT_EQ(info.Priority, row.ExpectedPriority) << row.Name;
    EXPECT_EQ(info.WindowState, row.ExpectedState) << row.Name;
    // One expectation serves all five flags because a row sets either none of the options or all
    // of them. A row with only some would need a value for each flag.
    const bool all = row.Options != 0;
    EXPECT_EQ(info.DefaultErrorMode, all) << row.Name;
    EXPECT_EQ(info.NewConsole, all) << row.Name;
    EXPECT_EQ(info.NoConsole, all) << row.Name;
    EXPECT_EQ(info.NewProcessGroup, all) << row.Name;
    EXPECT_EQ(info.Suspended, all) << row.Name;
  }
}

TEST(Process, StartsAsConfiguredAndReportsRefusal) {
  headless::ScopedHeadlessPlatform p;
  TProcess process;
  process.Executable = "C:\\A B\\ksv.exe";
  process.Options = poDefaultErrorMode;
  process.ShowWindow = TShowWindowOptions::swoShow;
  headless::ChildScript script;
  script.RunsForMs = 50;
  p->ChildScripts.push_back(script);
  EXPECT_FALSE(process.Running());
  process.Execute();
  EXPECT_TRUE(process.Running());
  EXPECT_NE(process.ProcessID(), 0u);
  const platform::ProcessStartInfo& info = p->Children().at(0).Info;
  EXPECT_EQ(info.Program, "C:\\A B\\ksv.exe");
  EXPECT_TRUE(info.DefaultErrorMode);
  EXPECT_EQ(info.WindowState, platform::StartWindowState::Show);
  EXPECT_TRUE(info.InheritHandles);
  // The child runs for 50 ms, so this sleep ends exactly when the child does: at 50 it already
  // counts as ended.
  p->Sleep(50);
  EXPECT_FALSE(process.Running());
  EXPECT_FALSE(process.Running());  // stays false

  headless::ChildScript refused;
  refused.Refuse = true;
  refused.RefuseReason = "The system cannot find the file specified.";
  p->ChildScripts.push_back(refused);
  // The same object is started again after its first child has ended. The refusal must come out as
  // an exception and leave nothing running.
  EXPECT_THROW(process.Execute(), EOSError);
  EXPECT_FALSE(process.Running());
}

TEST(Timer, RefusedTimerRaisesAndStaysOff) {
  headless::ScopedHeadlessPlatform p;
  // With none left, the very first timer asked for is refused.
  p->TimersLeftBeforeFailure = 0;
  TTimer timer;
  // Set outside the try block, so the expected error can come only from enabling the timer.
  timer.SetInterval(250);
  try {
    timer.SetEnabled(true);
    ADD_FAILURE() << "no error";
  } catch (const EOutOfResources& e) {
    EXPECT_EQ(e.Message(), "Not enough timers available");
  }
  EXPECT_FALSE(timer.Enabled());
}

}  // namespace
}  // namespace ksv
