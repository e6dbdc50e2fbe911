// The two services the splash needs from the system directly: the
// single-instance marker and the probe for a usable top-level window of the
// started product. The splash knows only this interface; it gets its helper
// from NewProcessHelper, which by default wraps the platform's own helper
// and which tests may replace with a scripted one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace ksv::launcher {

// The single-instance marker's name (on Windows, a global atom). Other
// programs look for it, so it never changes.
inline constexpr const char* InstanceMarkerName = "ZdskcxuzBfmwhanqIjwymg";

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
// the platform's helper for InstanceMarkerName when none is installed.
std::unique_ptr<TProcessHelperCore> NewProcessHelper();
// Installs a factory (tests); an empty one restores the system's helper.
void SetProcessHelperFactory(TProcessHelperFactory Factory);

}  // namespace ksv::launcher
