// The real launcher with a product that speaks to its splash through
// include/ksvsplash.h: the splash test client as ksv.exe, steered by
// KSV_SPLASH_CLIENT_SCRIPT.
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>

#include "launcher_e2e.h"

namespace ksv::wintest {
namespace {

// The default places on the 864 x 540 splash of a 1920 x 1080 screen at 96
// DPI: the status line and the bar, in window pixels.
constexpr RECT kStatus{226, 346, 638, 364};
constexpr RECT kBar{366, 368, 498, 371};
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kTrack = 0x5C6A7A;  // 0xRRGGBB

class SplashChannelLauncher : public Launcher {
 protected:
  void LayoutClient(const std::wstring& Leaf) {
    Layout(Leaf, R"({"version":"4.2.1","edition":"Pro","licence":"Test licence"})",
           L"ksvloader_for_splash_client.exe");
    ASSERT_TRUE(CopyFileW((BinDir() + L"ksv_splash_client.exe").c_str(), Exe().c_str(), FALSE));
  }
  // The splash's pixels as the screen shows them, row by row.
  std::vector<std::uint32_t> Shot(HWND Splash, RECT* Rect) {
    GetWindowRect(Splash, Rect);
    return Capture(*Rect);
  }
  static std::uint32_t At(const std::vector<std::uint32_t>& Pixels, const RECT& R, int X, int Y) {
    return Pixels[static_cast<std::size_t>(Y) * static_cast<std::size_t>(R.right - R.left) + static_cast<std::size_t>(X)];
  }
  // Pixels of the status line bright enough to be its white text.
  static int Whitish(const std::vector<std::uint32_t>& Pixels, const RECT& R) {
    int n = 0;
    for (int y = kStatus.top; y < kStatus.bottom; ++y)
      for (int x = kStatus.left; x < kStatus.right; ++x) {
        const std::uint32_t p = At(Pixels, R, x, y);
        if ((p & 0xFF) > 0xE0 && ((p >> 8) & 0xFF) > 0xE0 && ((p >> 16) & 0xFF) > 0xE0) ++n;
      }
    return n;
  }
  // Saves a shot where KSV_SPLASH_SHOT names a file (a 32-bit BMP), to be
  // looked at.
  static void Save(const std::vector<std::uint32_t>& Pixels, const RECT& R) {
    wchar_t path[MAX_PATH];
    if (GetEnvironmentVariableW(L"KSV_SPLASH_SHOT", path, MAX_PATH) == 0) return;
    const int w = R.right - R.left, h = R.bottom - R.top;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = w;
    info.biHeight = -h;
    info.biPlanes = 1;
    info.biBitCount = 32;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(Pixels.size() * 4);
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
    bytes.append(reinterpret_cast<const char*>(Pixels.data()), Pixels.size() * 4);
    WriteFileBytes(path, bytes);
  }
};

TEST_F(SplashChannelLauncher, TheProductSaysStatusProgressAndReady) {
  LayoutClient(L"splash_speaks");
  Start({{L"KSV_SPLASH_CLIENT_SCRIPT",
          L"sleep:700;status:L\u00e4dt Module \u2026;progress:40;sleep:2500;ready;sleep:2500"}});
  ASSERT_TRUE(WaitSplashShown(Run));
  HWND splash = Splash();
  RECT r{};
  const std::vector<std::uint32_t> before = Shot(splash, &r);
  ASSERT_EQ(r.right - r.left, 864);
  // Nothing of either before the first message.
  EXPECT_NE(At(before, r, kBar.left, kBar.top), kWhite);
  EXPECT_NE(At(before, r, kBar.right - 1, kBar.top), kTrack);
  // The product starts 500 ms after the splash and speaks 700 ms later.
  std::vector<std::uint32_t> after;
  EXPECT_TRUE(WaitFor(
      [&] {
        after = Shot(splash, &r);
        return At(after, r, kBar.left, kBar.top) == kWhite;
      },
      10000))
      << "the bar never showed";
  Sleep(100);  // the text and the bar come in the same pass; this settles the shot
  after = Shot(splash, &r);
  Save(after, r);
  // 40 % of 132 pixels is 52.8: 53 filled, the rest track.
  EXPECT_EQ(At(after, r, kBar.left + 52, kBar.top), kWhite);
  EXPECT_EQ(At(after, r, kBar.left + 53, kBar.bottom - 1), kTrack);
  EXPECT_EQ(At(after, r, kBar.right - 1, kBar.top), kTrack);
  EXPECT_GT(Whitish(after, r), Whitish(before, r) + 20) << "no status text";
  EXPECT_TRUE(IsWindowVisible(splash));
  // "ready" before any window: the splash goes, the launcher watches.
  const ULONGLONG spoke = GetTickCount64();
  EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(splash); }, 10000)) << "ready did not hand over";
  std::printf("[ measure ] status to hand-over by ready: %llu ms (ready sent 2500 ms after the status)\n",
              GetTickCount64() - spoke);
  EXPECT_TRUE(Run.Running());
  EXPECT_TRUE(AtomPresent(kMarker));
  EXPECT_EQ(Run.Wait(20000), 0);  // ends with the product, without a message
  EXPECT_FALSE(AtomPresent(kMarker));
}

