/* ksv_screen_clock: when a program's first picture reaches the screen, seen
 * from the X server (a Linux program, run beside Wine). It reads rows of a
 * screen area with XGetImage, so what it sees is what a user sees, whatever
 * the program's own clocks say.
 *   ksv_screen_clock capture <x> <y> <width> <row>... -- <file>
 *       writes the rows y + row of the area x .. x + width - 1, as they are
 *       now, to the file (at most 16 rows);
 *   ksv_screen_clock watch <file> <timeout ms> -- <program> [arguments...]
 *       starts the program and reads the file's rows again and again until
 *       they hold exactly the file's pixels; prints "shown_ms <ms since the
 *       program was started>" (exit 0), or "not_shown <most pixels ever
 *       equal> of <pixels>" (exit 3) when the timeout passes first. The
 *       program is then killed.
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

static double NowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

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
      shown = NowMs() - start;
      break;
    }
  }
  if (shown >= 0)
    printf("shown_ms %.2f\n", shown);
  else
    printf("not_shown %zu of %zu\n", best, count);
  fflush(stdout);
  kill(child, SIGKILL);
  waitpid(child, NULL, 0);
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
