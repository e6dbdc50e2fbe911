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

TEST(Win32ParentIdTree, FollowsTheCopyOfAStubThatEnded) {
  TTempDir dir(L"parent tree");
  const std::wstring exe = dir.Path() + L"ksv.exe";
  ASSERT_TRUE(CopyFileW((BinDir() + L"ksv_fake_product.exe").c_str(), exe.c_str(), FALSE));
  const std::wstring info = dir.Path() + L"info.txt";
  TScopedEnv env({{L"KSV_FAKE_RELAUNCH_AFTER_MS", L"300"}, {L"KSV_FAKE_LIFETIME_MS", L"2000"},
                  {L"KSV_FAKE_COPY_MODE", L"hidden"}, {L"KSV_FAKE_INFO_FILE", info}});
  TChild stub;
  ASSERT_TRUE(stub.Start(exe, L""));
  const std::unique_ptr<platform::TParentIdTree> tree = win32::ParentIdTreeOf(stub.Handle(), stub.Pid());
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->Look(), std::vector<std::uint32_t>{static_cast<std::uint32_t>(stub.Pid())});
  ASSERT_TRUE(WaitFor([&] { return FileExists(info); }, 15000)) << "the copy was not started";
  const std::string text = ReadFileText(info);
  const auto copy = static_cast<std::uint32_t>(std::stoul(text.substr(0, text.find('\n'))));
  ASSERT_EQ(stub.Wait(15000), 0) << "the stub did not end";
  // The copy runs for 2 s from its start: the tree, without the stub.
  EXPECT_EQ(tree->Look(), std::vector<std::uint32_t>{copy});
  ASSERT_TRUE(WaitFor([&] { return tree->Look().empty(); }, 15000)) << "the tree did not end with the copy";
}

}  // namespace

namespace {

// The start with administrator rights on its own thread. Wine starts the
// program without a consent prompt (it elevates silently), so what shows
// here is the thread's side: the start completes beside this thread, hands
// back a handle to watch the product by, and the tree (a stub that
// re-launches itself) is followed by parent ids.
TEST(Win32ElevatedStart, CompletesOnItsThreadAndFollowsTheTreeByParentIds) {
  TTempDir dir(L"elevated tree");
  const std::wstring exe = dir.Path() + L"ksv.exe";
  ASSERT_TRUE(CopyFileW((BinDir() + L"ksv_fake_product.exe").c_str(), exe.c_str(), FALSE));
  const std::wstring info = dir.Path() + L"info.txt";
  TScopedEnv env({{L"KSV_FAKE_RELAUNCH_AFTER_MS", L"300"}, {L"KSV_FAKE_LIFETIME_MS", L"2000"},
                  {L"KSV_FAKE_COPY_MODE", L"hidden"}, {L"KSV_FAKE_INFO_FILE", info}});
  platform::ProcessStartInfo si;
  si.Program = Narrow(exe);
  si.TrackTree = true;
  const std::unique_ptr<platform::Platform::IElevatedStart> start = win32::BeginElevated(si, nullptr);
  ASSERT_NE(start, nullptr);
  ASSERT_TRUE(WaitFor([&] { return start->Done(); }, 15000)) << "the start never finished";
  const std::unique_ptr<platform::IChildProcess> child = start->Take();
  ASSERT_NE(child, nullptr) << "no handle to watch the product by";
  EXPECT_TRUE(child->TracksTree());
  ASSERT_TRUE(WaitFor([&] { return FileExists(info); }, 15000)) << "the copy was not started";
  const std::string text = ReadFileText(info);
  const auto copy = static_cast<std::uint32_t>(std::stoul(text.substr(0, text.find('\n'))));
  ASSERT_TRUE(WaitFor([&] { return !child->Running(); }, 15000)) << "the stub did not end";
  EXPECT_EQ(child->TreeProcessIds(), std::vector<std::uint32_t>{copy});
  ASSERT_TRUE(WaitFor([&] { return child->TreeProcessIds().empty(); }, 15000));
}

// A program that cannot be started: the system's reason, once the thread
// has answered.
TEST(Win32ElevatedStart, RaisesTheSystemsReasonWhenTheStartFails) {
  TTempDir dir(L"elevated missing");
  platform::ProcessStartInfo si;
  si.Program = Narrow(dir.Path() + L"missing.exe");
  const std::unique_ptr<platform::Platform::IElevatedStart> start = win32::BeginElevated(si, nullptr);
  ASSERT_TRUE(WaitFor([&] { return start->Done(); }, 15000));
  EXPECT_THROW(start->Take(), EOSError);
}

}  // namespace
