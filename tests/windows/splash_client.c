/* A product's side of the splash channel, for the tests; C99, through
   include/ksvsplash.h as a vendor would use it.

     splash_client script <step>...   each step one call:
                                      status:<text>, progress:<n>,
                                      ready, cpp-status:<text> (the same call
                                      made from C++), sleep:<ms>,
                                      variable:<file> (writes KSV_SPLASH_PIPE
                                      there)
     splash_client                    the steps (and flood:<lines>) from
                                      KSV_SPLASH_CLIENT_SCRIPT, separated by
                                      ';': the launcher starts it as ksv.exe
     splash_client flood <lines>      writes <lines> lines as fast as the pipe
                                      takes them, without the header's limit;
                                      exit code 0 when the launcher cut it off,
                                      1 when every line was taken

   Exit code 2 for a wrong command line. */
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>
#include <shellapi.h>

#include "ksvsplash.h"

void cpp_status(const wchar_t* text);

static int flood(long lines) {
  wchar_t name[128];
  DWORD length = GetEnvironmentVariableW(L"KSV_SPLASH_PIPE", name, 128);
  HANDLE pipe;
  long i;
  if (length == 0 || length >= 128) return 2;
  pipe = CreateFileW(name, GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  if (pipe == INVALID_HANDLE_VALUE) return 4;
  for (i = 0; i < lines; ++i) {
    DWORD written = 0;
    if (!WriteFile(pipe, "progress 1\n", 11, &written, NULL)) {
      CloseHandle(pipe);
      return 0;
    }
  }
  /* Everything was taken: give the launcher time to read and judge it,
     then see whether it is still listening. */
  Sleep(1000);
  {
    DWORD written = 0;
    BOOL ok = WriteFile(pipe, "progress 2\n", 11, &written, NULL);
    CloseHandle(pipe);
    return ok ? 1 : 0;
  }
}

/* Writes what the program found in KSV_SPLASH_PIPE into the file. */
static void write_variable(const wchar_t* path) {
  wchar_t name[128];
  DWORD length = GetEnvironmentVariableW(L"KSV_SPLASH_PIPE", name, 128);
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  DWORD written = 0;
  if (file == INVALID_HANDLE_VALUE) return;
  if (length > 0 && length < 128) WriteFile(file, name, length * sizeof(wchar_t), &written, NULL);
  CloseHandle(file);
}

/* One step; nonzero when it is not one. */
static int run_step(const wchar_t* step) {
  if (wcsncmp(step, L"status:", 7) == 0) {
    ksv_splash_status(step + 7);
  } else if (wcsncmp(step, L"cpp-status:", 11) == 0) {
    cpp_status(step + 11);
  } else if (wcsncmp(step, L"progress:", 9) == 0) {
    ksv_splash_progress((int)wcstol(step + 9, NULL, 10));
  } else if (wcscmp(step, L"ready") == 0) {
    ksv_splash_ready();
  } else if (wcsncmp(step, L"sleep:", 6) == 0) {
    Sleep((DWORD)wcstol(step + 6, NULL, 10));
  } else if (wcsncmp(step, L"variable:", 9) == 0) {
    write_variable(step + 9);
  } else {
    return 1;
  }
  return 0;
}

/* Started by the launcher as its ksv.exe, which gets no arguments: the
   steps come from KSV_SPLASH_CLIENT_SCRIPT, separated by ';' (and a
   "flood:<lines>" step floods). */
static int run_environment_script(void) {
  static wchar_t script[8192];
  wchar_t* step;
  DWORD length = GetEnvironmentVariableW(L"KSV_SPLASH_CLIENT_SCRIPT", script, 8192);
  if (length == 0 || length >= 8192) return 2;
  for (step = script; step != NULL && *step != 0;) {
    wchar_t* next = wcschr(step, L';');
    if (next != NULL) *next++ = 0;
    if (wcsncmp(step, L"flood:", 6) == 0) {
      int code = flood(wcstol(step + 6, NULL, 10));
      if (code != 0) return code;
    } else if (run_step(step) != 0) {
      return 2;
    }
    step = next;
  }
  return 0;
}

/* The arguments as UTF-16, as the test wrote them. */
int main(void) {
  int argc = 0, i;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == NULL) return 2;
  if (argc < 2) return run_environment_script();
  if (wcscmp(argv[1], L"flood") == 0 && argc == 3) return flood(wcstol(argv[2], NULL, 10));
  if (wcscmp(argv[1], L"script") != 0) return 2;
  for (i = 2; i < argc; ++i) {
    if (run_step(argv[i]) != 0) return 2;
  }
  /* Stays until the launcher has read everything: a product's process
     lives on after its calls. */
  Sleep(300);
  return 0;
}
