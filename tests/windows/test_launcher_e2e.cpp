// The real ksvloader.exe under Wine: a launcher built with the digest of the
// fake product, laid out in a temporary folder beside it. The fake product is
// steered by environment variables, which it inherits through the launcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "launcher_e2e.h"

using namespace ksv::wintest;

namespace {

TEST_F(Launcher, HappyPathHandsOverAndEndsWithTheProduct) {
  Layout(L"happy");
  Start({{L"KSV_FAKE_MODE", L"window"}, {L"KSV_FAKE_DELAY_MS", L"1500"}, {L"KSV_FAKE_LIFETIME_MS", L"5000"}});
  ASSERT_TRUE(WaitSplashShown(Run));
  const ULONGLONG shown = GetTickCount64();
  std::printf("[ measure ] launcher start to splash shown: %llu ms\n", shown - StartTick);
  HWND splash = Splash();
  EXPECT_TRUE(AtomPresent(kMarker));

  // Size and place on the 1920 x 1080 screen: 45 % of the width at the
  // picture's aspect, centred in the work area of the monitor under the mouse.
  RECT r{};
  GetWindowRect(splash, &r);
  EXPECT_EQ(r.right - r.left, 864);
  EXPECT_EQ(r.bottom - r.top, 540);
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  POINT cursor{};
  GetCursorPos(&cursor);
  GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &mi);
  EXPECT_NEAR(r.left - mi.rcWork.left, mi.rcWork.right - r.right, 1);
  EXPECT_NEAR(r.top - mi.rcWork.top, mi.rcWork.bottom - r.bottom, 1);
  const LONG_PTR ex = GetWindowLongPtrW(splash, GWL_EXSTYLE);
  EXPECT_TRUE(ex & WS_EX_TOPMOST);
  EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
  EXPECT_FALSE(GetWindowLongPtrW(splash, GWL_STYLE) & WS_CAPTION);
  // Named for screen readers and task switchers.
  wchar_t title[64] = {};
  GetWindowTextW(splash, title, 64);
  EXPECT_STREQ(title, L"Kestrova");

  // The product starts 0.5 s after the splash and shows its window 1.5 s
  // later: meanwhile the splash animates. Its pixels show the picture (many
  // colours) and change between two frames.
  ASSERT_TRUE(WaitProductStarted(10000)) << "the product was not started";
  Sleep(300);
  const auto a = Capture(r);
  std::set<std::uint32_t> colours(a.begin(), a.end());
  EXPECT_GT(colours.size(), 200u) << "the splash shows a picture";
  // Frames last 50 ms: over a few captures some must differ.
  std::size_t changed = 0;
  std::vector<std::uint32_t> b;
  for (int i = 0; i < 8 && changed == 0; ++i) {
    Sleep(70);
    b = Capture(r);
    for (std::size_t k = 0; k < a.size(); ++k) changed += a[k] != b[k];
    std::printf("[ capture ] %d: %zu pixels changed\n", i, changed);
  }
  EXPECT_GT(changed, 0u) << "the animation moves";
  // Only the animation's rectangle changes: on a 1920-pixel screen it is
  // (366, 204, 498, 336) in the splash.
  const int width = r.right - r.left;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k] == b[k]) continue;
    const int x = static_cast<int>(k % static_cast<std::size_t>(width));
    const int y = static_cast<int>(k / static_cast<std::size_t>(width));
    ASSERT_TRUE(x >= 366 && x < 498 && y >= 204 && y < 336) << "pixel " << x << "," << y << " changed";
  }

  // The product's process, as its info file names it.
  const DWORD productPid = InfoPid(Info());

  // Hand-over once the product's window shows.
  ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(splash); }, 10000)) << "the splash was not hidden";
  EXPECT_TRUE(Run.Running());

  // The launcher ends shortly after the product.
  HANDLE product = OpenProcess(SYNCHRONIZE, FALSE, productPid);
  ASSERT_NE(product, nullptr);
  ASSERT_EQ(WaitForSingleObject(product, 15000), WAIT_OBJECT_0);
  const ULONGLONG productEnd = GetTickCount64();
  CloseHandle(product);
  ASSERT_EQ(Run.Wait(10000), 0);
  const ULONGLONG launcherEnd = GetTickCount64();
  std::printf("[ measure ] product end to launcher end: %llu ms\n", launcherEnd - productEnd);
  EXPECT_LT(launcherEnd - productEnd, 2000u);
  EXPECT_FALSE(AtomPresent(kMarker)) << "the marker ends with the launcher";
}

