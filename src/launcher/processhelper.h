// The two services the splash needs from the system directly: the
// single-instance marker and the probe for a usable top-level window of the
// started product. The splash holds the platform's own helper; the headless
// platform's helper records what tests need to see.
#pragma once

#include <memory>

#include "toolkit/platform.h"

namespace ksv::launcher {

// The single-instance marker's name (on Windows, a global atom). Other
// programs look for it, so it never changes.
inline constexpr const char* InstanceMarkerName = "ZdskcxuzBfmwhanqIjwymg";

using platform::TProcessHelperCore;

// The platform's helper for InstanceMarkerName: the marker is looked up and
// set when absent, and held until the helper is destroyed.
std::unique_ptr<TProcessHelperCore> NewProcessHelper();

}  // namespace ksv::launcher
