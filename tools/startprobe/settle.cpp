// Starts a program that starts and watches another (the launcher, or the
// reference watch), and holds it in the watching state for a measurement:
//   ksv_settle [--settle MS] [--hold MS] [--product NAME] <program> [arguments...]
// Waits until a child process of the program named NAME (the product,
// default ksv.exe) has a visible window while the program itself shows none (the hand-over: the product is up, the splash
// gone), then MS milliseconds more (--settle, default 3000), and prints
//   handover_ms <the program's creation to the hand-over seen>
//   settled
// Then it waits --hold milliseconds (default 3000), in which the caller
// samples the program, and ends the program and everything it started (a
// job). Exit code 1 with a message when no hand-over is seen within 60 s.
#include <windows.h>

#include <cstdio>
#include <string>

#include "probe_util.h"

using namespace ksv::probe;

int wmain(int Argc, wchar_t** Argv) {
  DWORD settleMs = 3000;
  DWORD holdMs = 3000;
  std::wstring productName = L"ksv.exe";
  const int first = ReadOptions(
      Argc, Argv, {{L"--product", nullptr, &productName}, {L"--settle", &settleMs}, {L"--hold", &holdMs}},
      "ksv_settle [--settle MS] [--hold MS] [--product NAME] <program> [arguments...]");
  if (first == 0) return 2;
  TJobProgram program;
  if (!program.Start(CommandLine(first, Argc, Argv))) return 1;
  const unsigned long long deadline = Now() + 60ull * 10000000ull;
  bool handedOver = false;
  while (!handedOver && Now() < deadline && !program.Ended()) {
    const DWORD child = ChildProcess(program.Id(), productName);
    handedOver = child != 0 && VisibleWindow(child, false) != nullptr && VisibleWindow(program.Id(), false) == nullptr;
    if (!handedOver) Sleep(20);
  }
  if (!handedOver) {
    std::fprintf(stderr, "no hand-over: the program's child showed no window, or the program kept one shown\n");
    return 1;
  }
  std::printf("handover_ms %.3f\n", Ms(program.Created(), Now()));
  std::fflush(stdout);
  Sleep(settleMs);
  if (program.Ended()) {
    std::fprintf(stderr, "the program ended while settling\n");
    return 1;
  }
  std::printf("settled\n");
  std::fflush(stdout);
  Sleep(holdMs);
  return 0;
}
