// The real launcher started as a script or a game client starts it, with
// handles it lets the launcher inherit: none of them reaches the product, so
// the parent's wait for its pipes ends with the launcher, not the product.
#include <string>

#include "launcher_e2e.h"
#include "toolkit/win32/win32_handles.h"

namespace ksv::wintest {
namespace {

// Starts Program letting it inherit every inheritable handle of this process.
win32::ScopedHandle StartInheriting(const std::wstring& Program) {
  std::wstring commandLine = L"\"" + Program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &pi))
    return {};
  CloseHandle(pi.hThread);
  return win32::ScopedHandle(pi.hProcess);
}

class InheritedHandles : public Launcher {};

TEST_F(InheritedHandles, AHandleTheLaunchersParentPassedOnIsNotValidInTheProduct) {
  Layout(L"handles");
  const std::wstring passedOn = Dir->Path() + L"passed on.txt";
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const win32::ScopedHandle file(CreateFileW(passedOn.c_str(), GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file.Valid());
  const std::wstring probe = Dir->Path() + L"handle.txt";
  TScopedEnv env({{L"KSV_FAKE_HANDLE", std::to_wstring(reinterpret_cast<std::uintptr_t>(file.Get()))},
                  {L"KSV_FAKE_HANDLE_FILE", probe},
                  {L"KSV_FAKE_LIFETIME_MS", L"1500"}});

  // The probe itself: the product started directly, inheriting, finds the file.
  {
    const win32::ScopedHandle product = StartInheriting(Exe());
    ASSERT_TRUE(product.Valid());
    ASSERT_EQ(WaitForSingleObject(product.Get(), 15000), WAIT_OBJECT_0);
    EXPECT_NE(ReadFileText(probe).find("passed on.txt"), std::string::npos) << ReadFileText(probe);
    ASSERT_TRUE(DeleteFileW(probe.c_str()));
  }

  // Through the launcher, which inherited it: the product has nothing of it.
  const win32::ScopedHandle launcher = StartInheriting(Dir->Path() + L"ksvloader.exe");
  ASSERT_TRUE(launcher.Valid());
  ASSERT_TRUE(WaitFor([&] { return FileExists(probe); }, 40000)) << "the product was not started";
  EXPECT_EQ(ReadFileText(probe), "none");
  EXPECT_EQ(WaitForSingleObject(launcher.Get(), 40000), WAIT_OBJECT_0) << "the launcher did not end with the product";
}

}  // namespace
}  // namespace ksv::wintest
