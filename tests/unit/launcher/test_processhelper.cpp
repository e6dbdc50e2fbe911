// Where the splash gets its process helper: the platform's own helper for
// the launcher's marker, unless a test installs a factory.
#include <gtest/gtest.h>

#include "launcher/processhelper.h"
#include "toolkit/headless/headless_platform.h"

namespace ksv::launcher {
namespace {

class TFixedHelper : public TProcessHelperCore {
 public:
  bool HasVisibleWindow(std::uint32_t) override { return true; }
};

TEST(ProcessHelper, ThePlatformsHelperHoldsTheLaunchersMarker) {
  headless::ScopedHeadlessPlatform p;
  const std::string key = headless::HeadlessPlatform::AtomKey(InstanceMarkerName);
  headless::ChildScript script;
  script.Windows = {{10, headless::Forever, true, true}};
  p->ChildScripts.push_back(script);
  const std::uint32_t pid = p->StartProcess(platform::ProcessStartInfo{})->ProcessId();
  {
    std::unique_ptr<TProcessHelperCore> first = NewProcessHelper();
    EXPECT_FALSE(first->AlreadyRunning());
    EXPECT_EQ(p->Atoms.count(key), 1u);
    EXPECT_TRUE(NewProcessHelper()->AlreadyRunning()) << "a second launcher meets the first one's marker";
    EXPECT_EQ(p->Atoms.count(key), 1u);
    EXPECT_FALSE(first->HasVisibleWindow(pid));
    p->Sleep(10);
    EXPECT_TRUE(first->HasVisibleWindow(pid));
  }
  EXPECT_EQ(p->Atoms.count(key), 0u) << "the marker ends with the first launcher";
}

TEST(ProcessHelper, AnInstalledFactoryReplacesThePlatformsHelper) {
  headless::ScopedHeadlessPlatform p;
  SetProcessHelperFactory([] { return std::make_unique<TFixedHelper>(); });
  {
    std::unique_ptr<TProcessHelperCore> helper = NewProcessHelper();
    EXPECT_NE(dynamic_cast<TFixedHelper*>(helper.get()), nullptr);
    EXPECT_FALSE(helper->AlreadyRunning());
    EXPECT_TRUE(p->Atoms.empty()) << "the platform's marker was not taken";
  }
  SetProcessHelperFactory({});
  EXPECT_EQ(dynamic_cast<TFixedHelper*>(NewProcessHelper().get()), nullptr) << "an empty factory restores the platform's";
}

}  // namespace
}  // namespace ksv::launcher
