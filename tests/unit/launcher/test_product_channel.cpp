// The splash's end of the product's channel on the headless backend: who is
// heard, lines of several clients kept apart, a flooding client cut off
// alone, and the variable the product inherits.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/errors.h"
#include "launcher/product_channel.h"
#include "toolkit/headless/headless_platform.h"
#include "splash_message_print.h"

namespace ksv::launcher {

namespace {

using TKind = TSplashMessage::TKind;
using TState = headless::HeadlessPlatform::SplashClient::TState;

class ProductChannel : public ::testing::Test {
 protected:
  headless::ScopedHeadlessPlatform P;
  std::set<std::uint32_t> Tree{4000, 4001};
  std::unique_ptr<TProductChannel> Channel =
      std::make_unique<TProductChannel>([this](std::uint32_t Id) { return Tree.count(Id) != 0; });
};

TEST_F(ProductChannel, HearsTheTreeAndRefusesOthers) {
  ASSERT_TRUE(P->SplashVariable.has_value());
  const std::size_t product = *P->ConnectSplashClient(4000);
  const std::size_t other = *P->ConnectSplashClient(5000);
  P->WriteSplashClient(product, "status Loading\nprogress 30\n");
  P->WriteSplashClient(other, "ready\n");
  EXPECT_EQ(Channel->Poll(), (std::vector<TSplashMessage>{{TKind::Status, "Loading", 0}, {TKind::Progress, {}, 30}}));
  EXPECT_EQ(P->SplashClients()[other].State, TState::Refused);
  EXPECT_EQ(P->SplashClients()[product].State, TState::Heard);
  EXPECT_TRUE(Channel->Poll().empty());  // each message once
}

TEST_F(ProductChannel, LinesOfTwoClientsNeverMix) {
  const std::size_t a = *P->ConnectSplashClient(4000);
  const std::size_t b = *P->ConnectSplashClient(4001);
  P->WriteSplashClient(a, "stat");
  P->WriteSplashClient(b, "progress 9");
  EXPECT_TRUE(Channel->Poll().empty());
  P->WriteSplashClient(b, "0\n");
  P->WriteSplashClient(a, "us hi\n");
  EXPECT_EQ(Channel->Poll(), (std::vector<TSplashMessage>{{TKind::Status, "hi", 0}, {TKind::Progress, {}, 90}}));
}

TEST_F(ProductChannel, AFloodingClientIsCutOffAlone) {
  const std::size_t flood = *P->ConnectSplashClient(4000);
  const std::size_t calm = *P->ConnectSplashClient(4001);
  std::string lines;
  for (int i = 0; i < 150; ++i) lines += "progress 1\n";
  P->WriteSplashClient(flood, lines);
  P->WriteSplashClient(calm, "status ok\n");
  const std::vector<TSplashMessage> heard = Channel->Poll();
  ASSERT_EQ(heard.size(), 101u);  // the first hundred of the flood, then the calm client
  EXPECT_EQ(heard.back(), (TSplashMessage{TKind::Status, "ok", 0}));
  EXPECT_EQ(P->SplashClients()[flood].State, TState::CutOff);
  EXPECT_EQ(Channel->CutOffCount(), 1);
  P->WriteSplashClient(calm, "ready\n");
  P->WriteSplashClient(flood, "ready\n");  // cut off: never read
  EXPECT_EQ(Channel->Poll(), (std::vector<TSplashMessage>{{TKind::Ready, {}, 0}}));
}

// A client that leaves mid-line takes its half line along; a new client of
// the same process starts afresh.
TEST_F(ProductChannel, AClientThatLeavesTakesItsHalfLine) {
  const std::size_t first = *P->ConnectSplashClient(4000);
  P->WriteSplashClient(first, "status half");
  P->CloseSplashClient(first);
  EXPECT_TRUE(Channel->Poll().empty());
  EXPECT_EQ(P->SplashClients()[first].State, TState::Left);
  const std::size_t second = *P->ConnectSplashClient(4000);
  P->WriteSplashClient(second, "ready\n");
  EXPECT_EQ(Channel->Poll(), (std::vector<TSplashMessage>{{TKind::Ready, {}, 0}}));
}

TEST_F(ProductChannel, ClosingTakesTheVariableAndTheClients) {
  const std::size_t client = *P->ConnectSplashClient(4000);
  Channel.reset();
  EXPECT_FALSE(P->SplashVariable.has_value());
  EXPECT_EQ(P->SplashClients()[client].State, TState::ChannelClosed);
  EXPECT_FALSE(P->ConnectSplashClient(4000).has_value());
  P->SplashChannelFails = true;
  EXPECT_THROW(TProductChannel([](std::uint32_t) { return true; }), EOSError);
}

}  // namespace
}  // namespace ksv::launcher
