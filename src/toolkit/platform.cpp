#include "toolkit/platform.h"

#include "base/errors.h"

namespace ksv::platform {

namespace {
Platform* gCurrent = nullptr;
}  // namespace

Platform& Current() {
  if (gCurrent == nullptr) throw Exception("No platform is set");
  return *gCurrent;
}

Platform* CurrentOrNull() { return gCurrent; }

void SetCurrent(Platform* P) { gCurrent = P; }

}  // namespace ksv::platform
