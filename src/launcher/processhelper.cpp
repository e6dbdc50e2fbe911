#include "launcher/processhelper.h"

#include "toolkit/platform.h"

namespace ksv::launcher {

namespace {

TProcessHelperFactory& FactorySlot() {
  static TProcessHelperFactory factory;
  return factory;
}

// The platform's marker and window probe, for the splash.
class TProcessHelperSystem final : public TProcessHelperCore {
 public:
  explicit TProcessHelperSystem(std::unique_ptr<platform::IProcessHelper> Helper) : FHelper(std::move(Helper)) {}
  bool AlreadyRunning() override { return FHelper->AlreadyRunning(); }
  bool HasVisibleWindow(std::uint32_t ProcessId) override { return FHelper->HasVisibleWindow(ProcessId); }

 private:
  std::unique_ptr<platform::IProcessHelper> FHelper;
};

}  // namespace

void SetProcessHelperFactory(TProcessHelperFactory Factory) { FactorySlot() = std::move(Factory); }

std::unique_ptr<TProcessHelperCore> NewProcessHelper() {
  if (const TProcessHelperFactory& factory = FactorySlot()) return factory();
  return std::make_unique<TProcessHelperSystem>(platform::Current().NewProcessHelper(InstanceMarkerName));
}

}  // namespace ksv::launcher
