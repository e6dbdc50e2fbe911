// Products that are more than the one process the launcher starts, and real
// programs nobody here wrote: the fake product as a stub that re-launches
// itself or opens Notepad, Wine's own write.exe (a stub that starts WordPad
// and ends at once) and notepad.exe, an installer built with makensis and
// its uninstaller (which re-launches itself from the temporary folder). In
// each case the hand-over comes with the real program's window, which gets
// the foreground, and the launcher lives exactly as long as that program,
// not as long as what it opens.
#include <gtest/gtest.h>

#include <string>

#include "launcher_e2e.h"
#include "toolkit/digest/sha1.h"

using namespace ksv::wintest;

namespace {

class RelaunchingProduct : public Launcher, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(RelaunchingProduct, HandsOverToTheCopyAndEndsWithIt) {
  Layout(std::wstring(L"relaunch") + GetParam());
  Start({{L"KSV_FAKE_RELAUNCH_AFTER_MS", GetParam()}, {L"KSV_FAKE_LIFETIME_MS", L"4000"}});
  ASSERT_TRUE(WaitSplashShown(Run));
  HWND splash = Splash();
  ASSERT_TRUE(WaitProductStarted(20000)) << "the copy was not started";
  const DWORD copy = InfoPid(Info());
  // The copy's window gets the foreground; the stub has long ended, and the
  // launcher stays while the copy runs.
  ExpectHandOverTo(splash, copy, "the copy");
  ExpectEndWith(copy, "the copy");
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
  ASSERT_TRUE(WaitProductStarted(20000)) << "the copy was not started";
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
  ASSERT_TRUE(WaitProductStarted(20000)) << "the product was not started";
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

// ---- real programs nobody here wrote -----------------------------------------------

BOOL CALLBACK FindVisibleDialog(HWND W, LPARAM P) {
  wchar_t cls[64] = {};
  GetClassNameW(W, cls, 64);
  if (std::wstring(cls) != L"#32770" || !IsWindowVisible(W)) return TRUE;
  *reinterpret_cast<HWND*>(P) = W;
  return FALSE;
}

std::string Sha1Of(const std::string& Bytes) {
  const ksv::digest::Sha1Digest d = ksv::digest::Sha1::Of(Bytes);
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

// Launchers for programs built or found while the tests run: the fake
// product's launcher with the program's SHA-1 in place of the fake's (the
// 20 bytes appear once in it), beside a copy of the program as ksv.exe.
class RealProgram : public Launcher {
 protected:
  void LayoutFor(const std::wstring& Leaf, const std::wstring& Program) {
    Layout(Leaf, R"({"version":"1","edition":"E","licence":"L"})");
    std::string launcher = ReadFileText(Dir->Path() + L"ksvloader.exe");
    const std::string fake = Sha1Of(ReadFileText(BinDir() + L"ksv_fake_product.exe"));
    const std::size_t at = launcher.find(fake);
    ASSERT_NE(at, std::string::npos) << "the fake's digest is not in its launcher";
    ASSERT_EQ(launcher.find(fake, at + 1), std::string::npos) << "the fake's digest is in its launcher twice";
    launcher.replace(at, fake.size(), Sha1Of(ReadFileText(Program)));
    WriteFileBytes(Dir->Path() + L"ksvloader.exe", launcher);
    ASSERT_TRUE(CopyFileW(Program.c_str(), Exe().c_str(), FALSE));
  }

  // The first visible dialog (class #32770) of another process than the
  // launcher's, and its process.
  HWND WaitDialog(DWORD TimeoutMs, DWORD& Pid) {
    HWND found = nullptr;
    WaitFor([&] {
      found = nullptr;
      EnumWindows(FindVisibleDialog, reinterpret_cast<LPARAM>(&found));
      return found != nullptr && OwnerOf(found) != Run.Pid();
    }, TimeoutMs);
    Pid = OwnerOf(found);
    return found;
  }

  // Starts the launcher, waits for a window of the class Class in another
  // process, and expects the hand-over to it; closes it after a second and
  // expects the launcher to end with its process.
  void ExpectHandOverToWindowOfClass(const wchar_t* Class, const char* What) {
    Start({});
    ASSERT_TRUE(WaitSplashShown(Run));
    HWND splash = Splash();
    HWND window = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (window = FindWindowW(Class, nullptr)) != nullptr && OwnerOf(window) != Run.Pid(); },
                        30000))
        << What << " did not start";
    const DWORD pid = OwnerOf(window);
    ExpectHandOverTo(splash, pid, What);
    Sleep(1000);
    EXPECT_TRUE(Run.Running()) << "the launcher ended while " << What << " runs";
    PostMessageW(window, WM_CLOSE, 0, 0);
    ExpectEndWith(pid, What);
  }
};

