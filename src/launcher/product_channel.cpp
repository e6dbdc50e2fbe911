#include "launcher/product_channel.h"

#include <utility>

namespace ksv::launcher {

TProductChannel::TProductChannel(std::function<bool(std::uint32_t ProcessId)> Admits) : FAdmits(std::move(Admits)) {
  FChannel = platform::Current().OpenSplashChannel(*this);
}

std::vector<TSplashMessage> TProductChannel::Poll() {
  FChannel->Poll();
  return std::exchange(FHeard, {});
}

bool TProductChannel::Admits(std::uint32_t ProcessId) { return FAdmits && FAdmits(ProcessId); }

bool TProductChannel::Received(std::uint64_t Client, std::span<const std::uint8_t> Bytes) {
  if (FReaders[Client].Feed(Bytes, platform::Current().MonotonicMs(), FHeard)) return true;
  ++FCutOff;
  return false;
}

void TProductChannel::Left(std::uint64_t Client) { FReaders.erase(Client); }

}  // namespace ksv::launcher
