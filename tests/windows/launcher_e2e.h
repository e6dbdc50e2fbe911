// The real ksvloader.exe under Wine: a launcher built with the digest of the
// fake product, laid out in a temporary folder beside it. The fake product is
// steered by environment variables, which it inherits through the launcher.
// Shared by the end-to-end test programs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "launcher/processhelper.h"
#include "toolkit/win32/dib.h"
#include "win_test_util.h"

namespace ksv::wintest {

inline constexpr const char* kMarker = launcher::InstanceMarkerName;
inline const std::wstring kInstanceText = L"I'm really sorry, but it is only one instance of Kestrova allowed.";
inline const std::wstring kMissingText = L"Sorry, but the executable file was not found. Abort!";
inline const std::wstring kDigestText = L"Error: Wrong Filehash. File may be corrupted.";
inline const std::wstring kNoFormText =
    L"Form resource TSplashForm not found. For resourceless forms CreateNew constructor must be used. "
    L"See the global variable RequireDerivedFormResource.";
inline const std::wstring kNotStartedText = L"Program could not be started!\r\n\r\nYou may already have an instance of KSV started?";

struct TWindowInfo {
  HWND Handle = nullptr;
  std::wstring Class;
  std::wstring Caption;
};

struct TWindowCollector {
  DWORD Pid;
  std::vector<TWindowInfo> Found;
};

inline BOOL CALLBACK CollectWindow(HWND H, LPARAM P) {
  auto* c = reinterpret_cast<TWindowCollector*>(P);
  DWORD owner = 0;
  GetWindowThreadProcessId(H, &owner);
  if (owner == c->Pid) {
    wchar_t cls[256] = {};
    wchar_t cap[256] = {};
    GetClassNameW(H, cls, 256);
    GetWindowTextW(H, cap, 256);
    c->Found.push_back({H, cls, cap});
  }
  return TRUE;
}

inline std::vector<TWindowInfo> TopLevelWindowsOf(DWORD Pid) {
  TWindowCollector collector{Pid, {}};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&collector));
  return collector.Found;
}

// Under Wine the desktop is a process of its own that ends some time after
// the last windowed program. If this program and the first launcher both
// found it gone, they would race to start it again, and the loser waits
// seconds for it: time that would be charged to the launcher's start. So
// the desktop is brought up once before any test starts a launcher.
class DesktopFirst : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_NE(GetDesktopWindow(), nullptr); }
};
inline const auto* const kDesktopFirst = ::testing::AddGlobalTestEnvironment(new DesktopFirst);