std::wstring Installer() { return BinDir() + L"nsis_installer.exe"; }

TEST_F(RealProgram, NsisInstaller) {
  ASSERT_TRUE(FileExists(Installer())) << "makensis did not build the test installer";
  LayoutFor(L"nsis_installer", Installer());
  Start({});
  ASSERT_TRUE(WaitSplashShown(Run));
  HWND splash = Splash();
  DWORD installer = 0;
  ASSERT_NE(WaitDialog(30000, installer), nullptr) << "the installer showed no dialog";
  ExpectHandOverTo(splash, installer, "the installer");
  ExpectEndWith(installer, "the installer");
  EXPECT_TRUE(FileExists(Dir->Path() + L"installed\\Uninstall.exe")) << "the installer did not run through";
}

// The uninstaller copies itself to the temporary folder, starts the copy
// and ends: the copy's window is the hand-over, and the launcher lives as
// long as the copy.
TEST_F(RealProgram, NsisUninstallerThatRelaunchesItselfFromTheTemporaryFolder) {
  ASSERT_TRUE(FileExists(Installer())) << "makensis did not build the test installer";
  TTempDir made(L"nsis_made");
  TChild install;
  ASSERT_TRUE(install.Start(Installer(), L"/S /D=" + made.Path() + L"installed"));
  ASSERT_EQ(install.Wait(30000), 0) << "the silent install failed";
  const std::wstring uninstaller = made.Path() + L"installed\\Uninstall.exe";
  ASSERT_TRUE(FileExists(uninstaller));
  LayoutFor(L"nsis_uninstaller", uninstaller);
  Start({});
  ASSERT_TRUE(WaitSplashShown(Run));
  HWND splash = Splash();
  DWORD copy = 0;
  ASSERT_NE(WaitDialog(30000, copy), nullptr) << "the uninstaller showed no dialog";
  // Not the program the launcher started: that one has ended.
  wchar_t image[MAX_PATH * 2] = {};
  DWORD size = MAX_PATH * 2;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, copy);
  ASSERT_NE(process, nullptr);
  QueryFullProcessImageNameW(process, 0, image, &size);
  CloseHandle(process);
  std::printf("[ program ] the uninstaller's window is shown by %s\n", Narrow(image).c_str());
  EXPECT_EQ(std::wstring(image).find(Dir->Path()), std::wstring::npos) << "the copy runs from the launcher's folder";
  ExpectHandOverTo(splash, copy, "the uninstaller's copy");
  ExpectEndWith(copy, "the uninstaller's copy");
}

TEST_F(RealProgram, WineNotepad) {
  const std::wstring notepad = BinDir() + L"wine_notepad.exe";
  ASSERT_TRUE(FileExists(notepad)) << "Wine's notepad.exe was not found when the tests were built";
  LayoutFor(L"notepad", notepad);
  ExpectHandOverToWindowOfClass(L"Notepad", "Notepad");
}

// Wine's write.exe as ksv.exe, with a launcher built for its digest: it
// starts WordPad and ends.
TEST_F(RealProgram, WineWriteHandsOverToWordPad) {
  const std::wstring write = BinDir() + L"wine_write.exe";
  ASSERT_TRUE(FileExists(write)) << "Wine's write.exe was not found when the tests were built";
  Layout(L"write", R"({"version":"1","edition":"E","licence":"L"})", L"ksvloader_for_write.exe");
  ASSERT_TRUE(CopyFileW(write.c_str(), Exe().c_str(), FALSE));
  ExpectHandOverToWindowOfClass(L"WORDPADTOP", "WordPad");
}

}  // namespace
