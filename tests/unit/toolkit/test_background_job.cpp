// TBackgroundJob: the result handed back, the failure raised once, the work
// done in the constructor when no thread can be had, and the job's end
// waiting for work still under way. The headless backend runs work at once;
// these tests also give it real threads, and none at all.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/errors.h"
#include "toolkit/background_job.h"
#include "toolkit/headless/headless_platform.h"
#include "job_platform.h"

namespace ksv {
namespace {

class BackgroundJobTest : public ::testing::TestWithParam<Threads> {
 protected:
  void SetUp() override {
    P.Mode = GetParam();
    platform::SetCurrent(&P);
  }
  void TearDown() override { platform::SetCurrent(nullptr); }
  // Whether the work ran before the job's constructor returned.
  bool RunsInConstructor() const { return GetParam() != Threads::Real; }

  JobPlatform P;
};

// Released where the last reference to it goes: tells on which thread the
// work's captures were let go.
class TReleaseProbe {
 public:
  explicit TReleaseProbe(std::optional<std::thread::id>& ReleasedOn) : FReleasedOn(ReleasedOn) {}
  ~TReleaseProbe() { FReleasedOn = std::this_thread::get_id(); }
  TReleaseProbe(const TReleaseProbe&) = delete;
  TReleaseProbe& operator=(const TReleaseProbe&) = delete;

 private:
  std::optional<std::thread::id>& FReleasedOn;
};

TEST_P(BackgroundJobTest, ReturnsWhatTheWorkMadeAndLetsItsCapturesGoWhereItRan) {
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  if (RunsInConstructor()) gate.set_value();
  std::optional<std::thread::id> ranOn, releasedOn;
  auto probe = std::make_shared<TReleaseProbe>(releasedOn);
  TBackgroundJob<std::unique_ptr<std::string>> job([&ranOn, open, probe = std::move(probe)] {
    open.wait();
    ranOn = std::this_thread::get_id();
    return std::make_unique<std::string>("decoded");  // a result that can only move
  });
  if (RunsInConstructor()) {
    EXPECT_TRUE(job.Done()) << "no thread: done before the constructor returned";
    EXPECT_EQ(ranOn, std::this_thread::get_id());
  } else {
    EXPECT_FALSE(job.Done()) << "the work waits for the gate";
    gate.set_value();
  }
  const std::unique_ptr<std::string> result = job.Take();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(*result, "decoded");
  EXPECT_TRUE(job.Done());
  ASSERT_TRUE(ranOn.has_value());
  if (!RunsInConstructor()) {
    EXPECT_NE(*ranOn, std::this_thread::get_id());
  }
  // Before the job itself goes: what the work held went with the work.
  EXPECT_EQ(releasedOn, ranOn);
}

TEST_P(BackgroundJobTest, RaisesTheFailureOnceAndHasNoResultAfterIt) {
  TBackgroundJob<int> job([]() -> int { throw EOSError("Access is denied"); });
  try {
    static_cast<void>(job.Take());
    ADD_FAILURE() << "no error";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message(), "Access is denied");
  }
  EXPECT_NO_THROW(job.Wait()) << "raised the first time only";
  EXPECT_EQ(job.Take(), 0) << "a failed job has no result";

  TBackgroundJob<void> nothing([] { throw EOSError("The device is not ready"); });
  EXPECT_THROW(nothing.Take(), EOSError);
  EXPECT_NO_THROW(nothing.Take());
}

TEST_P(BackgroundJobTest, AFailureNobodyAskedForIsDropped) {
  bool ran = false;
  {
    TBackgroundJob job([&ran] {
      ran = true;
      throw EOSError("The device is not ready");
    });
  }
  EXPECT_TRUE(ran);
}

INSTANTIATE_TEST_SUITE_P(Threads, BackgroundJobTest,
                         ::testing::Values(Threads::Real, Threads::AtOnce, Threads::None),
                         [](const ::testing::TestParamInfo<Threads>& Info) { return ThreadsName(Info.param); });

// The job's end waits for work still under way, even when nobody asked for
// its result: the result and what the work reads are still there when it
// writes. The gate opens from a third thread while the job is being ended.
TEST(BackgroundJobEnd, WaitsForTheWorkUnderWay) {
  JobPlatform p;
  p.Mode = Threads::Real;
  platform::SetCurrent(&p);
  std::promise<void> started, gate;
  std::shared_future<void> open = gate.get_future().share();
  std::atomic<bool> finished{false};
  std::thread opener;
  {
    TBackgroundJob<std::string> job([&started, open, &finished] {
      started.set_value();
      open.wait();
      finished = true;
      return std::string(4096, 'x');
    });
    started.get_future().wait();
    opener = std::thread([&gate] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      gate.set_value();
    });
  }
  EXPECT_TRUE(finished) << "the job ended before its work";
  opener.join();
  platform::SetCurrent(nullptr);
}

}  // namespace
}  // namespace ksv
