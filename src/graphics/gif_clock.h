// The clock the animated GIF player reads. By default it is the local date
// and time; a backend with a virtual clock (the headless toolkit, tests)
// replaces it so that playback follows its time instead.
#pragma once

#include <functional>

#include "base/types.h"

namespace ksv {

using TGifClock = std::function<TDateTime()>;

// Replaces the player's clock. An empty function restores the default.
void SetGifClock(TGifClock Clock);

// The time the player sees now, in days.
TDateTime GifClockNow();

// The local date and time in days since 1899-12-30, with milliseconds.
TDateTime LocalDateTimeNow();

}  // namespace ksv
