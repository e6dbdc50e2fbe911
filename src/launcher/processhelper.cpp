#include "launcher/processhelper.h"

#include "base/errors.h"

#ifdef KSV_HAVE_PROCESSHELPER_WINDOWS
#include "launcher/processhelper_windows.h"
#endif

namespace ksv::launcher {

namespace {
TProcessHelperFactory& FactorySlot() {
  static TProcessHelperFactory factory;
  return factory;
}
}  // namespace

void SetProcessHelperFactory(TProcessHelperFactory Factory) { FactorySlot() = std::move(Factory); }

std::unique_ptr<TProcessHelperCore> NewProcessHelper() {
  if (const TProcessHelperFactory& factory = FactorySlot()) return factory();
#ifdef KSV_HAVE_PROCESSHELPER_WINDOWS
  return std::make_unique<TProcessHelperWindows>();
#else
  // There is no marker or window probe on this system: refuse plainly rather
  // than pretend to be the only launcher.
  throw Exception("The launcher cannot run on this system: no process helper");
#endif
}

}  // namespace ksv::launcher
