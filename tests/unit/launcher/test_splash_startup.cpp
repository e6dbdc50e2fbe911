// What the launcher was started with (a shortcut's "Run" setting, hot key
// and path) reaches the product, and a minimized start keeps the splash out
// of the user's way.
#include <ostream>
#include <string>

#include "launcher_fixture.h"

namespace ksv::launcher {
namespace {

using platform::StartWindowState;

// ProductGets is kept apart from Given.WindowState because the two can differ: a start with no
// show command at all is expected to reach the product as Show.
struct StartupRow {
  const char* Name;
  platform::StartupSettings Given;
  StartWindowState ProductGets;
  bool Minimized;  // the splash neither activates nor stays on top, and gives no foreground
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the row's own
// namespace; a failure then prints the row's name.
void PrintTo(const StartupRow& Row, std::ostream* Out) { *Out << Row.Name; }

// Only the show command is set. The hot key and shortcut path keep their defaults, and
// ReachesTheProduct then compares the product's values with those defaults.
platform::StartupSettings Shown(StartWindowState State) {
  platform::StartupSettings s;
  s.WindowState = State;
  return s;
}

class StartedWith : public LauncherTest, public ::testing::WithParamInterface<StartupRow> {
 protected:
  // Reads what the splash window recorded, so call it after Run(). A row with Minimized true, such
  // as ShowMinimized, expects both parameters false and both counts 0; ShowNormal expects both
  // true and exactly one focus event and one bring-to-front.
  void ExpectSplashAsStarted(bool Minimized) const {
    EXPECT_EQ(Splash().Params.Topmost, !Minimized);
    EXPECT_EQ(Splash().Params.Activate, !Minimized);
    EXPECT_EQ(EventCount(WindowEvent::TKind::SetFocus), Minimized ? 0 : 1);
    EXPECT_EQ(Splash().BringToFrontCount, Minimized ? 0 : 1);
  }
};

TEST_P(StartedWith, ReachesTheProduct) {
  const StartupRow& row = GetParam();
  WriteProduct();
  // The start settings and the child script have to be in place before Run(), which uses them up
  // to the end of the launch.
  P->StartedWithValue = row.Given;
  P->ChildScripts.push_back(Child(1000, {kWindow}));
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Messages().empty());
  // ASSERT rather than EXPECT: with no child started, indexing Children() below would be undefined
  // behaviour.
  ASSERT_EQ(P->Children().size(), 1u);
  const platform::ProcessStartInfo& info = P->Children()[0].Info;
  EXPECT_EQ(info.WindowState, row.ProductGets);
  EXPECT_EQ(info.HotKey, row.Given.HotKey);
  EXPECT_EQ(info.ShortcutPath, row.Given.ShortcutPath);
  ExpectSplashAsStarted(row.Minimized);
  // The hand-over as usual, the foreground only where the splash held it.
  EXPECT_EQ(HandOverTime(), kLaunch + 250);
  EXPECT_EQ(P->Foregrounds.size(), row.Minimized ? 0u : 1u);
}

// WindowState is left alone, so the HotKey row expects Show, just like NoShowCommand: a hot key by
// itself must not alter the show command.
platform::StartupSettings WithHotKey() {
  platform::StartupSettings s;
  s.HotKey = 0x0641;  // Ctrl+Shift+A
  return s;
}

// Sets all three fields at once, so that passing one on at the cost of another shows up. The path
// holds a two-byte UTF-8 character, which a lossy conversion on the way to the product would
// change.
platform::StartupSettings FromShortcut() {
  platform::StartupSettings s;
  s.WindowState = StartWindowState::ShowMaximized;
  s.ShortcutPath = "C:\\Users\\u\\Desktop\\Kestrova \xC3\xB8.lnk";
  s.HotKey = 0x0275;  // Alt+F6
  return s;
}

// Minimized is true for just three states: ShowMinimized, Minimize and ShowMinNoActive. Hide,
// ShowNoActivate and ShowNA reach the product unchanged, yet the splash still activates and stays
// on top. The names become test name suffixes and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Rows, StartedWith,
    ::testing::Values(
        StartupRow{"NoShowCommand", {}, StartWindowState::Show, false},
        StartupRow{"Hide", Shown(StartWindowState::Hide), StartWindowState::Hide, false},
        StartupRow{"ShowNormal", Shown(StartWindowState::ShowNormal), StartWindowState::ShowNormal, false},
        StartupRow{"ShowMinimized", Shown(StartWindowState::ShowMinimized), StartWindowState::ShowMinimized, true},
        StartupRow{"ShowMaximized", Shown(StartWindowState::ShowMaximized), StartWindowState::ShowMaximized, false},
        StartupRow{"ShowNoActivate", Shown(StartWindowState::ShowNoActivate), StartWindowState::ShowNoActivate,
                   false},
        StartupRow{"Show", Shown(StartWindowState::Show), StartWindowState::Show, false},
        StartupRow{"Minimize", Shown(StartWindowState::Minimize), StartWindowState::Minimize, true},
        StartupRow{"ShowMinNoActive", Shown(StartWindowState::ShowMinNoActive), StartWindowState::ShowMinNoActive,
                   true},
        StartupRow{"ShowNA", Shown(StartWindowState::ShowNA), StartWindowState::ShowNA, false},
        StartupRow{"Restore", Shown(StartWindowState::Restore), StartWindowState::Restore, false},
        StartupRow{"ShowDefault", Shown(StartWindowState::ShowDefault), StartWindowState::ShowDefault, false},
        StartupRow{"HotKey", WithHotKey(), StartWindowState::Show, false},
        StartupRow{"ShortcutPathAndHotKey", FromShortcut(), StartWindowState::ShowMaximized, false}),
    [](const ::testing::TestParamInfo<StartupRow>& Info) { return std::string(Info.param.Name); });

// The elevated start gets the show command too, and a splash started
// minimized does not come back on top after the consent prompt.
class ElevatedStartedWith : public LauncherTest, public ::testing::WithParamInterface<StartWindowState> {};

TEST_P(ElevatedStartedWith, GetsTheShowCommand) {
  const StartWindowState state = GetParam();
  WriteProduct();
  P->StartedWithValue = Shown(state);
  P->ChildScripts.push_back(NeedsAdministrator(Child(1000, {kWindow})));
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(P->Children().size(), 1u);
  EXPECT_TRUE(P->Children()[0].Elevated);
  EXPECT_EQ(P->Children()[0].Info.WindowState, state);
  // The comparison works because the suite has a single state that is not minimized. Another such
  // state added to the list below would need this expectation widened.
  EXPECT_EQ(P->LastWindow()->Topmost, state == StartWindowState::ShowMaximized);
}

// One state from each side: ShowMaximized expects the last window topmost, ShowMinNoActive expects
// it not to be.
INSTANTIATE_TEST_SUITE_P(States, ElevatedStartedWith,
                         ::testing::Values(StartWindowState::ShowMaximized, StartWindowState::ShowMinNoActive));

}  // namespace
}  // namespace ksv::launcher
