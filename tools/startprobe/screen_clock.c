/* ksv_screen_clock: when a program's first picture reaches the screen, seen
 * from the X server (a Linux program, run beside Wine). It reads rows of a
 * screen area with XGetImage, so what it sees is what a user sees, whatever
 * the program's own clocks say.
 *   ksv_screen_clock capture <x> <y> <width> <row>... -- <file>
 *       writes the rows y + row of the area x .. x + width - 1, as they are
 *       now, to the file (at most 16 rows);
 *   ksv_screen_clock watch <file> <timeout ms> -- <program> [arguments...]
 *       starts the program and reads the file's rows again and again until
 *       they hold exactly the file's pixels; prints "shown_unix_ms <that
 *       moment, ms since 1970>" (exit 0), or "not_shown <most pixels ever
 *       equal> of <pixels>" (exit 3) when the timeout passes first. It then
 *       waits up to 3 s for the program to end (scripts/measure_launcher
 *       runs the Windows program under ksv_start_clock, which ends it and
 *       prints its creation time on the same clock) and kills it after
 *       that. The rows are read every half millisecond or so. Before the
 *       program starts, the root window gets a black background and the
 *       area is cleared, so that what an earlier program left there does
 *       not count.
 * scripts/measure_launcher builds it with the system's C compiler. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kMaxRows = 16 };

struct Area {
  int X, Y, Width, Count;
  int Rows[kMaxRows];
};

static double ClockMs(clockid_t Clock) {
  struct timespec t;
  clock_gettime(Clock, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

static double NowMs(void) { return ClockMs(CLOCK_MONOTONIC); }

/* The area's rows as 0xRRGGBB, one row after the other. */
static int Grab(Display *D, const struct Area *A, uint32_t *Out) {
  const Window root = DefaultRootWindow(D);
  for (int i = 0; i < A->Count; ++i) {
    XImage *image = XGetImage(D, root, A->X, A->Y + A->Rows[i], (unsigned)A->Width, 1, AllPlanes, ZPixmap);
    if (image == NULL) return 0;
    for (int x = 0; x < A->Width; ++x) Out[i * A->Width + x] = (uint32_t)XGetPixel(image, x, 0) & 0xFFFFFFu;
    XDestroyImage(image);
  }
  return 1;
}

static int Usage(void) {
  fprintf(stderr,
          "usage: ksv_screen_clock capture <x> <y> <width> <row>... -- <file>\n"
          "       ksv_screen_clock watch <file> <timeout ms> -- <program> [arguments...]\n");
  return 2;
}

static int Capture(Display *D, int Argc, char **Argv) {
  if (Argc < 7) return Usage();
  struct Area area = {atoi(Argv[2]), atoi(Argv[3]), atoi(Argv[4]), 0, {0}};
  int i = 5;
  for (; i < Argc && strcmp(Argv[i], "--") != 0; ++i) {
    if (area.Count == kMaxRows) return Usage();
    area.Rows[area.Count++] = atoi(Argv[i]);
  }
  if (i + 2 != Argc || area.Count == 0 || area.Width <= 0) return Usage();
  const size_t count = (size_t)area.Width * (size_t)area.Count;
  uint32_t *pixels = malloc(sizeof(uint32_t) * count);
  if (pixels == NULL || !Grab(D, &area, pixels)) return 1;
  FILE *file = fopen(Argv[i + 1], "wb");
  if (file == NULL) return 1;
  const int ok = fwrite(&area, sizeof area, 1, file) == 1 && fwrite(pixels, sizeof(uint32_t), count, file) == count;
  return fclose(file) == 0 && ok ? 0 : 1;
}

static int Watch(Display *D, int Argc, char **Argv) {
  if (Argc < 6 || strcmp(Argv[4], "--") != 0) return Usage();
  FILE *file = fopen(Argv[2], "rb");
  if (file == NULL) return 1;
  struct Area area;
  if (fread(&area, sizeof area, 1, file) != 1 || area.Count <= 0 || area.Count > kMaxRows || area.Width <= 0) return 1;
  const size_t count = (size_t)area.Width * (size_t)area.Count;
  uint32_t *want = malloc(sizeof(uint32_t) * count);
  uint32_t *seen = malloc(sizeof(uint32_t) * count);
  if (want == NULL || seen == NULL || fread(want, sizeof(uint32_t), count, file) != count) return 1;
  fclose(file);
  // The screen keeps what the last program drew where nothing is mapped now
  // (Xvfb's root window has no background): give the root a black one and
  // clear the area, so that an earlier run's picture is not taken for this
  // one's. It must not hold the pixels before the program starts.
  const Window root = DefaultRootWindow(D);
  XSetWindowBackground(D, root, BlackPixel(D, DefaultScreen(D)));
  int bottom = 0;
  for (int i = 0; i < area.Count; ++i)
    if (area.Rows[i] + 1 > bottom) bottom = area.Rows[i] + 1;
  XClearArea(D, root, area.X, area.Y, (unsigned)area.Width, (unsigned)bottom, False);
  XSync(D, False);
  if (Grab(D, &area, seen) && memcmp(seen, want, sizeof(uint32_t) * count) == 0) {
    fprintf(stderr, "ksv_screen_clock: the area holds the pixels before the program starts\n");
    return 4;
  }
  const double timeout = atof(Argv[3]);
  const double start = NowMs();
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    execvp(Argv[5], Argv + 5);
    _exit(127);
  }
  double shown = -1;
  size_t best = 0;
  while (NowMs() - start < timeout) {
    if (!Grab(D, &area, seen)) break;
    size_t same = 0;
    for (size_t k = 0; k < count; ++k) same += seen[k] == want[k];
    if (same > best) best = same;
    if (same == count) {
      shown = ClockMs(CLOCK_REALTIME);
      break;
    }
    // A breath between reads: the X server also serves the program, and a
    // reader that never pauses would hold it back.
    const struct timespec pause = {0, 500000};
    nanosleep(&pause, NULL);
  }
  if (shown >= 0)
    printf("shown_unix_ms %.3f\n", shown);
  else
    printf("not_shown %zu of %zu\n", best, count);
  fflush(stdout);
  const double end = NowMs() + 3000;
  const struct timespec step = {0, 10000000};
  while (waitpid(child, NULL, WNOHANG) == 0) {
    if (NowMs() > end) {
      kill(child, SIGKILL);
      waitpid(child, NULL, 0);
      break;
    }
    nanosleep(&step, NULL);
  }
  return shown >= 0 ? 0 : 3;
}

int main(int Argc, char **Argv) {
  if (Argc < 2) return Usage();
  Display *d = XOpenDisplay(NULL);
  if (d == NULL) {
    fprintf(stderr, "ksv_screen_clock: cannot open the display\n");
    return 1;
  }
  if (strcmp(Argv[1], "capture") == 0) return Capture(d, Argc, Argv);
  if (strcmp(Argv[1], "watch") == 0) return Watch(d, Argc, Argv);
  return Usage();
}
