// Work done beside the GUI thread, such as decoding a picture while the
// window that shows it is being made.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

#include "toolkit/platform.h"

namespace ksv {

class TBackgroundJob {
 public:
  // Starts Work at once on a thread of its own; where the system gives no
  // thread, Work runs here before the constructor returns.
  explicit TBackgroundJob(std::function<void()> Work);
  // Waits for the work: a job never outlives what it works on. A failure
  // nobody asked for is dropped.
  ~TBackgroundJob();
  TBackgroundJob(const TBackgroundJob&) = delete;
  TBackgroundJob& operator=(const TBackgroundJob&) = delete;

  // Returns once the work is over, raising what it raised (the first time
  // only). What the work wrote is then visible to the caller.
  void Wait();
  // Whether the work is over, so that Wait would not block. Does not block.
  bool Done() const { return FState->Finished.load(std::memory_order_acquire); }

 private:
  struct TState {
    std::function<void()> Work;
    std::exception_ptr Error;
    std::atomic<bool> Finished{false};
    void Run() noexcept;
  };
  std::unique_ptr<TState> FState;
  std::unique_ptr<platform::Platform::IThread> FThread;
};

}  // namespace ksv
