// What the files of the Windows backend share: error texts, rectangles, the
// DIB layout of our surfaces, the exception carried across system frames,
// System32-only library loading (system_library.h), and each concern's entry
// points, which Win32Platform (win32_platform.cpp) puts behind the platform
// interface.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/platform.h"
#include "toolkit/process_tree.h"
#include "toolkit/win32/dib.h"
#include "toolkit/win32/system_library.h"
#include "toolkit/win32/wide_text.h"

namespace ksv::win32 {

// ---- shared helpers (win32_common.cpp) -------------------------------------------

// The system's text for an error code, without the trailing line break.
std::string SystemMessage(DWORD Code);

// Raises EOSError "<What>: <the system's text for GetLastError()>".
[[noreturn]] void RaiseLastOSError(const std::string& What);

TRect FromRECT(const RECT& R);
// The common part of two rectangles; the empty rectangle when they do not meet.
TRect Intersect(const TRect& A, const TRect& B);

// An exception raised by our code inside a call that the system made (a
// window procedure) must not cross the system's frames: CallFromSystem keeps
// it, and RaisePending raises it again once the system call has returned.
template <typename F>
void CallFromSystem(F&& Fn);
void KeepPending(std::exception_ptr E);
bool HasPending();
void RaisePending();

template <typename F>
void CallFromSystem(F&& Fn) {
  if (HasPending()) return;
  try {
    Fn();
  } catch (...) {
    KeepPending(std::current_exception());
  }
}

// ---- windows (win32_window.cpp) -----------------------------------------------------

// True when this program draws at the monitors' own scale (a build with
// KSV_DPI_AWARE, whose manifest declares it); false when it leaves scaling
// to the system and so sees 96 DPI everywhere.
bool DpiAware();
// A monitor's effective DPI: GetDpiForMonitor where the system has it
// (Windows 8.1 and later), else the system DPI; 96 when not DPI aware or
// when the system gives no answer.
std::int32_t MonitorDpi(HMONITOR Monitor);
// The system DPI as this program sees it (96 when it is not DPI aware),
// asked of the system once: it is fixed for the life of the process.
std::int32_t SystemDpi();

std::unique_ptr<platform::IWindow> NewWindow(platform::IWindowHost& Host, const platform::WindowParams& Params);

// ---- text (win32_text.cpp) ----------------------------------------------------------

TSize MeasureText(const platform::FontSpec& Font, const std::string& Line);
void RenderText(TSurface& Surface, const TRect& Clip, std::int32_t X, std::int32_t Y, const platform::FontSpec& Font,
                TColor Color, const std::string& Line);
std::string AnsiToUtf8(std::string_view Text);
// The system's message font is read once and kept; a change of the system's
// settings makes the next font read it again.
void ForgetMessageFont();

// ---- dialogs (win32_dialogs.cpp) -------------------------------------------------------

void ShowMessage(const std::string& Caption, const std::string& Text, platform::IWindow* Owner);
bool ErrorDialog(const std::string& Caption, const std::string& Text, platform::IWindow* Owner);

// ---- processes (win32_process.cpp) ----------------------------------------------------

std::unique_ptr<platform::IChildProcess> StartProcess(const platform::ProcessStartInfo& Info);
std::unique_ptr<platform::Platform::IElevatedStart> BeginElevated(const platform::ProcessStartInfo& Info,
                                                                platform::IWindow* Owner);
platform::StartupSettings StartedWith();

// ---- a tree without a job (win32_tree.cpp) ---------------------------------------------

// The tree of the started process (a handle with at least SYNCHRONIZE and
// PROCESS_QUERY_LIMITED_INFORMATION), followed by parent ids; none when the
// system gives no creation time for it.
std::unique_ptr<platform::TParentIdTree> ParentIdTreeOf(HANDLE Process, DWORD ProcessId);

// ---- processes and files (win32_files.cpp) -------------------------------------------

// What CreateProcess receives for a start: the command line (the program
// and its arguments quoted by Windows' rules), the creation flags, and the
// show-window value (none: STARTF_USESHOWWINDOW is not set).
std::string CommandLineFor(const platform::ProcessStartInfo& Info);
// The arguments alone, quoted and joined as in CommandLineFor.
std::string ArgumentsFor(const platform::ProcessStartInfo& Info);
DWORD CreationFlagsFor(const platform::ProcessStartInfo& Info);
std::optional<WORD> ShowWindowFor(const platform::ProcessStartInfo& Info);

std::unique_ptr<platform::TProcessHelperCore> NewProcessHelper(const std::string& MarkerName);
std::string ModuleFileName();
platform::FileKind GetFileKind(const std::string& Path);
std::unique_ptr<platform::IHeldFile> OpenHeld(const std::string& Path);
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& Path);
std::optional<std::span<const std::uint8_t>> ProgramResource(const std::string& Name);

// ---- the splash channel (win32_pipe.cpp) ------------------------------------------------

std::unique_ptr<platform::Platform::ISplashChannel> OpenSplashChannel(platform::Platform::ISplashChannelEvents& Events);

}  // namespace ksv::win32
