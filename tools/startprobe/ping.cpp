// Starts the launcher and asks its splash, from outside, whether it still
// answers while it checks and starts the product:
//   ksv_ping [--interval MS] [--after MS] [--product NAME] <program> [arguments...]
// Once the program's first visible topmost window (the splash) appears, it
// sends that window WM_NULL (SendMessageTimeoutW, SMTO_ABORTIFHUNG) every
// MS milliseconds (default 10) until a child process of the program named
// NAME (the product, default ksv.exe) exists; with --interval 0 it sends
// nothing and only looks for the product every 10 ms (to see what the
// messages cost). It prints, in milliseconds:
//   visible_ms         the program's creation to its visible splash
//   product_ms         the program's creation to the product's creation
//   max_unanswered_ms  the longest time a message to the splash went
//                      unanswered: from sending it to the first answer to it
//                      or a later one (or to the product's creation)
//   max_round_trip_ms  the longest round trip of an answered message
//   pings, unanswered  messages sent, and of them not answered in time
// and exit code 0, or a message and exit code 1 when no splash or product
// appears within 120 s. The program and everything it starts run in a job
// that is ended MS milliseconds (--after, default 300) after the product's
// start.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "probe_util.h"

using namespace ksv::probe;

int wmain(int Argc, wchar_t** Argv) {
  DWORD intervalMs = 10;
  DWORD afterMs = 300;
  std::wstring productName = L"ksv.exe";
  const int first = ReadOptions(
      Argc, Argv,
      {{L"--product", nullptr, &productName}, {L"--interval", &intervalMs}, {L"--after", &afterMs}},
      "ksv_ping [--interval MS] [--after MS] [--product NAME] <program> [arguments...]");
  if (first == 0) return 2;
  TJobProgram program;
  if (!program.Start(CommandLine(first, Argc, Argv))) return 1;
  const unsigned long long deadline = Now() + 120ull * 10000000ull;

  HWND splash = nullptr;
  while (splash == nullptr && Now() < deadline) {
    splash = VisibleWindow(program.Id(), true);
    if (splash == nullptr && WaitForSingleObject(program.Process(), 1) == WAIT_OBJECT_0) break;
  }
  if (splash == nullptr) {
    std::fprintf(stderr, "no visible topmost window of the program appeared\n");
    return 1;
  }
  const unsigned long long visible = Now();

  // Each message waits at most this long for its answer; one not answered by
  // then stays pending until a later one is answered.
  constexpr UINT kPingTimeoutMs = 200;
  unsigned long long pendingSince = 0;  // 0: every message sent so far was answered
  unsigned long long maxUnanswered = 0, maxRoundTrip = 0;
  unsigned pings = 0, unanswered = 0;
  DWORD product = 0;
  while (Now() < deadline) {
    product = ChildProcess(program.Id(), productName);
    if (product != 0 || program.Ended()) break;
    if (intervalMs == 0) {
      Sleep(10);
      continue;
    }
    const unsigned long long sent = Now();
    DWORD_PTR result = 0;
    const LRESULT answered =
        SendMessageTimeoutW(splash, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, kPingTimeoutMs, &result);
    const unsigned long long back = Now();
    ++pings;
    if (answered != 0) {
      maxRoundTrip = std::max(maxRoundTrip, back - sent);
      maxUnanswered = std::max(maxUnanswered, back - (pendingSince != 0 ? pendingSince : sent));
      pendingSince = 0;
    } else {
      ++unanswered;
      if (pendingSince == 0) pendingSince = sent;
      if (!IsWindow(splash)) break;
    }
    const unsigned long long next = sent + intervalMs * 10000ull;
    const unsigned long long now = Now();
    if (now < next) Sleep(static_cast<DWORD>((next - now) / 10000));
  }
  if (product == 0) {
    std::fprintf(stderr, program.Ended() ? "the program ended before it started a product\n"
                                         : "the program started no product\n");
    return 1;
  }
  // Wine gives a process its creation time only once the process has set
  // itself up, a little after it is first listed; until then the time read
  // is nonsense. Wait for one between the launcher's creation and now.
  unsigned long long productCreated = 0;
  for (int tries = 0; tries < 1000; ++tries) {
    const unsigned long long created = CreationTime(product);
    if (created >= program.Created() && created <= Now()) {
      productCreated = created;
      break;
    }
    Sleep(5);
  }
  if (productCreated == 0) {
    std::fprintf(stderr, "cannot read the product's creation time\n");
    return 1;
  }
  // A message still pending when the product started was unanswered for the
  // rest of the check.
  if (pendingSince != 0 && productCreated > pendingSince)
    maxUnanswered = std::max(maxUnanswered, productCreated - pendingSince);

  std::printf("visible_ms %.3f\n", Ms(program.Created(), visible));
  std::printf("product_ms %.3f\n", Ms(program.Created(), productCreated));
  std::printf("max_unanswered_ms %.3f\n", static_cast<double>(maxUnanswered) / 10000.0);
  std::printf("max_round_trip_ms %.3f\n", static_cast<double>(maxRoundTrip) / 10000.0);
  std::printf("pings %u\nunanswered %u\n", pings, unanswered);
  std::fflush(stdout);
  Sleep(afterMs);
  return 0;
}
