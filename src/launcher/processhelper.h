// The two services the splash needs from the system directly: the
// single-instance marker and the probe for a usable top-level window of the
// started product. The splash knows only this interface; it gets its helper
// from NewProcessHelper, which tests replace with a scripted helper.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace ksv::launcher {

class TProcessHelperCore {
 public:
  TProcessHelperCore() = default;
  virtual ~TProcessHelperCore() = default;
  TProcessHelperCore(const TProcessHelperCore&) = delete;
  TProcessHelperCore& operator=(const TProcessHelperCore&) = delete;

  // Whether another launcher held the marker before this helper was created.
  virtual bool AlreadyRunning() { return false; }
  // Whether the process owns an enabled, visible top-level window.
  virtual bool HasVisibleWindow(std::uint32_t ProcessId) = 0;
};

using TProcessHelperFactory = std::function<std::unique_ptr<TProcessHelperCore>()>;

// The one place the splash gets its helper from: the installed factory, or
// the system's own helper when none is installed.
std::unique_ptr<TProcessHelperCore> NewProcessHelper();
// Installs a factory (tests); an empty one restores the system's helper.
void SetProcessHelperFactory(TProcessHelperFactory Factory);

}  // namespace ksv::launcher
