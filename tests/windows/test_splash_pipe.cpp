// The splash channel against the real system (a named pipe under Wine), with
// the client header in a separate program, as a product uses it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "launcher/splash_messages.h"
#include "toolkit/win32/win32_platform.h"
#include "win_test_util.h"
#include "../unit/launcher/splash_message_print.h"

using namespace ksv;
using namespace ksv::wintest;
using launcher::TSplashMessage;
using launcher::TSplashMessageReader;
using platform::Platform;
using TKind = TSplashMessage::TKind;

namespace {

std::wstring ClientExe() { return BinDir() + L"ksv_splash_client.exe"; }

std::wstring Variable() {
  wchar_t buffer[256];
  const DWORD n = GetEnvironmentVariableW(L"KSV_SPLASH_PIPE", buffer, 256);
  return n == 0 || n >= 256 ? std::wstring() : std::wstring(buffer, n);
}

// A channel as the splash keeps it: each client's lines read by its own
// reader; a client that must be cut off is.
class SplashPipe : public ::testing::Test {
 protected:
  // What the channel tells the test, kept in the fixture's records.
  class TEvents final : public Platform::ISplashChannelEvents {
   public:
    explicit TEvents(SplashPipe& Test) : T(Test) {}
    bool Admits(std::uint32_t ProcessId) override {
      T.Asked.push_back(ProcessId);
      return T.Admitted.count(ProcessId) != 0;
    }
    bool Received(std::uint64_t Client, std::span<const std::uint8_t> Bytes) override {
      std::vector<TSplashMessage> messages;
      const bool keep = T.Readers[Client].Feed(Bytes, static_cast<double>(GetTickCount64()), messages);
      for (TSplashMessage& m : messages) T.Heard[Client].push_back(std::move(m));
      if (!keep) T.Cut.insert(Client);
      return keep;
    }
    void Left(std::uint64_t Client) override { T.Left.insert(Client); }

   private:
    SplashPipe& T;
  };

  void SetUp() override { Channel = P->OpenSplashChannel(Events); }

  // Polls as the splash's timer does until Condition holds.
  bool PollUntil(const std::function<bool()>& Condition, DWORD TimeoutMs = 20000) {
    return WaitFor(
        [&] {
          ++Polls;
          Channel->Poll();
          return Condition();
        },
        TimeoutMs);
  }

  // Every message heard, whatever the client.
  std::vector<TSplashMessage> All() const {
    std::vector<TSplashMessage> all;
    for (const auto& [client, messages] : Heard) all.insert(all.end(), messages.begin(), messages.end());
    return all;
  }
  bool HeardReady() const {
    for (const TSplashMessage& m : All())
      if (m.Kind == TKind::Ready) return true;
    return false;
  }

