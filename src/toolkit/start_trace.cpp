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
// Milliseconds since this process was created: the creation time the system
// keeps, against the system clock (the precise one where there is one).
double MsSinceProcessCreation() {
  using PreciseFn = VOID(WINAPI*)(LPFILETIME);
  static const auto precise = reinterpret_cast<PreciseFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
  FILETIME created{}, exited{}, kernel{}, user{}, now{};
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return -1;
  if (precise != nullptr)
    precise(&now);
  else
    GetSystemTimeAsFileTime(&now);
  const auto ticks = [](const FILETIME& T) {
    return (static_cast<unsigned long long>(T.dwHighDateTime) << 32) | T.dwLowDateTime;
  };
  return static_cast<double>(ticks(now) - ticks(created)) / 10000.0;  // 100 ns units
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
  const double ms = MsSinceProcessCreation();  // before any file work
  static std::FILE* const file = OpenTraceFile();
  if (file == nullptr) return;
  std::fprintf(file, "%.3f %s\n", ms, Step);
  std::fflush(file);  // the launcher may be ended from outside at any time
}

}  // namespace ksv::starttrace

#endif
