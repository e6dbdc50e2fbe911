// Where the splash gets its process helper: the platform's own helper for
// the launcher's marker.
#include <gtest/gtest.h>

#include "launcher/processhelper.h"
#include "toolkit/headless/headless_platform.h"

namespace ksv::launcher {
namespace {

// Scripts a process whose window appears 10 ms after its start, then checks both sides of the
// helper: the marker it keeps in the backend's atom table, and its listing of windows by process
// id.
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
    // This second helper is a temporary, gone by the end of the statement. The count on the next
    // line shows that its going leaves the first one's marker in place.
    EXPECT_TRUE(NewProcessHelper()->AlreadyRunning()) << "a second launcher meets the first one's marker";
    EXPECT_EQ(p->Atoms.count(key), 1u);
    const std::vector<std::uint32_t> ids{pid};
    EXPECT_TRUE(first->ListWindows(ids).Windows.empty());
    // Moves virtual time to the moment the scripted window appears.
    p->Sleep(10);
    EXPECT_EQ(first->ListWindows(ids).Windows.size(), 1u);
  }
  EXPECT_EQ(p->Atoms.count(key), 0u) << "the marker ends with the first launcher";
}

}  // namespace
}  // namespace ksv::launcher
