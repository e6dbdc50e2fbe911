/*
 * Reads time through one shared, replaceable clock, or from the steady clock while that one is
 * empty.
 */
#include "graphics/gif_clock.h"

#include <chrono>
#include <utility>

namespace ksv {

namespace {

// Built on first call, so static initializers elsewhere can already use it.
TGifClock& ClockSlot() {
  static TGifClock clock;
  return clock;
}

}  // namespace

void SetGifClock(TGifClock Clock) { ClockSlot() = std::move(Clock); }

TDateTime GifClockNow() {
  const TGifClock& clock = ClockSlot();
  return clock ? clock() : MonotonicDaysNow();
}

TDateTime MonotonicDaysNow() {
  using namespace std::chrono;
  const auto since = steady_clock::now().time_since_epoch();
  // Milliseconds to days: 43200000 gives 0.5.
  return duration_cast<duration<double, std::milli>>(since).count() / 86400000.0;
}

}  // namespace ksv