  std::unique_ptr<Platform> P = win32::NewPlatform();
  TEvents Events{*this};
  std::unique_ptr<Platform::ISplashChannel> Channel;
  std::set<std::uint32_t> Admitted;
  std::vector<std::uint32_t> Asked;
  std::map<std::uint64_t, TSplashMessageReader> Readers;
  std::map<std::uint64_t, std::vector<TSplashMessage>> Heard;
  std::set<std::uint64_t> Cut, Left;
  int Polls = 0;
};

TEST_F(SplashPipe, NameIsUnguessableHeldAndInTheEnvironment) {
  const std::string name = Channel->Name();
  const std::string prefix = "\\\\.\\pipe\\ksvsplash-";
  ASSERT_EQ(name.size(), prefix.size() + 32);
  EXPECT_EQ(name.substr(0, prefix.size()), prefix);
  for (const char c : name.substr(prefix.size())) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << name;
  EXPECT_EQ(Variable(), Widen(name));
  // Nobody else can make the pipe's first instance, nor one more instance.
  HANDLE other = CreateNamedPipeW(Widen(name).c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                  PIPE_TYPE_BYTE, 1, 0, 4096, 0, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  other = CreateNamedPipeW(Widen(name).c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 0,
                           4096, 0, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);

  // Another channel, another name; closing one takes the variable away.
  Channel.reset();
  EXPECT_EQ(Variable(), L"");
  SetUp();
  EXPECT_NE(Channel->Name(), name);
}

TEST_F(SplashPipe, AClientInTheTreeIsHeard) {
  TChild client;
  ASSERT_TRUE(client.Start(ClientExe(),
                           L"script \"status:L\u00e4dt Module\u2026\" progress:40 progress:40 \"cpp-status:aus C++\" "
                           L"progress:-1 progress:100 ready"));
  Admitted.insert(client.Pid());
  ASSERT_TRUE(PollUntil([&] { return HeardReady() && All().size() >= 6; }));
  EXPECT_EQ(client.Wait(10000), 0);
  PollUntil([&] { return Left.size() == Heard.size(); }, 2000);
  EXPECT_EQ(Asked, (std::vector<std::uint32_t>{client.Pid(), client.Pid()}));  // C and C++ connect on their own
  ASSERT_EQ(Heard.size(), 2u);
  // The C calls on one connection, in order; the repeated progress is not sent again.
  const std::vector<TSplashMessage> c = Heard.begin()->second.size() > 1 ? Heard.begin()->second : Heard.rbegin()->second;
  const std::vector<TSplashMessage> cpp = Heard.begin()->second.size() > 1 ? Heard.rbegin()->second : Heard.begin()->second;
  EXPECT_EQ(c, (std::vector<TSplashMessage>{{TKind::Status, "L\xC3\xA4" "dt Module\xE2\x80\xA6", 0},
                                            {TKind::Progress, {}, 40},
                                            {TKind::ProgressOff, {}, 0},
                                            {TKind::Progress, {}, 100},
                                            {TKind::Ready, {}, 0}}));
  EXPECT_EQ(cpp, (std::vector<TSplashMessage>{{TKind::Status, "aus C++", 0}}));
  EXPECT_TRUE(Cut.empty());
  EXPECT_EQ(Left.size(), 2u);  // both left when the program ended
}

TEST_F(SplashPipe, AProcessOutsideTheSetIsRefused) {
  TChild intruder;
  ASSERT_TRUE(intruder.Start(ClientExe(), L"script status:intruder progress:50 ready"));
  // Someone else: this test itself, which never connects. A made-up id
  // could be given by the system to one of the strangers below.
  Admitted.insert(GetCurrentProcessId());
  ASSERT_TRUE(PollUntil([&] { return !Asked.empty() && !intruder.Running(); }));
  EXPECT_EQ(intruder.Wait(10000), 0);  // its calls returned, harmlessly
  for (int i = 0; i < 5; ++i) Channel->Poll();
  EXPECT_EQ(Asked.front(), intruder.Pid());
  EXPECT_TRUE(Heard.empty());
  EXPECT_TRUE(Left.empty());

  // More strangers at once than the pipe has instances: all refused, and
  // the channel still hears the product afterwards.
  std::vector<TChild> strangers(12);
  for (TChild& stranger : strangers) ASSERT_TRUE(stranger.Start(ClientExe(), L"script status:intruder ready"));
  ASSERT_TRUE(PollUntil([&] {
    return std::none_of(strangers.begin(), strangers.end(), [](const TChild& C) { return C.Running(); });
  }));
  for (int i = 0; i < 5; ++i) Channel->Poll();
  EXPECT_TRUE(Heard.empty());
  EXPECT_GT(Asked.size(), 8u);  // more than the instances: refusals free them again
  TChild product;
  ASSERT_TRUE(product.Start(ClientExe(), L"script ready"));
  Admitted.insert(product.Pid());
  EXPECT_TRUE(PollUntil([&] { return HeardReady(); }));
}

TEST_F(SplashPipe, AFloodingClientIsCutOffWhileOthersAreHeard) {
  TChild flood, product;
  ASSERT_TRUE(flood.Start(ClientExe(), L"flood 5000"));
  Admitted.insert(flood.Pid());
  ASSERT_TRUE(product.Start(ClientExe(), L"script sleep:300 \"status:still here\" progress:7 ready"));
  Admitted.insert(product.Pid());
  ASSERT_TRUE(PollUntil([&] { return !Cut.empty() && HeardReady() && !flood.Running(); }));
  EXPECT_EQ(flood.Wait(10000), 0) << "the flooding client was not cut off";
  ASSERT_EQ(Cut.size(), 1u);
  const std::uint64_t flooder = *Cut.begin();
  EXPECT_EQ(Heard[flooder].size(), static_cast<std::size_t>(launcher::SplashLinesPerSecond));
  EXPECT_EQ(Left.count(flooder), 1u);
  // The product was heard meanwhile, all of it.
  std::vector<TSplashMessage> others;
  for (const auto& [client, messages] : Heard)
    if (client != flooder) others.insert(others.end(), messages.begin(), messages.end());
  EXPECT_EQ(others, (std::vector<TSplashMessage>{
                        {TKind::Status, "still here", 0}, {TKind::Progress, {}, 7}, {TKind::Ready, {}, 0}}));
}

// The header keeps a busy product under the limit instead of being cut off.
TEST_F(SplashPipe, TheHeaderKeepsABusyProductHeard) {
  std::wstring steps = L"script";
  for (int i = 1; i <= 90; ++i) steps += L" progress:" + std::to_wstring(i);
  steps += L" ready";
  TChild client;
  ASSERT_TRUE(client.Start(ClientExe(), steps));
  Admitted.insert(client.Pid());
  ASSERT_TRUE(PollUntil([&] { return HeardReady(); }));
  EXPECT_EQ(client.Wait(10000), 0);
  EXPECT_TRUE(Cut.empty());
  const std::vector<TSplashMessage> all = All();
  EXPECT_EQ(all.size(), 41u);  // 40 progress lines in the second, then ready
  EXPECT_EQ(all.front(), (TSplashMessage{TKind::Progress, {}, 1}));
}

// Without the launcher every call is a harmless no-op that returns: no
// variable, a launcher that has gone, a variable that names a file.
TEST_F(SplashPipe, WithoutTheLauncherTheCallsDoNothing) {
  const std::wstring name = Variable();
  Channel.reset();
  const std::wstring steps = L"script status:x progress:5 ready status:y";
  TTempDir dir(Widen(UniqueName("splash_file")));
  const std::wstring file = dir.Path() + L"victim.txt";
  WriteFileBytes(file, "keep me");
  // The variable unset, then naming the gone launcher's pipe, then the file.
  for (const std::wstring& variable : {std::wstring(), name, file}) {
    std::vector<std::pair<std::wstring, std::wstring>> vars;
    if (!variable.empty()) vars.emplace_back(L"KSV_SPLASH_PIPE", variable);
    TScopedEnv env(std::move(vars));
    TChild client;
    ASSERT_TRUE(client.Start(ClientExe(), steps)) << Narrow(variable);
    EXPECT_EQ(client.Wait(10000), 0) << Narrow(variable);
  }
  EXPECT_EQ(ReadFileText(file), "keep me");
}

}  // namespace
