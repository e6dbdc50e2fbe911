// Products that are more than the one process the launcher starts: the fake
// product as a stub that re-launches itself or opens Notepad, and Wine's own
// write.exe, a stub that starts WordPad and ends at once. In each case the hand-over comes with the real program's window, which gets
// the foreground, and the launcher lives exactly as long as that program,
// not as long as what it opens.
#include <gtest/gtest.h>

#include <string>

#include "launcher_e2e.h"

using namespace ksv::wintest;

namespace {

DWORD OwnerOf(HWND Window) {
  DWORD pid = 0;
  if (Window != nullptr) GetWindowThreadProcessId(Window, &pid);
  return pid;
}

bool ProcessEnded(DWORD Pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, Pid);
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

bool WaitProcessEnd(DWORD Pid, DWORD TimeoutMs) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, Pid);
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, TimeoutMs) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

DWORD InfoPid(const std::wstring& Info) {
  const std::string text = ReadFileText(Info);
  return static_cast<DWORD>(std::stoul(text.substr(0, text.find('\n'))));
}

class RelaunchingProduct : public Launcher, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(RelaunchingProduct, HandsOverToTheCopyAndEndsWithIt) {
  Layout(std::wstring(L"relaunch") + GetParam());
  Start({{L"KSV_FAKE_RELAUNCH_AFTER_MS", GetParam()}, {L"KSV_FAKE_LIFETIME_MS", L"4000"}});
  ASSERT_TRUE(WaitSplashShown(Run));
  HWND splash = Splash();
  ASSERT_TRUE(WaitFor([&] { return FileExists(Info()); }, 20000)) << "the copy was not started";
  const DWORD copy = InfoPid(Info());

  ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(splash); }, 10000)) << "no hand-over";
  EXPECT_EQ(WaitBox(Run, 200), nullptr) << "a message instead of the hand-over";
  // The copy's window is the foreground window.
  EXPECT_TRUE(WaitFor([&] { return OwnerOf(GetForegroundWindow()) == copy; }, 3000))
      << "the foreground is with process " << OwnerOf(GetForegroundWindow()) << ", not the product " << copy;
  // The stub has long ended; the launcher stays while the copy runs.
  EXPECT_TRUE(Run.Running());
  EXPECT_TRUE(AtomPresent(kMarker));

  ASSERT_TRUE(WaitProcessEnd(copy, 15000));
  const ULONGLONG copyEnd = GetTickCount64();
  ASSERT_EQ(Run.Wait(10000), 0);
  std::printf("[ measure ] copy end to launcher end: %llu ms\n", GetTickCount64() - copyEnd);
  EXPECT_LT(GetTickCount64() - copyEnd, 2000u);
  EXPECT_FALSE(AtomPresent(kMarker));
}

INSTANTIATE_TEST_SUITE_P(Delays, RelaunchingProduct, ::testing::Values(L"0", L"300"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& Info) {
                           return "After" + std::to_string(std::stoi(Info.param)) + "Ms";
                         });

// The copy never shows a window: the message comes once it has ended, not
// when the stub ends.
TEST_F(Launcher, RelaunchedCopyWithoutAWindowGivesTheMessageWhenItEnds) {
  Layout(L"relaunch_hidden");
  Start({{L"KSV_FAKE_RELAUNCH_AFTER_MS", L"0"}, {L"KSV_FAKE_COPY_MODE", L"hidden"}, {L"KSV_FAKE_LIFETIME_MS", L"3000"}});
  ASSERT_TRUE(WaitSplashShown(Run));
  ASSERT_TRUE(WaitFor([&] { return FileExists(Info()); }, 20000)) << "the copy was not started";
  const DWORD copy = InfoPid(Info());
  HWND box = WaitBox(Run, 30000);
  ASSERT_NE(box, nullptr) << "no message";
  EXPECT_TRUE(ProcessEnded(copy)) << "the message came while the copy still ran";
  EXPECT_EQ(BoxText(box), kNotStartedText);
  Press(box, IDOK);
  EXPECT_GE(Run.Wait(15000), 0);
  EXPECT_FALSE(AtomPresent(kMarker));
}

