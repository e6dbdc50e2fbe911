/*
 * ksvsplash.h - lets a program started by the Kestrova launcher speak to
 * its splash: a status line, a progress bar, and "ready".
 *
 * MIT No Attribution (MIT-0)
 *
 * Copyright (c) the ksvloader authors
 *
 * Permission is hereby granted, free of charge, to any person obtaining a
 * copy of this software and associated documentation files (the
 * "Software"), to deal in the Software without restriction, including
 * without limitation the rights to use, copy, modify, merge, publish,
 * distribute, sublicense, and/or sell copies of the Software, and to permit
 * persons to whom the Software is furnished to do so.
 *
 * THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
 * IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
 * FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
 * AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
 * LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING
 * FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER
 * DEALINGS IN THE SOFTWARE.
 *
 * ---------------------------------------------------------------------------
 *
 * Header-only, C99 or C++, Windows only, kernel32 only. Copy it into your
 * product and call:
 *
 *   ksv_splash_status(L"Loading modules");   one line of text on the splash
 *   ksv_splash_progress(40);                 the progress bar at 40 %
 *   ksv_splash_progress(-1);                 the progress bar goes
 *   ksv_splash_ready();                      the splash hands over now
 *
 * Every call returns at once and does nothing when the program was not
 * started by the launcher (no KSV_SPLASH_PIPE in its environment), when the
 * launcher has gone or has already handed over, or when the launcher is not
 * reading: a product runs the same with or without it. Calls may come from
 * any thread; one that meets another call under way is dropped.
 *
 * Status and progress calls beyond 40 within one second are dropped (the
 * launcher cuts off a client that sends more than 100 lines a second), as is
 * a progress call that repeats the last value sent; "ready" is not limited.
 * A line that finds the launcher not reading what came before is dropped.
 * A status text is sent as its first 120 characters, without control
 * characters. Each source file that includes this header keeps its own
 * connection to the launcher.
 */
#ifndef KSVSPLASH_H
#define KSVSPLASH_H

#ifdef _WIN32

#include <windows.h>

#if defined(__cplusplus)
#define KSV_SPLASH_FN static inline
#elif defined(_MSC_VER)
#define KSV_SPLASH_FN static __inline
#else
#define KSV_SPLASH_FN static inline
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The connection of this source file, shared by its threads. */
typedef struct ksv_splash_state_ {
  volatile LONG busy;       /* a call is under way */
  int gone;                 /* nothing to speak to, now or later */
  HANDLE pipe;              /* NULL until connected */
  HANDLE event;             /* completion of the write under way */
  OVERLAPPED overlapped;
  int writing;              /* a write has been started and not yet seen done */
  char line[512];           /* the line being written (must outlive the write) */
  DWORD second_start;       /* GetTickCount at the start of the current second */
  int sent_this_second;
  int last_progress;        /* the last percent sent, plus 2; 0: none */
} ksv_splash_state_;

KSV_SPLASH_FN ksv_splash_state_* ksv_splash_state_get_(void) {
  static ksv_splash_state_ state; /* all zero */
  return &state;
}

/* Gives up on the connection for good. */
KSV_SPLASH_FN void ksv_splash_drop_(ksv_splash_state_* s) {
  if (s->pipe != NULL) {
    /* A write still under way is cancelled and waited for before its
       buffer may be used again. */
    if (s->writing) {
      DWORD n = 0;
      CancelIo(s->pipe);
      GetOverlappedResult(s->pipe, &s->overlapped, &n, TRUE);
      s->writing = 0;
    }
    CloseHandle(s->pipe);
    s->pipe = NULL;
  }
  s->gone = 1;
}

/* Connects once; nonzero when there is a pipe to write to. */
KSV_SPLASH_FN int ksv_splash_connect_(ksv_splash_state_* s) {
  static const WCHAR prefix[] = L"\\\\.\\pipe\\ksvsplash-";
  WCHAR name[128];
  DWORD length, i;
  if (s->pipe != NULL) return 1;
  if (s->gone) return 0;
  length = GetEnvironmentVariableW(L"KSV_SPLASH_PIPE", name, 128);
  if (length == 0 || length >= 128) {
    s->gone = 1;
    return 0;
  }
  /* Only the launcher's pipes: a variable naming a file must not make the
     product write into it. */
  for (i = 0; prefix[i] != 0; ++i) {
    if (name[i] != prefix[i]) {
      s->gone = 1;
      return 0;
    }
  }
  if (s->event == NULL) s->event = CreateEventW(NULL, TRUE, TRUE, NULL);
  if (s->event == NULL) return 0;
  /* Identification only: whoever serves the pipe may not act as us. */
  s->pipe = CreateFileW(name, GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, NULL);
  if (s->pipe == INVALID_HANDLE_VALUE) {
    s->pipe = NULL;
    /* Every instance busy: try again at the next call. Anything else (no
       such pipe: the launcher has gone) is final. */
    if (GetLastError() != ERROR_PIPE_BUSY) s->gone = 1;
    return 0;
  }
  return 1;
}

/* Nonzero when a line may be written now: connected, and the last write
   done (a write still under way means the launcher is not reading; its
   buffer is left alone). */
KSV_SPLASH_FN int ksv_splash_can_write_(ksv_splash_state_* s) {
  DWORD done = 0;
  if (!ksv_splash_connect_(s)) return 0;
  if (!s->writing) return 1;
  if (!HasOverlappedIoCompleted(&s->overlapped)) return 0;
  s->writing = 0;
  if (GetOverlappedResult(s->pipe, &s->overlapped, &done, FALSE)) return 1;
  ksv_splash_drop_(s);
  return 0;
}

