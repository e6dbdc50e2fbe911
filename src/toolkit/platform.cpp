#include "toolkit/platform.h"

#include "base/errors.h"

namespace ksv::platform {

namespace {
Platform* gCurrent = nullptr;
}  // namespace

Platform& Current() {
  if (gCurrent == nullptr) throw Exception("No platform is set");
  return *gCurrent;
}

Platform* CurrentOrNull() { return gCurrent; }

void SetCurrent(Platform* P) { gCurrent = P; }

std::int32_t MulDivRound(std::int64_t Value, std::int64_t Numerator, std::int64_t Denominator) {
  if (Denominator == 0) return 0;
  std::int64_t n = Value * Numerator;
  const bool negative = (n < 0) != (Denominator < 0);
  n = n < 0 ? -n : n;
  const std::int64_t d = Denominator < 0 ? -Denominator : Denominator;
  std::int64_t q = n / d;
  if (2 * (n % d) >= d) ++q;
  return static_cast<std::int32_t>(negative ? -q : q);
}

}  // namespace ksv::platform
