#include "graphics/gif_clock.h"

#include <chrono>
#include <ctime>
#include <utility>

namespace ksv {

namespace {

TGifClock& ClockSlot() {
  static TGifClock clock;
  return clock;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

}  // namespace

void SetGifClock(TGifClock Clock) { ClockSlot() = std::move(Clock); }

TDateTime GifClockNow() {
  const TGifClock& clock = ClockSlot();
  return clock ? clock() : LocalDateTimeNow();
}

TDateTime LocalDateTimeNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  long long msPart = ms % 1000;
  if (msPart < 0) {
    msPart += 1000;
    --secs;
  }
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &secs);
#else
  localtime_r(&secs, &local);
#endif
  const long long days = DaysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                                       static_cast<unsigned>(local.tm_mday));
  // TDateTime counts days from 1899-12-30, which is 25569 days before 1970-01-01.
  const double dayFraction =
      (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + msPart / 1000.0) / 86400.0;
  return static_cast<double>(days + 25569) + dayFraction;
}

}  // namespace ksv
