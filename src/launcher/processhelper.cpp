/*
 * Binds the launcher's fixed marker name to the current platform's helper.
 */
#include "launcher/processhelper.h"

namespace ksv::launcher {

std::unique_ptr<TProcessHelperCore> NewProcessHelper() {
  return platform::Current().NewProcessHelper(InstanceMarkerName);
}

}  // namespace ksv::launcher