TEST_F(Launcher, FolderWithBlanksAndNonAsciiCharacters) {
  Layout(L"Kestr\u00f8va \u0416\u6f22 folder");
  Start({{L"KSV_FAKE_MODE", L"window"}, {L"KSV_FAKE_LIFETIME_MS", L"1500"}});
  ASSERT_TRUE(WaitProductStarted(40000)) << "the product was not started";
  const std::string info = ReadFileText(Info());
  EXPECT_NE(info.find("\n\"" + Narrow(Exe()) + "\"\n"), std::string::npos) << info;
  EXPECT_EQ(Run.Wait(20000), 0);
  EXPECT_FALSE(AtomPresent(kMarker));
}

TEST_F(Launcher, SecondLauncherIsRefused) {
  Layout(L"second");
  Start({{L"KSV_FAKE_MODE", L"window"}, {L"KSV_FAKE_LIFETIME_MS", L"10000"}});
  ASSERT_TRUE(WaitSplashShown(Run));

  TChild second;
  {
    TScopedEnv env({{L"KSV_FAKE_INFO_FILE", Dir->Path() + L"second.txt"}});
    ASSERT_TRUE(second.Start(Dir->Path() + L"ksvloader.exe", L""));
  }
  ExpectMessageThenEnd(second, kInstanceText);
  EXPECT_FALSE(FileExists(Dir->Path() + L"second.txt")) << "the second launcher started a product";
  EXPECT_TRUE(AtomPresent(kMarker)) << "the first launcher's marker stays";
  EXPECT_TRUE(Run.Running());
  EXPECT_EQ(Run.Wait(20000), 0);
  EXPECT_FALSE(AtomPresent(kMarker));
}

// Each breaks ksv.exe differently; nothing is started.
struct TBrokenCase {
  const char* Name;
  void (*Break)(const std::wstring& Exe);
  const std::wstring* Text;
};

void RemoveExe(const std::wstring& Exe) { DeleteFileW(Exe.c_str()); }
void DirectoryExe(const std::wstring& Exe) {
  DeleteFileW(Exe.c_str());
  CreateDirectoryW(Exe.c_str(), nullptr);
}
void ChangeOneByte(const std::wstring& Exe) {
  std::string bytes = ReadFileText(Exe);
  bytes[bytes.size() / 2] ^= 0x01;
  WriteFileBytes(Exe, bytes);
}

class LauncherBroken : public Launcher, public ::testing::WithParamInterface<TBrokenCase> {};

TEST_P(LauncherBroken, ShowsItsMessageAndStartsNothing) {
  Layout(L"broken");
  GetParam().Break(Exe());
  Start({{L"KSV_FAKE_MODE", L"window"}});
  ExpectMessageThenEnd(Run, *GetParam().Text);
  EXPECT_FALSE(FileExists(Info()));
  EXPECT_FALSE(AtomPresent(kMarker));
}