// The product opens Notepad once its window is up (at once, or a second
// later) and then ends: the launcher ends with the product, and Notepad,
// which is none of the product's own programs, runs on.
class ProductOpensNotepad : public Launcher, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(ProductOpensNotepad, TheLauncherEndsWithTheProductAndNotepadRunsOn) {
  const std::wstring notepad = BinDir() + L"wine_notepad.exe";
  ASSERT_TRUE(FileExists(notepad)) << "Wine's notepad.exe was not found when the tests were built";
  Layout(std::wstring(L"opens_notepad_") + GetParam());
  Start({{L"KSV_FAKE_MODE", L"window"}, {L"KSV_FAKE_OPEN", notepad}, {L"KSV_FAKE_OPEN_AFTER_MS", GetParam()},
         {L"KSV_FAKE_LIFETIME_MS", L"4000"}});
  ASSERT_TRUE(WaitSplashShown(Run));
  HWND splash = Splash();
  ASSERT_TRUE(WaitFor([&] { return FileExists(Info()); }, 20000)) << "the product was not started";
  const DWORD product = InfoPid(Info());
  HWND notepadWindow = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (notepadWindow = FindWindowW(L"Notepad", nullptr)) != nullptr; }, 20000))
      << "Notepad did not start";
  const DWORD notepadPid = OwnerOf(notepadWindow);
  ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(splash); }, 10000)) << "no hand-over";
  EXPECT_EQ(WaitBox(Run, 200), nullptr) << "a message instead of the hand-over";

  ASSERT_TRUE(WaitProcessEnd(product, 15000)) << "the product did not end";
  const ULONGLONG productEnd = GetTickCount64();
  EXPECT_EQ(Run.Wait(10000), 0) << "the launcher stayed while Notepad runs";
  std::printf("[ measure ] product end to launcher end, Notepad running: %llu ms\n", GetTickCount64() - productEnd);
  EXPECT_LT(GetTickCount64() - productEnd, 2000u);
  EXPECT_FALSE(AtomPresent(kMarker)) << "the marker outlived the product";
  EXPECT_FALSE(ProcessEnded(notepadPid)) << "Notepad ended with the launcher";

  HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, notepadPid);
  ASSERT_NE(h, nullptr);
  TerminateProcess(h, 0);
  WaitForSingleObject(h, 5000);
  CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(After, ProductOpensNotepad, ::testing::Values(L"0", L"1000"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& Info) {
                           return std::string(Info.param[0] == L'0' ? "AtOnce" : "ASecondLater");
                         });

// Wine's write.exe as ksv.exe, with a launcher built for its digest: it
// starts WordPad and ends.
TEST_F(Launcher, WineWriteHandsOverToWordPad) {
  const std::wstring write = BinDir() + L"wine_write.exe";
  ASSERT_TRUE(FileExists(write)) << "Wine's write.exe was not found when the tests were built";
  Layout(L"write", R"({"version":"1","edition":"E","licence":"L"})", L"ksvloader_for_write.exe");
  ASSERT_TRUE(CopyFileW(write.c_str(), Exe().c_str(), FALSE));
  Start({});
  ASSERT_TRUE(WaitSplashShown(Run));
  HWND splash = Splash();
  HWND wordpad = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (wordpad = FindWindowW(L"WORDPADTOP", nullptr)) != nullptr; }, 30000))
      << "WordPad did not start";
  const DWORD wordpadPid = OwnerOf(wordpad);
  ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(splash); }, 10000)) << "no hand-over";
  EXPECT_EQ(WaitBox(Run, 200), nullptr) << "a message instead of the hand-over";
  EXPECT_TRUE(WaitFor([&] { return OwnerOf(GetForegroundWindow()) == wordpadPid; }, 3000))
      << "the foreground is with process " << OwnerOf(GetForegroundWindow()) << ", not WordPad " << wordpadPid;
  Sleep(1000);
  EXPECT_TRUE(Run.Running()) << "the launcher ended while WordPad runs";
  EXPECT_TRUE(AtomPresent(kMarker));

  PostMessageW(wordpad, WM_CLOSE, 0, 0);
  ASSERT_TRUE(WaitProcessEnd(wordpadPid, 15000)) << "WordPad did not close";
  const ULONGLONG closed = GetTickCount64();
  ASSERT_EQ(Run.Wait(10000), 0);
  std::printf("[ measure ] WordPad end to launcher end: %llu ms\n", GetTickCount64() - closed);
  EXPECT_LT(GetTickCount64() - closed, 2000u);
  EXPECT_FALSE(AtomPresent(kMarker));
}

}  // namespace
