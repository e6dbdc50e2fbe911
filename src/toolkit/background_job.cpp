#include "toolkit/background_job.h"

#include <utility>

namespace ksv {

void TBackgroundJobCore::Run() noexcept {
  try {
    FRun(FWork.get(), FResult);
  } catch (...) {
    FError = std::current_exception();
  }
  FWork.reset();  // what it holds goes on the thread that used it
  FFinished.store(true, std::memory_order_release);
}

TBackgroundJobCore::TBackgroundJobCore(TWork Work, void* Result)
    : FWork(Work.Work, Work.Drop), FRun(Work.Run), FResult(Result) {
  try {
    FThread = platform::Current().StartThread([this] { Run(); });
  } catch (const std::exception&) {
    // No thread to be had (the system is short of resources): the work is
    // done here instead, which is only slower.
    if (FWork) Run();
  }
}

TBackgroundJobCore::~TBackgroundJobCore() {
  if (FThread) FThread->Join();
}

void TBackgroundJobCore::Join() {
  if (FThread) {
    FThread->Join();
    FThread.reset();
  }
}

bool TBackgroundJobCore::Succeeded() {
  Join();
  return !FError;
}

void TBackgroundJobCore::Wait() {
  Join();
  if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
}

}  // namespace ksv