TEST_F(SplashChannelLauncher, AProcessOutsideTheTreeIsRefused) {
  LayoutClient(L"splash_stranger");
  const std::wstring file = Dir->Path() + L"pipe.txt";
  Start({{L"KSV_SPLASH_CLIENT_SCRIPT", L"variable:" + file + L";sleep:4000;ready;sleep:2000"}});
  ASSERT_TRUE(WaitSplashShown(Run));
  HWND splash = Splash();
  std::string name;
  ASSERT_TRUE(WaitFor([&] { return FileExists(file) && !(name = ReadFileText(file)).empty(); }, 10000));
  const std::wstring pipeName(reinterpret_cast<const wchar_t*>(name.data()), name.size() / 2);
  ASSERT_EQ(pipeName.rfind(L"\\\\.\\pipe\\ksvsplash-", 0), 0u) << Narrow(pipeName);
  // This test is no process of the product's tree.
  HANDLE pipe = CreateFileW(pipeName.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD written = 0;
  WriteFile(pipe, "ready\n", 6, &written, nullptr);
  // The splash disconnects it, and does not hand over.
  EXPECT_TRUE(WaitFor([&] { return !WriteFile(pipe, "ready\n", 6, &written, nullptr); }, 5000))
      << "the stranger was not disconnected";
  CloseHandle(pipe);
  Sleep(500);
  EXPECT_TRUE(IsWindowVisible(splash)) << "a process outside the tree made the splash hand over";
  // The product's own "ready" does.
  EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(splash); }, 15000));
  EXPECT_EQ(Run.Wait(20000), 0);
}

TEST_F(SplashChannelLauncher, AFloodingClientIsCutOffWhileTheSplashAnswers) {
  LayoutClient(L"splash_flood");
  // The flood goes on only if it is cut off: the product then says a status
  // and "ready" on a connection of its own.
  Start({{L"KSV_SPLASH_CLIENT_SCRIPT", L"flood:20000;sleep:300;status:after the flood;sleep:1500;ready;sleep:2000"}});
  ASSERT_TRUE(WaitSplashShown(Run));
  HWND splash = Splash();
  int answered = 0, asked = 0;
  const ULONGLONG end = GetTickCount64() + 3000;
  while (GetTickCount64() < end) {
    DWORD_PTR result = 0;
    ++asked;
    if (SendMessageTimeoutW(splash, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 500, &result) != 0) ++answered;
    Sleep(50);
  }
  EXPECT_EQ(answered, asked) << "the splash stopped answering";
  EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(splash); }, 15000))
      << "no hand-over: the flood was not cut off, or the product was not heard after it";
  // A could-not-start message would hold the launcher until answered.
  EXPECT_EQ(Run.Wait(20000), 0);
}

// The splash fades out at the hand-over: layered only from then on, and a
// probe sees the opacity go down in steps before it hides.
TEST_F(SplashChannelLauncher, TheSplashFadesOutAtTheHandOver) {
  LayoutClient(L"splash_fade");
  Start({{L"KSV_SPLASH_CLIENT_SCRIPT", L"sleep:1500;ready;sleep:2500"}});
  ASSERT_TRUE(WaitSplashShown(Run));
  HWND splash = Splash();
  EXPECT_FALSE(GetWindowLongPtrW(splash, GWL_EXSTYLE) & WS_EX_LAYERED) << "layered before the fade";
  std::set<int> alphas;
  bool layeredWhileShown = false;
  const ULONGLONG end = GetTickCount64() + 15000;
  while (IsWindowVisible(splash) && GetTickCount64() < end) {
    if (GetWindowLongPtrW(splash, GWL_EXSTYLE) & WS_EX_LAYERED) {
      layeredWhileShown = true;
      BYTE alpha = 255;
      DWORD flags = 0;
      if (GetLayeredWindowAttributes(splash, nullptr, &alpha, &flags) && (flags & LWA_ALPHA)) alphas.insert(alpha);
    }
    Sleep(2);
  }
  EXPECT_FALSE(IsWindowVisible(splash));
  EXPECT_TRUE(layeredWhileShown);
  std::string seen;
  for (const int a : alphas) seen += std::to_string(a) + " ";
  std::printf("[ measure ] fade opacities seen: %s\n", seen.c_str());
  EXPECT_GE(alphas.size(), 3u) << seen;
  EXPECT_EQ(Run.Wait(20000), 0);
}

}  // namespace
}  // namespace ksv::wintest
