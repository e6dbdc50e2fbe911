/*
 * Reads the steady clock as fractional days.
 */
#include "graphics/gif_clock.h"

#include <chrono>

namespace ksv {

TDateTime MonotonicDaysNow() {
  using namespace std::chrono;
  // The double count keeps fractions of a millisecond; 43,200,000 ms gives 0.5.
  return DaysFromMs(duration_cast<duration<double, std::milli>>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace ksv