// A launcher in its own folder with the fake product as ksv.exe.
class Launcher : public ::testing::Test {
 protected:
  void Layout(const std::wstring& Leaf, const std::string& PackageJson = R"({"version":"4.2.1","edition":"Pro","licence":"Test licence"})",
              const std::wstring& LauncherBuild = L"ksvloader_for_fake.exe") {
    Dir = std::make_unique<TTempDir>(Leaf);
    ASSERT_TRUE(CopyFileW((BinDir() + LauncherBuild).c_str(), (Dir->Path() + L"ksvloader.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((BinDir() + L"ksv_fake_product.exe").c_str(), Exe().c_str(), FALSE));
    WriteFileBytes(Dir->Path() + L"package.json", PackageJson);
  }
  std::wstring Exe() const { return Dir->Path() + L"ksv.exe"; }
  std::wstring Info() const { return Dir->Path() + L"info.txt"; }

  // The file the fake product writes once its main window shows.
  std::wstring ShowInfo() const { return Dir->Path() + L"show.txt"; }

  // Starts the launcher as a shortcut would, with Startup's settings.
  void Start(std::vector<std::pair<std::wstring, std::wstring>> Env, STARTUPINFOW Startup = {}) {
    Env.push_back({L"KSV_FAKE_INFO_FILE", Info()});
    Env.push_back({L"KSV_FAKE_SHOW_FILE", ShowInfo()});
    TScopedEnv env(std::move(Env));
    StartTick = GetTickCount64();
    Startup.cb = sizeof Startup;
    ASSERT_TRUE(Run.Start(Dir->Path() + L"ksvloader.exe", L"", Startup));
  }

  // The value of Name in the fake product's show file; -1 when absent.
  long long Shown(const std::string& Name) const {
    const std::string text = ReadFileText(ShowInfo());
    const std::size_t at = text.find(Name + "=");
    if (at == std::string::npos) return -1;
    return std::stoll(text.substr(at + Name.size() + 1));
  }

  HWND Splash(TChild& Which) {
    for (const auto& w : TopLevelWindowsOf(Which.Pid()))
      if (w.Class == L"KsvFormWindow") return w.Handle;
    return nullptr;
  }
  HWND Splash() { return Splash(Run); }

  bool WaitSplashShown(TChild& Which, DWORD TimeoutMs = 40000) {
    return WaitFor([&] { HWND s = Splash(Which); return s != nullptr && IsWindowVisible(s); }, TimeoutMs);
  }

  HWND WaitBox(TChild& Which, DWORD TimeoutMs = 40000) {
    HWND box = nullptr;
    WaitFor(
        [&] {
          for (const auto& w : TopLevelWindowsOf(Which.Pid()))
            if (w.Class == L"#32770" && w.Caption == L"Kestrova" && IsWindowVisible(w.Handle)) box = w.Handle;
          return box != nullptr;
        },
        TimeoutMs);
    return box;
  }

  static std::wstring BoxText(HWND Box) {
    wchar_t text[2048] = {};
    GetDlgItemTextW(Box, 0xFFFF, text, 2048);
    return text;
  }
  static void Press(HWND Box, int Button) { PostMessageW(Box, WM_COMMAND, static_cast<WPARAM>(Button), 0); }

  // Whether the fake product has started (its info file is there).
  bool WaitProductStarted(DWORD TimeoutMs) {
    return WaitFor([&] { return FileExists(Info()); }, TimeoutMs);
  }

  // The hand-over to a window of process Pid, with the foreground, and the
  // launcher alive while Pid runs.
  void ExpectHandOverTo(HWND Splash, DWORD Pid, const char* What) {
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(Splash); }, 10000)) << "no hand-over to " << What;
    EXPECT_EQ(WaitBox(Run, 200), nullptr) << "a message instead of the hand-over";
    EXPECT_TRUE(WaitFor([&] { return OwnerOf(GetForegroundWindow()) == Pid; }, 3000))
        << "the foreground is with process " << OwnerOf(GetForegroundWindow()) << ", not " << What << " " << Pid;
    EXPECT_TRUE(Run.Running()) << "the launcher ended while " << What << " runs";
    EXPECT_TRUE(AtomPresent(kMarker));
  }

  // The launcher's end within 2 s of Pid's, and its marker's.
  void ExpectEndWith(DWORD Pid, const char* What) {
    ASSERT_TRUE(WaitProcessEnd(Pid, 20000)) << What << " did not end";
    const ULONGLONG ended = GetTickCount64();
    ASSERT_EQ(Run.Wait(10000), 0);
    std::printf("[ measure ] %s end to launcher end: %llu ms\n", What, GetTickCount64() - ended);
    EXPECT_LT(GetTickCount64() - ended, 2000u);
    EXPECT_FALSE(AtomPresent(kMarker));
  }

  // The launcher shows Text, is answered with OK and ends.
  void ExpectMessageThenEnd(TChild& Which, const std::wstring& Text) {
    HWND box = WaitBox(Which);
    ASSERT_NE(box, nullptr) << "no message box";
    EXPECT_EQ(BoxText(box), Text);
    Press(box, IDOK);
    EXPECT_GE(Which.Wait(15000), 0) << "the launcher did not end after its message";
  }

  std::unique_ptr<TTempDir> Dir;
  TChild Run;
  ULONGLONG StartTick = 0;
};

// Reads the screen's pixels of a window's rectangle.
inline std::vector<std::uint32_t> Capture(const RECT& R) {
  const int w = R.right - R.left;
  const int h = R.bottom - R.top;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  const BITMAPINFO bmi = ksv::win32::TopDown32(w, h);
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(mem, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, w, h, screen, R.left, R.top, SRCCOPY);
  GdiFlush();
  std::copy_n(static_cast<std::uint32_t*>(bits), pixels.size(), pixels.begin());
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  for (auto& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

}  // namespace ksv::wintest
