// The splash's end of the channel the product speaks on: the platform's
// channel, with a reader for each client, so that lines of different
// processes never mix and a client that floods or sends an over-long line
// is cut off alone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "launcher/splash_messages.h"
#include "toolkit/platform.h"

namespace ksv::launcher {

class TProductChannel final : private platform::Platform::ISplashChannelEvents {
 public:
  // Opens the channel (its name goes into the environment the product
  // inherits); Admits tells whether a process is one of the product's.
  // Raises EOSError when the system gives no channel.
  explicit TProductChannel(std::function<bool(std::uint32_t ProcessId)> Admits);
  TProductChannel(const TProductChannel&) = delete;
  TProductChannel& operator=(const TProductChannel&) = delete;

  // What the product said since the last call, in the order it arrived.
  // Never blocks. The caller acts on the messages after the call, so it
  // may close the channel for one of them.
  std::vector<TSplashMessage> Poll();

  // Clients cut off so far (for the record).
  int CutOffCount() const { return FCutOff; }

 private:
  bool Admits(std::uint32_t ProcessId) override;
  bool Received(std::uint64_t Client, std::span<const std::uint8_t> Bytes) override;
  void Left(std::uint64_t Client) override;

  std::function<bool(std::uint32_t ProcessId)> FAdmits;
  std::map<std::uint64_t, TSplashMessageReader> FReaders;
  std::vector<TSplashMessage> FHeard;
  int FCutOff = 0;
  std::unique_ptr<platform::Platform::ISplashChannel> FChannel;  // last: goes first
};

}  // namespace ksv::launcher
