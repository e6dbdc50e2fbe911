// The headless backend with the threads a test asks for: real ones, none
// at all (every job runs in its constructor), the headless backend's own
// (work done at once on the caller's thread), or threads whose work waits
// until it is joined (a job always still under way when asked to do more).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "base/errors.h"
#include "toolkit/headless/headless_platform.h"

namespace ksv {

enum class Threads { Real, AtOnce, None, OnJoin };

class JobThread final : public platform::Platform::IThread {
 public:
  explicit JobThread(std::function<void()> Work) : FThread(std::move(Work)) {}
  ~JobThread() override { Join(); }
  void Join() override {
    if (FThread.joinable()) FThread.join();
  }

 private:
  std::thread FThread;
};

// Does its work on the thread that joins it, the first time.
class JoinThread final : public platform::Platform::IThread {
 public:
  explicit JoinThread(std::function<void()> Work) : FWork(std::move(Work)) {}
  ~JoinThread() override { Join(); }
  void Join() override {
    if (FWork) std::exchange(FWork, nullptr)();
  }

 private:
  std::function<void()> FWork;
};

class JobPlatform final : public headless::HeadlessPlatform {
 public:
  Threads Mode = Threads::AtOnce;
  std::unique_ptr<IThread> StartThread(std::function<void()> Work) override {
    if (Mode == Threads::None) throw EOSError("Not enough resources are available");
    if (Mode == Threads::AtOnce) return HeadlessPlatform::StartThread(std::move(Work));
    if (Mode == Threads::OnJoin) return std::make_unique<JoinThread>(std::move(Work));
    return std::make_unique<JobThread>(std::move(Work));
  }
};

// Names the three modes in parameterised tests' names.
inline std::string ThreadsName(Threads Mode) {
  switch (Mode) {
    case Threads::Real: return "RealThread";
    case Threads::AtOnce: return "Headless";
    case Threads::None: return "NoThread";
    case Threads::OnJoin: return "WorkOnJoin";
  }
  return {};
}

}  // namespace ksv
