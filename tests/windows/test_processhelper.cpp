// The instance marker and the window probe across real processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "launcher/processhelper.h"
#include "launcher/product_window.h"
#include "toolkit/win32/win32_processhelper.h"
#include "win_test_util.h"

using namespace ksv::wintest;
using ksv::win32::TProcessHelperWindows;

namespace {

// A helper living in another process, as a second launcher would hold it.
class THolder {
 public:
  explicit THolder(const std::string& AtomName) {
    const std::wstring base = Widen(UniqueName("KsvHolder"));
    FReadyName = base + L"_ready";
    FQuitName = base + L"_quit";
    FReady = CreateEventW(nullptr, TRUE, FALSE, FReadyName.c_str());
    FQuit = CreateEventW(nullptr, TRUE, FALSE, FQuitName.c_str());
    FStarted = FChild.Start(BinDir() + L"ksv_marker_holder.exe",
                            L"\"" + Widen(AtomName) + L"\" " + FReadyName + L" " + FQuitName);
  }
  ~THolder() {
    CloseHandle(FReady);
    CloseHandle(FQuit);
  }
  // True once the helper in the child exists.
  bool WaitReady() {
    if (!FStarted) return false;
    HANDLE both[2] = {FReady, FChild.Handle()};
    return WaitForMultipleObjects(2, both, FALSE, 20000) == WAIT_OBJECT_0;
  }
  // Frees the helper; 10: it was the first launcher, 11: a later one.
  int Quit() {
    SetEvent(FQuit);
    return FChild.Wait(20000);
  }
  void Kill() { FChild.Kill(); }

 private:
  TChild FChild;
  std::wstring FReadyName, FQuitName;
  HANDLE FReady = nullptr;
  HANDLE FQuit = nullptr;
  bool FStarted = false;
};

constexpr int kFirst = 10;
constexpr int kLater = 11;

// A launcher started while the first one lives, under the marker Name: it
// finds the marker, is a later one, and ends.
void ExpectLaterLauncher(const std::string& Name) {
  THolder later(Name);
  ASSERT_TRUE(later.WaitReady());
  EXPECT_EQ(later.Quit(), kLater);
}

TEST(InstanceMarker, FirstAndSecondLauncher) {
  const std::string name = UniqueName("KsvMarker");
  ASSERT_FALSE(AtomPresent(name));

  THolder first(name);
  ASSERT_TRUE(first.WaitReady());
  EXPECT_TRUE(AtomPresent(name)) << "the first launcher sets the marker";

  ExpectLaterLauncher(name);
  EXPECT_TRUE(AtomPresent(name)) << "a later launcher leaves the marker to the first";

  // Another later one still sees it: the second removed nothing.
  ExpectLaterLauncher(name);

  EXPECT_EQ(first.Quit(), kFirst);
  EXPECT_FALSE(AtomPresent(name)) << "the marker ends with the first launcher";

  // And the next launcher is a first one again.
  THolder next(name);
  ASSERT_TRUE(next.WaitReady());
  EXPECT_EQ(next.Quit(), kFirst);
  EXPECT_FALSE(AtomPresent(name));
}

TEST(InstanceMarker, NameComparesWithoutCase) {
  const std::string name = UniqueName("KsvCase");
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });

  THolder first(name);
  ASSERT_TRUE(first.WaitReady());
  EXPECT_TRUE(AtomPresent(upper));
  ExpectLaterLauncher(upper);
  EXPECT_EQ(first.Quit(), kFirst);
  EXPECT_FALSE(AtomPresent(name));
}

