// The headless backend with the threads a test asks for: real ones, none
// at all (every job runs in its constructor), or the headless backend's own
// (work done at once on the caller's thread).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/errors.h"
#include "toolkit/headless/headless_platform.h"

namespace ksv {

enum class Threads { Real, AtOnce, None };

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

class JobPlatform final : public headless::HeadlessPlatform {
 public:
  Threads Mode = Threads::AtOnce;
  std::unique_ptr<IThread> StartThread(std::function<void()> Work) override {
    if (Mode == Threads::None) throw EOSError("Not enough resources are available");
    if (Mode == Threads::AtOnce) return HeadlessPlatform::StartThread(std::move(Work));
    return std::make_unique<JobThread>(std::move(Work));
  }
};

// Names the three modes in parameterised tests' names.
inline std::string ThreadsName(Threads Mode) {
  switch (Mode) {
    case Threads::Real: return "RealThread";
    case Threads::AtOnce: return "Headless";
    case Threads::None: return "NoThread";
  }
  return {};
}

}  // namespace ksv