/* Writes the line of Length bytes in s->line. */
KSV_SPLASH_FN void ksv_splash_write_(ksv_splash_state_* s, DWORD length) {
  ZeroMemory(&s->overlapped, sizeof s->overlapped);
  s->overlapped.hEvent = s->event;
  if (WriteFile(s->pipe, s->line, length, NULL, &s->overlapped) || GetLastError() == ERROR_IO_PENDING) {
    s->writing = 1;
    return;
  }
  /* Broken or closing: the launcher has gone, handed over, or cut us off. */
  ksv_splash_drop_(s);
}

/* Starts a call: nonzero when this thread may go on. */
KSV_SPLASH_FN int ksv_splash_enter_(ksv_splash_state_* s) {
  return InterlockedCompareExchange(&s->busy, 1, 0) == 0;
}

KSV_SPLASH_FN void ksv_splash_leave_(ksv_splash_state_* s) { InterlockedExchange(&s->busy, 0); }

/* Whether one more status or progress line fits into this second. */
KSV_SPLASH_FN int ksv_splash_rate_ok_(ksv_splash_state_* s) {
  DWORD now = GetTickCount();
  if (now - s->second_start >= 1000) {
    s->second_start = now;
    s->sent_this_second = 0;
  }
  if (s->sent_this_second >= 40) return 0;
  ++s->sent_this_second;
  return 1;
}

/* Appends the UTF-8 form of Code at Out[*At]. */
KSV_SPLASH_FN void ksv_splash_utf8_(char* out, DWORD* at, DWORD code) {
  if (code < 0x80) {
    out[(*at)++] = (char)code;
  } else if (code < 0x800) {
    out[(*at)++] = (char)(0xC0 | (code >> 6));
    out[(*at)++] = (char)(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out[(*at)++] = (char)(0xE0 | (code >> 12));
    out[(*at)++] = (char)(0x80 | ((code >> 6) & 0x3F));
    out[(*at)++] = (char)(0x80 | (code & 0x3F));
  } else {
    out[(*at)++] = (char)(0xF0 | (code >> 18));
    out[(*at)++] = (char)(0x80 | ((code >> 12) & 0x3F));
    out[(*at)++] = (char)(0x80 | ((code >> 6) & 0x3F));
    out[(*at)++] = (char)(0x80 | (code & 0x3F));
  }
}

/* Shows Text (UTF-16) as the splash's status line; NULL or "" clears it. */
KSV_SPLASH_FN void ksv_splash_status(const wchar_t* text) {
  ksv_splash_state_* s = ksv_splash_state_get_();
  DWORD at = 0, shown = 0;
  if (!ksv_splash_enter_(s)) return;
  if (ksv_splash_can_write_(s) && ksv_splash_rate_ok_(s)) {
    const char* word = "status ";
    while (*word != 0) s->line[at++] = *word++;
    /* 120 characters of at most 4 bytes each fit the line. */
    while (text != NULL && *text != 0 && shown < 120) {
      DWORD code = (DWORD)(unsigned short)*text++;
      if (code >= 0xD800 && code <= 0xDBFF && *text >= 0xDC00 && *text <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + ((DWORD)(unsigned short)*text++ - 0xDC00);
      } else if (code >= 0xD800 && code <= 0xDFFF) {
        code = 0xFFFD; /* half of a pair */
      }
      if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) continue; /* would not be shown */
      ksv_splash_utf8_(s->line, &at, code);
      ++shown;
    }
    s->line[at++] = '\n';
    ksv_splash_write_(s, at);
  }
  ksv_splash_leave_(s);
}

/* Sets the progress bar to Percent (above 100 counts as 100); below 0 it
   goes. */
KSV_SPLASH_FN void ksv_splash_progress(int percent) {
  ksv_splash_state_* s = ksv_splash_state_get_();
  if (!ksv_splash_enter_(s)) return;
  if (percent > 100) percent = 100;
  if (percent < 0) percent = -1;
  if (percent + 2 != s->last_progress && ksv_splash_can_write_(s) && ksv_splash_rate_ok_(s)) {
    DWORD at = 0;
    const char* text = percent < 0 ? "progress off" : "progress ";
    while (*text != 0) s->line[at++] = *text++;
    if (percent >= 100) s->line[at++] = '1';
    if (percent >= 10) s->line[at++] = (char)('0' + (percent / 10) % 10);
    if (percent >= 0) s->line[at++] = (char)('0' + percent % 10);
    s->line[at++] = '\n';
    ksv_splash_write_(s, at);
    if (s->pipe != NULL) s->last_progress = percent + 2;
  }
  ksv_splash_leave_(s);
}

/* The product is ready: the splash hands over now and stops listening. */
KSV_SPLASH_FN void ksv_splash_ready(void) {
  ksv_splash_state_* s = ksv_splash_state_get_();
  if (!ksv_splash_enter_(s)) return;
  if (ksv_splash_can_write_(s)) {
    const char* text = "ready\n";
    DWORD at = 0;
    while (*text != 0) s->line[at++] = *text++;
    ksv_splash_write_(s, at);
  }
  ksv_splash_leave_(s);
}

#ifdef __cplusplus
}
#endif

#undef KSV_SPLASH_FN

#endif /* _WIN32 */

#endif /* KSVSPLASH_H */