// A launcher killed from outside never removes its marker. The next launcher
// must not be refused for it until log-off: it takes the leftover over and
// removes it at its own end.
TEST(InstanceMarker, LeftoverOfKilledLauncherIsTakenOver) {
  const std::string name = UniqueName("KsvStale");
  THolder killed(name);
  ASSERT_TRUE(killed.WaitReady());
  killed.Kill();
  ASSERT_TRUE(AtomPresent(name)) << "the killed launcher's marker stays behind";

  THolder next(name);
  ASSERT_TRUE(next.WaitReady());
  EXPECT_TRUE(AtomPresent(name));
  // While the new first launcher lives, later ones are refused again.
  ExpectLaterLauncher(name);
  EXPECT_EQ(next.Quit(), kFirst);
  EXPECT_FALSE(AtomPresent(name)) << "the leftover is gone with the launcher that took it over";
}

// Launchers started at the same moment: exactly one of them is the first,
// however their look-ups and additions interleave.
TEST(InstanceMarker, SimultaneousLaunchersHaveOneFirst) {
  const std::string name = UniqueName("KsvRace");
  std::vector<std::unique_ptr<THolder>> holders;
  for (int i = 0; i < 5; ++i) holders.push_back(std::make_unique<THolder>(name));
  for (auto& h : holders) ASSERT_TRUE(h->WaitReady());
  int first = 0;
  for (auto& h : holders) {
    const int code = h->Quit();
    EXPECT_TRUE(code == kFirst || code == kLater) << code;
    first += code == kFirst;
  }
  EXPECT_EQ(first, 1);
  EXPECT_FALSE(AtomPresent(name));
}

// The same for an atom that some earlier program left with no launcher
// behind it at all, seen from within this process.
TEST(InstanceMarker, AtomWithoutLivingHolderCountsAsLeftover) {
  const std::string name = UniqueName("KsvOrphan");
  ASSERT_NE(GlobalAddAtomW(Widen(name).c_str()), 0);
  {
    TProcessHelperWindows helper(name);
    EXPECT_FALSE(helper.AlreadyRunning());
    EXPECT_TRUE(AtomPresent(name));
  }
  EXPECT_FALSE(AtomPresent(name));
}

TEST(InstanceMarker, RealMarkerName) {
  // The default name is the one other programs look for.
  EXPECT_STREQ(ksv::launcher::InstanceMarkerName, "ZdskcxuzBfmwhanqIjwymg");
}

// ---- window probe -----------------------------------------------------------

std::wstring FakeExe() { return BinDir() + L"ksv_fake_product.exe"; }

struct TFake {
  TTempDir Dir{L"probe"};
  TChild Child;
  std::wstring Info() const { return Dir.Path() + L"info.txt"; }
  bool Start(const std::wstring& Mode, const std::wstring& EnableAfterMs) {
    TScopedEnv env({{L"KSV_FAKE_MODE", Mode},
                    {L"KSV_FAKE_ENABLE_AFTER_MS", EnableAfterMs},
                    {L"KSV_FAKE_LIFETIME_MS", L"15000"},
                    {L"KSV_FAKE_INFO_FILE", Info()}});
    return Child.Start(FakeExe(), L"");
  }
};

// Whether the process shows a window that counts for the hand-over.
bool ShowsCountingWindow(TProcessHelperWindows& Helper, DWORD Pid) {
  const std::vector<std::uint32_t> ids{Pid};
  return !ksv::launcher::CountingWindows(Helper.ListWindows(ids)).empty();
}

TEST(WindowProbe, VisibleEnabledWindowIsFound) {
  TFake fake;
  ASSERT_TRUE(fake.Start(L"window", L""));
  TProcessHelperWindows helper(UniqueName("KsvProbe"));
  EXPECT_TRUE(WaitFor([&] { return ShowsCountingWindow(helper, fake.Child.Pid()); }, 15000));
}

