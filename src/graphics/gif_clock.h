// The clock the animated GIF player reads. Only differences of its readings
// matter, so it is a monotonic clock: setting the wall clock back (the end of
// daylight saving time, a time sync) never holds a frame. A backend with a
// virtual clock (the headless toolkit, tests) replaces it so that playback
// follows its time instead.
#pragma once

#include <functional>

#include "base/types.h"

namespace ksv {

using TGifClock = std::function<TDateTime()>;

// Replaces the player's clock. An empty function restores the default.
void SetGifClock(TGifClock Clock);

// The time the player sees now, in days.
TDateTime GifClockNow();

// A monotonic time in days from an arbitrary origin.
TDateTime MonotonicDaysNow();

}  // namespace ksv