INSTANTIATE_TEST_SUITE_P(Cases, LauncherBroken,
                         ::testing::Values(TBrokenCase{"missing", RemoveExe, &kMissingText},
                                           TBrokenCase{"directory", DirectoryExe, &kMissingText},
                                           TBrokenCase{"changed_byte", ChangeOneByte, &kDigestText}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Launcher, ProductThatEndsAtOnce) {
  Layout(L"quick");
  Start({{L"KSV_FAKE_MODE", L"exit"}});
  ExpectMessageThenEnd(Run, kNotStartedText);
  EXPECT_TRUE(FileExists(Info())) << "the product was started";
  EXPECT_FALSE(AtomPresent(kMarker));
}

TEST_F(Launcher, ProductWithOnlyAHiddenWindow) {
  Layout(L"hidden");
  Start({{L"KSV_FAKE_MODE", L"hidden"}, {L"KSV_FAKE_LIFETIME_MS", L"3000"}});
  ASSERT_TRUE(WaitProductStarted(40000));
  // The splash keeps showing while the product runs without a usable window.
  Sleep(1200);
  HWND splash = Splash();
  ASSERT_NE(splash, nullptr);
  EXPECT_TRUE(IsWindowVisible(splash));
  ExpectMessageThenEnd(Run, kNotStartedText);
}

TEST_F(Launcher, BadPackageJsonOkGoesOn) {
  Layout(L"badjson_ok", "{\"version\": ");
  Start({{L"KSV_FAKE_MODE", L"window"}, {L"KSV_FAKE_LIFETIME_MS", L"1500"}});
  HWND box = WaitBox(Run);
  ASSERT_NE(box, nullptr);
  const std::wstring text = BoxText(box);
  EXPECT_NE(text.find(L"\r\n\r\nPress OK to ignore and risk data corruption.\r\nPress Cancel to kill the program."),
            std::wstring::npos)
      << Narrow(text);
  Press(box, IDOK);
  ASSERT_TRUE(WaitSplashShown(Run));
  ASSERT_TRUE(WaitProductStarted(10000)) << "the product was not started after OK";
  EXPECT_EQ(Run.Wait(20000), 0);
}

TEST_F(Launcher, BadPackageJsonCancelEnds) {
  Layout(L"badjson_cancel", "[1, 2");
  Start({{L"KSV_FAKE_MODE", L"window"}});
  HWND box = WaitBox(Run);
  ASSERT_NE(box, nullptr);
  Press(box, IDCANCEL);
  EXPECT_GE(Run.Wait(15000), 0);
  EXPECT_FALSE(FileExists(Info())) << "the product was started after Cancel";
  EXPECT_FALSE(AtomPresent(kMarker)) << "Cancel left the marker behind";
}

// A launcher whose executable lacks the form description says so, in a box
// of its own since there is no splash, and ends without starting anything.
TEST_F(Launcher, MissingFormDescriptionIsReported) {
  Layout(L"noform", R"({"version":"4.2.1"})", L"ksvloader_without_form.exe");
  Start({{L"KSV_FAKE_MODE", L"window"}});
  HWND box = WaitBox(Run);
  ASSERT_NE(box, nullptr) << "no message box";
  EXPECT_EQ(BoxText(box), kNoFormText);
  EXPECT_EQ(Splash(), nullptr);
  Press(box, IDOK);
  EXPECT_EQ(Run.Wait(15000), 1);
  EXPECT_FALSE(FileExists(Info())) << "the product was started";
  EXPECT_FALSE(AtomPresent(kMarker));
}

// Alt+F4 on the splash once the product runs: the splash goes, the launcher
// and its marker stay until the product ends.
TEST_F(Launcher, CloseAfterTheStartHidesAndWatches) {
  Layout(L"close_after_start");
  Start({{L"KSV_FAKE_MODE", L"hidden"}, {L"KSV_FAKE_LIFETIME_MS", L"5000"}});
  ASSERT_TRUE(WaitProductStarted(40000)) << "the product was not started";
  HWND splash = Splash();
  ASSERT_NE(splash, nullptr);
  PostMessageW(splash, WM_CLOSE, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(splash); }, 5000)) << "the splash stayed";
  Sleep(500);
  EXPECT_TRUE(Run.Running()) << "the launcher ended while the product runs";
  EXPECT_TRUE(AtomPresent(kMarker)) << "the marker went while the product runs";
  EXPECT_EQ(Run.Wait(20000), 0);
  EXPECT_FALSE(AtomPresent(kMarker));
}