// Hidden and disabled windows do not count, until the window becomes both
// visible and enabled.
class WindowProbeUnusable : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(WindowProbeUnusable, FalseUntilUsable) {
  TFake fake;
  ASSERT_TRUE(fake.Start(GetParam(), L"1500"));
  TProcessHelperWindows helper(UniqueName("KsvProbe"));
  ASSERT_TRUE(WaitFor([&] { return FileExists(fake.Info()); }, 15000));
  // The window exists shortly after the info file; its state changes only
  // 1.5 s after its creation.
  Sleep(300);
  const ULONGLONG until = GetTickCount64() + 900;
  while (GetTickCount64() < until) {
    ASSERT_TRUE(fake.Child.Running());
    ASSERT_FALSE(ShowsCountingWindow(helper, fake.Child.Pid()));
    Sleep(50);
  }
  EXPECT_TRUE(WaitFor([&] { return ShowsCountingWindow(helper, fake.Child.Pid()); }, 10000));
}

INSTANTIATE_TEST_SUITE_P(Modes, WindowProbeUnusable, ::testing::Values(L"hidden", L"disabled"));

// The facts the listing gives for what the launcher's rule looks at, as
// Windows reports them, and the program's full path.
TEST(WindowProbe, ListsTheFactsAndTheProgramPath) {
  TFake fake;
  ASSERT_TRUE(fake.Start(L"window", L""));
  TProcessHelperWindows helper(UniqueName("KsvProbe"));
  const std::vector<std::uint32_t> ids{fake.Child.Pid()};
  // Its window is listed from its creation, and shown a moment later.
  ksv::platform::WindowListing listing;
  ksv::platform::WindowFacts w{};
  ASSERT_TRUE(WaitFor(
      [&] {
        listing = helper.ListWindows(ids);
        for (const ksv::platform::WindowFacts& f : listing.Windows) {
          if (f.Visible) w = f;
        }
        return w.Visible;
      },
      15000));
  EXPECT_EQ(w.ProcessId, fake.Child.Pid());
  EXPECT_TRUE(w.Enabled);
  EXPECT_FALSE(w.Cloaked) << "Wine cloaks nothing";
  EXPECT_FALSE(w.Minimized);
  EXPECT_FALSE(w.LayeredAlpha.has_value());
  EXPECT_EQ(w.Bounds.Width(), 400);
  EXPECT_EQ(w.Bounds.Height(), 300);
  ASSERT_FALSE(listing.Monitors.empty());
  EXPECT_TRUE(ksv::launcher::WindowCounts(w, listing.Monitors));
  ShowWindow(reinterpret_cast<HWND>(w.Window), SW_MINIMIZE);
  listing = helper.ListWindows(ids);
  bool listed = false;
  for (const ksv::platform::WindowFacts& f : listing.Windows) {
    if (f.Window != w.Window) continue;
    listed = true;
    EXPECT_TRUE(f.Minimized);
  }
  EXPECT_TRUE(listed);

  const std::optional<std::string> path = helper.ProgramPath(fake.Child.Pid());
  ASSERT_TRUE(path.has_value());
  std::printf("[ program ] %s\n", path->c_str());
  EXPECT_TRUE(ksv::launcher::ProgramLiesIn(*path, Narrow(BinDir()))) << *path;
  EXPECT_FALSE(ksv::launcher::ProgramLiesIn(*path, Narrow(fake.Dir.Path()))) << *path;
  EXPECT_FALSE(helper.ProgramPath(0xFFFFFFF0u).has_value());
}

TEST(WindowProbe, ProcessWithoutWindowsOrEnded) {
  TProcessHelperWindows helper(UniqueName("KsvProbe"));
  // This test process owns no top-level window.
  EXPECT_FALSE(ShowsCountingWindow(helper, GetCurrentProcessId()));
  EXPECT_FALSE(ShowsCountingWindow(helper, 0xFFFFFFF0u));

  TFake fake;
  ASSERT_TRUE(fake.Start(L"window", L""));
  fake.Child.Kill();  // after whatever window it had
  EXPECT_FALSE(ShowsCountingWindow(helper, fake.Child.Pid()));

  TFake quick;
  ASSERT_TRUE(quick.Start(L"exit", L""));
  ASSERT_GE(quick.Child.Wait(15000), 0);
  EXPECT_FALSE(ShowsCountingWindow(helper, quick.Child.Pid()));
}

}  // namespace
