// The tree followed by parent ids on the system itself: a stub that starts
// a copy of itself and ends, started outside any job of ours, is followed
// through a ToolHelp snapshot to its copy, and to nothing once that ends;
// and the start with administrator rights, which no job holds.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "toolkit/win32/win32_internal.h"
#include "win_test_util.h"

using namespace ksv;
using namespace ksv::wintest;

namespace {

// The fake product as a stub that starts a window-less copy of itself 300 ms
// after its start and ends; the copy runs 5 s.
class RelaunchingStub : public ::testing::Test {
 protected:
  explicit RelaunchingStub(const wchar_t* Leaf)
      : FDir(Leaf),
        Exe(FDir.Path() + L"ksv.exe"),
        FInfo(FDir.Path() + L"info.txt"),
        FEnv({{L"KSV_FAKE_RELAUNCH_AFTER_MS", L"300"}, {L"KSV_FAKE_LIFETIME_MS", L"5000"},
              {L"KSV_FAKE_COPY_MODE", L"hidden"}, {L"KSV_FAKE_INFO_FILE", FInfo}}) {}
  void SetUp() override {
    // Wine's desktop is a process that the first program with a window
    // starts: brought up here, so that it is not the copy's child.
    ASSERT_NE(GetDesktopWindow(), nullptr);
    ASSERT_TRUE(CopyFileW((BinDir() + L"ksv_fake_product.exe").c_str(), Exe.c_str(), FALSE));
  }
  // The copy's process id, once it has started; 0 when it never did.
  std::uint32_t CopyId() const {
    if (!WaitFor([&] { return FileExists(FInfo); }, 15000)) return 0;
    return InfoPid(FInfo);
  }

  TTempDir FDir;
  const std::wstring Exe;
  const std::wstring FInfo;
  TScopedEnv FEnv;
};

class Win32ParentIdTree : public RelaunchingStub {
 protected:
  Win32ParentIdTree() : RelaunchingStub(L"parent tree") {}
};

TEST_F(Win32ParentIdTree, FollowsTheCopyOfAStubThatEnded) {
  TChild stub;
  ASSERT_TRUE(stub.Start(Exe, L""));
  const std::unique_ptr<platform::TParentIdTree> tree = win32::ParentIdTreeOf(stub.Handle(), stub.Pid());
  ASSERT_NE(tree, nullptr);
  // The stub first (its copy may have come already on a slow machine).
  const std::vector<std::uint32_t> first = tree->Look();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), static_cast<std::uint32_t>(stub.Pid()));
  const std::uint32_t copy = CopyId();
  ASSERT_NE(copy, 0u) << "the copy was not started";
  ASSERT_EQ(stub.Wait(15000), 0) << "the stub did not end";
  // The copy runs for 5 s from its start: the tree, without the stub.
  EXPECT_EQ(tree->Look(), std::vector<std::uint32_t>{copy});
  ASSERT_TRUE(WaitFor([&] { return tree->Look().empty(); }, 15000)) << "the tree did not end with the copy";
}

class Win32ElevatedStart : public RelaunchingStub {
 protected:
  Win32ElevatedStart() : RelaunchingStub(L"elevated tree") {}
};

// The start with administrator rights on its own thread. Wine starts the
// program without a consent prompt (it elevates silently), so what shows
// here is the thread's side: the start completes beside this thread, hands
// back a handle to watch the product by, and the tree (a stub that
// re-launches itself) is followed by parent ids.
TEST_F(Win32ElevatedStart, CompletesOnItsThreadAndFollowsTheTreeByParentIds) {
  platform::ProcessStartInfo si;
  si.Program = Narrow(Exe);
  si.TrackTree = true;
  const std::unique_ptr<platform::Platform::IElevatedStart> start = win32::BeginElevated(si, nullptr);
  ASSERT_NE(start, nullptr);
  ASSERT_TRUE(WaitFor([&] { return start->Done(); }, 15000)) << "the start never finished";
  const std::unique_ptr<platform::IChildProcess> child = start->Take();
  ASSERT_NE(child, nullptr) << "no handle to watch the product by";
  EXPECT_TRUE(child->TracksTree());
  const std::uint32_t copy = CopyId();
  ASSERT_NE(copy, 0u) << "the copy was not started";
  ASSERT_TRUE(WaitFor([&] { return !child->Running(); }, 15000)) << "the stub did not end";
  EXPECT_EQ(child->TreeProcessIds(), std::vector<std::uint32_t>{copy});
  ASSERT_TRUE(WaitFor([&] { return child->TreeProcessIds().empty(); }, 15000));
}

// A program that cannot be started: the system's reason, once the thread
// has answered.
TEST_F(Win32ElevatedStart, RaisesTheSystemsReasonWhenTheStartFails) {
  platform::ProcessStartInfo si;
  si.Program = Narrow(Exe + L".missing.exe");
  const std::unique_ptr<platform::Platform::IElevatedStart> start = win32::BeginElevated(si, nullptr);
  ASSERT_TRUE(WaitFor([&] { return start->Done(); }, 15000));
  EXPECT_THROW(start->Take(), EOSError);
}

}  // namespace