// ksv.exe held open for writing by another program: the reason, not the
// damaged-file message.
TEST_F(Launcher, ProductHeldOpenForWritingIsAReadError) {
  Layout(L"held_for_writing");
  HANDLE writer = CreateFileW(Exe().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  Start({{L"KSV_FAKE_MODE", L"window"}});
  HWND box = WaitBox(Run);
  ASSERT_NE(box, nullptr) << "no message box";
  const std::wstring text = BoxText(box);
  const std::wstring prefix = L"Sorry, but the executable file could not be read: ";
  EXPECT_EQ(text.substr(0, prefix.size()), prefix) << Narrow(text);
  EXPECT_GT(text.size(), prefix.size() + 5) << "no reason given";
  Press(box, IDOK);
  EXPECT_GE(Run.Wait(15000), 0);
  CloseHandle(writer);
  EXPECT_FALSE(FileExists(Info())) << "the product was started";
  EXPECT_FALSE(AtomPresent(kMarker));
}

// The product first shows a visible, enabled window nobody can see (0 x 0
// pixels, outside every monitor, or layered at alpha 0) and its real one
// 2 s later: the splash stays until the real one shows.
class DecoyWindow : public Launcher, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(DecoyWindow, DoesNotEndTheSplash) {
  Layout(std::wstring(L"decoy_") + GetParam());
  Start({{L"KSV_FAKE_MODE", L"window"}, {L"KSV_FAKE_DECOY", GetParam()}, {L"KSV_FAKE_DECOY_MS", L"2000"},
         {L"KSV_FAKE_LIFETIME_MS", L"6000"}});
  ASSERT_TRUE(WaitSplashShown(Run));
  HWND splash = Splash();
  ASSERT_TRUE(WaitProductStarted(20000)) << "the product was not started";
  const ULONGLONG started = GetTickCount64();
  // Until the real window shows, the splash stays (the decoy is up from the
  // product's first moments).
  int looks = 0;
  while (!FileExists(ShowInfo()) && GetTickCount64() - started < 10000) {
    ASSERT_TRUE(IsWindowVisible(splash)) << "the splash went " << GetTickCount64() - started
                                         << " ms after the start, before the product's real window";
    ++looks;
    Sleep(50);
  }
  ASSERT_TRUE(FileExists(ShowInfo())) << "the real window never showed";
  std::printf("[ measure ] real window %llu ms after the product's start; splash seen %d times meanwhile\n",
              GetTickCount64() - started, looks);
  EXPECT_GE(GetTickCount64() - started, 1500u);
  const ULONGLONG real = GetTickCount64();
  ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(splash); }, 5000)) << "no hand-over to the real window";
  std::printf("[ measure ] real window to hand-over: %llu ms\n", GetTickCount64() - real);
  EXPECT_EQ(Run.Wait(20000), 0);
  EXPECT_FALSE(AtomPresent(kMarker));
}

INSTANTIATE_TEST_SUITE_P(Kinds, DecoyWindow, ::testing::Values(L"empty", L"offscreen", L"transparent"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& Info) {
                           return std::string(Narrow(Info.param));
                         });

// Started from a shortcut: its "Run" setting, hot key and path reach the
// product, which logs what it was given.
TEST_F(Launcher, MaximizedShortcutStartsTheProductMaximized) {
  Layout(L"shortcut_maximized");
  std::wstring title = L"C:\\users\\Public\\Desktop\\Kestrova.lnk";
  STARTUPINFOW startup{};
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_TITLEISLINKNAME | STARTF_USEHOTKEY;
  startup.wShowWindow = SW_SHOWMAXIMIZED;
  startup.lpTitle = title.data();
  startup.hStdInput = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x0641));  // Ctrl+Shift+A
  Start({{L"KSV_FAKE_MODE", L"window"}, {L"KSV_FAKE_LIFETIME_MS", L"4000"}}, startup);
  ASSERT_TRUE(WaitSplashShown(Run));
  HWND splash = Splash();
  RECT r{};
  GetWindowRect(splash, &r);
  EXPECT_EQ(r.right - r.left, 864) << "the splash itself is not maximized";
  EXPECT_TRUE(GetWindowLongPtrW(splash, GWL_EXSTYLE) & WS_EX_TOPMOST);
  ASSERT_TRUE(WaitFor([&] { return FileExists(ShowInfo()); }, 20000)) << "the product showed no window";
  std::printf("[ product ] %s", ReadFileText(ShowInfo()).c_str());
  EXPECT_EQ(Shown("nCmdShow"), SW_SHOWMAXIMIZED);
  EXPECT_EQ(Shown("zoomed"), 1);
  EXPECT_EQ(Shown("iconic"), 0);
  EXPECT_EQ(Shown("wShowWindow"), SW_SHOWMAXIMIZED);
  // The hot key's flag arrives; its value Wine 8 hands on as a handle of its
  // own (hStdInput), so the value itself is the headless tests' to check.
  EXPECT_NE(Shown("flags") & STARTF_USEHOTKEY, 0);
  EXPECT_NE(ReadFileText(ShowInfo()).find("title=" + Narrow(title) + "\n"), std::string::npos);
  ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(splash); }, 10000)) << "no hand-over";
  EXPECT_EQ(Run.Wait(20000), 0);
  EXPECT_FALSE(AtomPresent(kMarker));
}

