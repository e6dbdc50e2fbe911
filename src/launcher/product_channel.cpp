#include "launcher/product_channel.h"

#include <utility>

namespace ksv::launcher {

TProductChannel::TProductChannel(std::function<bool(std::uint32_t ProcessId)> Admits) {
  platform::Platform::SplashChannelEvents events;
  events.Admits = std::move(Admits);
  events.Received = [this](std::uint64_t Client, std::span<const std::uint8_t> Bytes) {
    if (FReaders[Client].Feed(Bytes, platform::Current().MonotonicMs(), FHeard)) return true;
    ++FCutOff;
    return false;
  };
  events.Left = [this](std::uint64_t Client) { FReaders.erase(Client); };
  FChannel = platform::Current().OpenSplashChannel(std::move(events));
}

std::vector<TSplashMessage> TProductChannel::Poll() {
  FChannel->Poll();
  return std::exchange(FHeard, {});
}

}  // namespace ksv::launcher
