#include "toolkit/start_trace.h"

#if defined(KSV_TRACE_START)

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <chrono>
#endif

namespace ksv::starttrace {

namespace {

#if defined(_WIN32)
unsigned long long Ticks(const FILETIME& T) {
  return (static_cast<unsigned long long>(T.dwHighDateTime) << 32) | T.dwLowDateTime;
}

// Milliseconds since this process was created: the creation time the system
// keeps (asked once: under Wine each question is a trip to the server),
// against the system clock (the precise one where there is one).
double MsSinceProcessCreation() {
  using PreciseFn = VOID(WINAPI*)(LPFILETIME);
  static const auto precise = reinterpret_cast<PreciseFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
  static const unsigned long long created = [] {
    FILETIME made{}, exited{}, kernel{}, user{};
    return GetProcessTimes(GetCurrentProcess(), &made, &exited, &kernel, &user) ? Ticks(made) : 0ULL;
  }();
  if (created == 0) return -1;
  FILETIME now{};
  if (precise != nullptr)
    precise(&now);
  else
    GetSystemTimeAsFileTime(&now);
  return static_cast<double>(Ticks(now) - created) / 10000.0;  // 100 ns units
}

std::FILE* OpenTraceFile() {
  const wchar_t* path = _wgetenv(L"KSV_START_TRACE");
  return path == nullptr || *path == 0 ? nullptr : _wfopen(path, L"a");
}
#else
double MsSinceProcessCreation() {
  static const auto first = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first).count();
}

std::FILE* OpenTraceFile() {
  const char* path = std::getenv("KSV_START_TRACE");
  return path == nullptr || *path == 0 ? nullptr : std::fopen(path, "a");
}
#endif

}  // namespace

void Mark(const char* Step) {
  // Nothing at all when no trace is asked for, so that a build with the
  // steps starts as fast as one without; the time before the first line's
  // file work.
  static const bool wanted = [] {
#if defined(_WIN32)
    const wchar_t* path = _wgetenv(L"KSV_START_TRACE");
#else
    const char* path = std::getenv("KSV_START_TRACE");
#endif
    return path != nullptr && *path != 0;
  }();
  if (!wanted) return;
  const double ms = MsSinceProcessCreation();
  static std::FILE* const file = OpenTraceFile();
  if (file == nullptr) return;
  std::fprintf(file, "%.3f %s\n", ms, Step);
  std::fflush(file);  // the launcher may be ended from outside at any time
}

}  // namespace ksv::starttrace

#endif
