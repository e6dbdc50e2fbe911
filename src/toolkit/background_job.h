// Work done beside the GUI thread, such as decoding a picture while the
// window that shows it is being made. The job holds what the work returns
// until the caller takes it.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "toolkit/platform.h"

namespace ksv {

// The thread, the work and the failure of a job, whatever its work
// returns; the template below adds the result.
class TBackgroundJobCore {
 public:
  TBackgroundJobCore(const TBackgroundJobCore&) = delete;
  TBackgroundJobCore& operator=(const TBackgroundJobCore&) = delete;

  // Returns once the work is over, raising what it raised (the first time
  // only).
  void Wait();
  // Waits for the work and tells whether it ended without raising; what it
  // raised is kept for Wait.
  bool Succeeded();
  // Whether the work is over, so that Wait would not block. Does not block.
  bool Done() const { return FFinished.load(std::memory_order_acquire); }

 protected:
  // The work, without its type: Run(Work, Result) does it and keeps what it
  // returns in Result, Drop deletes it. Two plain functions per kind of
  // work, where std::function would add a manager and type information.
  struct TWork {
    void* Work;
    void (*Run)(void* Work, void* Result);
    void (*Drop)(void* Work);
  };
  // Owns Work and starts it at once on a thread of its own; where the
  // system gives no thread, it runs here before the constructor returns.
  TBackgroundJobCore(TWork Work, void* Result);
  // Waits for the work: a job never outlives what it works on. A failure
  // nobody asked for is dropped.
  ~TBackgroundJobCore();

 private:
  void Run() noexcept;
  void Join();

  std::unique_ptr<void, void (*)(void*)> FWork;
  void (*FRun)(void*, void*);
  void* FResult;
  std::exception_ptr FError;
  std::atomic<bool> FFinished{false};
  std::unique_ptr<platform::Platform::IThread> FThread;
};

namespace detail {

template <class T>
struct TJobResult {
  T Result{};
};

template <>
struct TJobResult<void> {};

}  // namespace detail

// Runs Work() on a thread of its own; Take hands back what it returned.
// What Work holds (the lambda's captures) is released on the thread that
// ran it. The result is a base made before the core starts the thread, and
// the core, a later base, is destroyed first: the work never writes into a
// result that is not there.
template <class T = void>
class TBackgroundJob final : private detail::TJobResult<T>, public TBackgroundJobCore {
 public:
  template <class F>
    requires std::is_invocable_r_v<T, F&>
  explicit TBackgroundJob(F Work)
      : TBackgroundJobCore(TWork{new F(std::move(Work)), &Run<F>, &Drop<F>},
                           static_cast<detail::TJobResult<T>*>(this)) {}

  // Waits for the work, raises what it raised and returns its result. The
  // result is taken once: after a failure or a first Take, Take returns T().
  T Take() {
    Wait();
    if constexpr (!std::is_void_v<T>) return std::exchange(this->Result, T{});
  }

 private:
  template <class F>
  static void Run(void* Work, void* Into) {
    if constexpr (std::is_void_v<T>) {
      (*static_cast<F*>(Work))();
    } else {
      static_cast<detail::TJobResult<T>*>(Into)->Result = (*static_cast<F*>(Work))();
    }
  }
  template <class F>
  static void Drop(void* Work) {
    delete static_cast<F*>(Work);
  }
};

template <class F>
TBackgroundJob(F) -> TBackgroundJob<std::invoke_result_t<F&>>;

}  // namespace ksv
