// Timestamps on the steps of the start path, for profiling how fast the
// splash appears. Compiled to nothing unless the build option KSV_TRACE_START
// is ON; then each step appends "<ms since process creation> <step>" to the
// file named by the environment variable KSV_START_TRACE (nothing is written
// when it is unset). Outside Windows the times count from the first step.
#pragma once

#if defined(KSV_TRACE_START)
namespace ksv::starttrace {
void Mark(const char* Step);
}  // namespace ksv::starttrace
#define KSV_TRACE_STEP(Step) ::ksv::starttrace::Mark(Step)
#else
#define KSV_TRACE_STEP(Step) static_cast<void>(0)
#endif

// The first time only, for steps on paths that run again later (paints).
#if defined(KSV_TRACE_START)
#define KSV_TRACE_STEP_ONCE(Step)        \
  do {                                   \
    static bool ksvTraced_ = false;      \
    if (!ksvTraced_) {                   \
      ksvTraced_ = true;                 \
      ::ksv::starttrace::Mark(Step);     \
    }                                    \
  } while (false)
#else
#define KSV_TRACE_STEP_ONCE(Step) static_cast<void>(0)
#endif
