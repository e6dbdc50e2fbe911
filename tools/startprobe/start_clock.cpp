// Starts a program and prints how long after its process was created the
// first visible topmost window of that process appeared:
//   ksv_start_clock [--after MS] <program> [arguments...]
// prints "visible_ms <time>" and "created_unix_ms <the process's creation
// time, ms since 1970>" and exit code 0, or a message and exit code 1
// when no such window appears within 20 s. The program and everything it
// starts run in a job that is ended MS milliseconds (default 300) after the
// window is seen, so each run starts from the same state.
#include <windows.h>

#include <cstdio>

#include "probe_util.h"

using namespace ksv::probe;

int wmain(int Argc, wchar_t** Argv) {
  DWORD afterMs = 300;
  const int first =
      ReadOptions(Argc, Argv, {{L"--after", &afterMs}}, "ksv_start_clock [--after MS] <program> [arguments...]");
  if (first == 0) return 2;
  TJobProgram program;
  if (!program.Start(CommandLine(first, Argc, Argv))) return 1;
  const unsigned long long deadline = Now() + 20ull * 10000000ull;
  bool found = false;
  while (!found && Now() < deadline) {
    found = VisibleWindow(program.Id(), true) != nullptr;
    if (!found && WaitForSingleObject(program.Process(), 1) == WAIT_OBJECT_0) break;
  }
  const unsigned long long seen = Now();
  if (!found) {
    std::fprintf(stderr, "no visible topmost window of the program appeared\n");
    return 1;
  }
  std::printf("visible_ms %.3f\n", Ms(program.Created(), seen));
  // The creation time on the Unix clock (milliseconds since 1970), which
  // Wine's system time follows, for ksv_screen_clock's times.
  constexpr unsigned long long kTicksFrom1601To1970 = 116444736000000000ull;
  std::printf("created_unix_ms %.3f\n", Ms(kTicksFrom1601To1970, program.Created()));
  std::fflush(stdout);
  Sleep(afterMs);
  return 0;
}