TEST_F(Launcher, MinimizedShortcutKeepsTheSplashOutOfTheWay) {
  Layout(L"shortcut_minimized");
  STARTUPINFOW startup{};
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWMINNOACTIVE;
  Start({{L"KSV_FAKE_MODE", L"window"}, {L"KSV_FAKE_DELAY_MS", L"1000"}, {L"KSV_FAKE_LIFETIME_MS", L"4000"}}, startup);
  ASSERT_TRUE(WaitSplashShown(Run));
  HWND splash = Splash();
  EXPECT_FALSE(GetWindowLongPtrW(splash, GWL_EXSTYLE) & WS_EX_TOPMOST) << "the splash covers what the user works on";
  // Never the foreground window while it shows.
  bool active = false;
  WaitFor([&] {
    active = active || GetForegroundWindow() == splash;
    return !IsWindowVisible(splash);
  }, 20000);
  EXPECT_FALSE(active) << "the splash took the foreground";
  EXPECT_FALSE(IsWindowVisible(splash)) << "no hand-over to the minimized product";
  ASSERT_TRUE(FileExists(ShowInfo())) << "the product showed no window";
  std::printf("[ product ] %s", ReadFileText(ShowInfo()).c_str());
  EXPECT_EQ(Shown("nCmdShow"), SW_SHOWMINNOACTIVE);
  EXPECT_EQ(Shown("iconic"), 1);
  EXPECT_EQ(Shown("zoomed"), 0);
  EXPECT_EQ(Run.Wait(20000), 0);
  EXPECT_FALSE(AtomPresent(kMarker));
}

// A marker left by a launcher that died must not block the next one.
TEST_F(Launcher, LeftoverMarkerDoesNotBlock) {
  ASSERT_NE(GlobalAddAtomW(Widen(kMarker).c_str()), 0);
  Layout(L"stale");
  Start({{L"KSV_FAKE_MODE", L"window"}, {L"KSV_FAKE_LIFETIME_MS", L"1500"}});
  ASSERT_TRUE(WaitProductStarted(40000)) << "the product was not started";
  EXPECT_EQ(Run.Wait(20000), 0);
  EXPECT_FALSE(AtomPresent(kMarker)) << "the leftover was not removed";
}

// package.json held open by an editor (reading and writing, sharing read,
// write and delete) is read all the same: the splash comes without a
// message and the product starts. Held by a program that shares nothing, it
// cannot be opened, and the error dialog says so with the path.
TEST_F(Launcher, PackageJsonHeldByAnEditorIsRead) {
  Layout(L"package_held_by_editor");
  HANDLE editor = CreateFileW((Dir->Path() + L"package.json").c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(editor, INVALID_HANDLE_VALUE);
  Start({{L"KSV_FAKE_MODE", L"window"}, {L"KSV_FAKE_LIFETIME_MS", L"1500"}});
  HWND box = nullptr;
  ASSERT_TRUE(WaitFor([&] { box = WaitBox(Run, 0); return box != nullptr || WaitSplashShown(Run, 0); }, 40000));
  EXPECT_EQ(box, nullptr) << Narrow(BoxText(box));
  ASSERT_TRUE(WaitProductStarted(10000)) << "the product was not started";
  EXPECT_EQ(Run.Wait(20000), 0);
  CloseHandle(editor);
}

TEST_F(Launcher, PackageJsonHeldWithoutSharingIsReported) {
  Layout(L"package_held_exclusively");
  const std::wstring package = Dir->Path() + L"package.json";
  HANDLE holder = CreateFileW(package.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  Start({{L"KSV_FAKE_MODE", L"window"}});
  HWND box = WaitBox(Run);
  ASSERT_NE(box, nullptr) << "no message box";
  const std::wstring text = BoxText(box);
  EXPECT_EQ(text.substr(0, text.find(L"\r\n")), L"Unable to open file \"" + package + L"\".") << Narrow(text);
  Press(box, IDCANCEL);
  EXPECT_GE(Run.Wait(15000), 0);
  CloseHandle(holder);
  EXPECT_FALSE(FileExists(Info())) << "the product was started after Cancel";
}

}  // namespace
