// The clock an animated GIF player reads. Only differences of its readings
// matter, so the default is a monotonic clock: setting the wall clock back
// (the end of daylight saving time, a time sync) never holds a frame. The
// player's owner may give it another clock (a backend's virtual clock, a
// test's), each player its own.
#pragma once

#include <functional>

#include "base/types.h"

namespace ksv {

// A reading in days, as Now counts time.
using TGifClock = std::function<TDateTime()>;

// The one conversion between the clock's days and the delays' milliseconds.
inline constexpr double kMsPerDay = 24.0 * 60.0 * 60.0 * 1000.0;
inline constexpr TDateTime DaysFromMs(double Ms) { return Ms / kMsPerDay; }

// A monotonic time in days from an arbitrary origin: the default clock.
TDateTime MonotonicDaysNow();

}  // namespace ksv
