#include "toolkit/background_job.h"

#include <utility>

namespace ksv {

void TBackgroundJob::TState::Run() noexcept {
  try {
    Work();
  } catch (...) {
    Error = std::current_exception();
  }
  Work = nullptr;  // what it holds goes on the thread that used it
  Finished.store(true, std::memory_order_release);
}

TBackgroundJob::TBackgroundJob(std::function<void()> Work) : FState(std::make_unique<TState>()) {
  FState->Work = std::move(Work);
  TState* state = FState.get();
  try {
    FThread = platform::Current().StartThread([state] { state->Run(); });
  } catch (const std::exception&) {
    // No thread to be had (the system is short of resources): the work is
    // done here instead, which is only slower.
    if (FState->Work) FState->Run();
  }
}

TBackgroundJob::~TBackgroundJob() {
  if (FThread) FThread->Join();
}

void TBackgroundJob::Wait() {
  if (FThread) {
    FThread->Join();
    FThread.reset();
  }
  if (FState->Error) std::rethrow_exception(std::exchange(FState->Error, nullptr));
}

}  // namespace ksv
