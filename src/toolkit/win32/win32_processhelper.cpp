#include "toolkit/win32/win32_processhelper.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "toolkit/win32/system_library.h"
#include "toolkit/win32/wide_text.h"
#include "toolkit/win32/win32_internal.h"

namespace ksv::win32 {

namespace {

// The mutex that tells a living first program from a leftover atom. Atom
// names compare without regard to case, mutex names do not, so the mutex is
// named after the folded atom name.
std::wstring MutexNameFor(const std::string& AtomName) {
  std::wstring name = Widen(AtomName);
  CharLowerBuffW(name.data(), static_cast<DWORD>(name.size()));
  return L"Local\\ksvloader-" + name;
}

// DWMWA_CLOAKED, which older SDK headers do not name.
constexpr DWORD kDwmCloaked = 14;

// Whether the desktop window manager keeps the window from the screen
// (a framework's window before its first frame, a window on another virtual
// desktop). dwmapi.dll is loaded from the system folder the first time a
// window is asked about; a system without it, or that does not answer (as
// Windows 7 and Wine), has nothing cloaked.
bool Cloaked(HWND Window) {
  using DwmGetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, PVOID, DWORD);
  static const auto get = SystemFunction<DwmGetWindowAttributeFn>(L"dwmapi.dll", "DwmGetWindowAttribute");
  if (get == nullptr) return false;
  DWORD cloaked = 0;
  return SUCCEEDED(get(Window, kDwmCloaked, &cloaked, sizeof cloaked)) && cloaked != 0;
}

struct TWindowListing {
  std::span<const std::uint32_t> ProcessIds;
  platform::WindowListing Result;
};

BOOL CALLBACK ListWindowCallback(HWND Window, LPARAM Param) {
  auto* listing = reinterpret_cast<TWindowListing*>(Param);
  DWORD owner = 0;
  GetWindowThreadProcessId(Window, &owner);
  const auto& ids = listing->ProcessIds;
  if (std::find(ids.begin(), ids.end(), owner) == ids.end()) return TRUE;
  platform::WindowFacts facts;
  facts.Window = reinterpret_cast<std::uintptr_t>(Window);
  facts.ProcessId = owner;
  facts.Owner = reinterpret_cast<std::uintptr_t>(GetWindow(Window, GW_OWNER));
  facts.Visible = IsWindowVisible(Window) != FALSE;
  facts.Enabled = IsWindowEnabled(Window) != FALSE;
  facts.Minimized = IsIconic(Window) != FALSE;
  RECT r{};
  if (GetWindowRect(Window, &r)) facts.Bounds = FromRECT(r);
  // Only a window that could show at all is worth a question to the
  // desktop window manager.
  facts.Cloaked = facts.Visible && Cloaked(Window);
  if ((GetWindowLongPtrW(Window, GWL_EXSTYLE) & WS_EX_LAYERED) != 0) {
    BYTE alpha = 255;
    DWORD flags = 0;
    // A window drawn by UpdateLayeredWindow has no attributes to read.
    if (GetLayeredWindowAttributes(Window, nullptr, &alpha, &flags) && (flags & LWA_ALPHA) != 0)
      facts.LayeredAlpha = alpha;
  }
  listing->Result.Windows.push_back(facts);
  return TRUE;
}

BOOL CALLBACK ListMonitorCallback(HMONITOR, HDC, LPRECT Rect, LPARAM Param) {
  reinterpret_cast<std::vector<TRect>*>(Param)->push_back(FromRECT(*Rect));
  return TRUE;
}

}  // namespace

TProcessHelperWindows::TProcessHelperWindows(const std::string& AtomName) {
  const std::wstring atomName = Widen(AtomName);

  // Take the mutex before looking at the atom: this closes the gap between
  // look-up and addition, and tells whether the holder of a found atom is
  // still alive (a killed holder leaves the mutex abandoned or gone).
  ScopedHandle mutex(CreateMutexW(nullptr, FALSE, MutexNameFor(AtomName).c_str()));
  const bool haveMutex = mutex.Valid();
  bool holderAlive = false;
  if (haveMutex) {
    const DWORD wait = WaitForSingleObject(mutex.Get(), 0);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
      FMutex = ScopedMutexOwnership(std::move(mutex));
    } else {
      holderAlive = true;
    }
  }

  const ATOM found = GlobalFindAtomW(atomName.c_str());
  if (!haveMutex) {
    // No mutex to be had: the atom alone decides.
    FMarkerExisted = found != 0;
  } else {
    // A living holder owns the marker (or is about to add it). Otherwise this
    // program is the first one, and a marker found now was left by one that
    // died without removing it: keep it as our own.
    FMarkerExisted = holderAlive;
  }
  // A later program neither adds to the marker nor later removes it.
  if (!FMarkerExisted) FOwnAtom = ScopedGlobalAtom(found != 0 ? found : GlobalAddAtomW(atomName.c_str()));
}

TProcessHelperWindows::~TProcessHelperWindows() = default;

bool TProcessHelperWindows::AlreadyRunning() { return FMarkerExisted; }

platform::WindowListing TProcessHelperWindows::ListWindows(std::span<const std::uint32_t> ProcessIds) {
  TWindowListing listing{ProcessIds, {}};
  if (ProcessIds.empty()) return {};
  EnumWindows(ListWindowCallback, reinterpret_cast<LPARAM>(&listing));
  if (!listing.Result.Windows.empty())
    EnumDisplayMonitors(nullptr, nullptr, ListMonitorCallback, reinterpret_cast<LPARAM>(&listing.Result.Monitors));
  return std::move(listing.Result);
}

std::optional<std::string> TProcessHelperWindows::ProgramPath(std::uint32_t ProcessId) {
  const ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, ProcessId));
  if (!process.Valid()) return std::nullopt;
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD size = static_cast<DWORD>(path.size());
    if (QueryFullProcessImageNameW(process.Get(), 0, path.data(), &size)) {
      path.resize(size);
      return Narrow(path);
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() >= 32768) return std::nullopt;
    path.resize(path.size() * 2);
  }
}

void TProcessHelperWindows::AllowForeground(std::uint32_t ProcessId) { AllowSetForegroundWindow(ProcessId); }

// The window a user would pick: an owned dialog in front of the product's
// main window, rather than the window behind it.
void TProcessHelperWindows::GiveForeground(std::uintptr_t Window) {
  HWND window = reinterpret_cast<HWND>(Window);
  HWND root = GetAncestor(window, GA_ROOTOWNER);
  HWND popup = GetLastActivePopup(root != nullptr ? root : window);
  SetForegroundWindow(popup != nullptr ? popup : window);
}

}  // namespace ksv::win32
