#include "toolkit/win32/win32_processhelper.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "toolkit/win32/wide_text.h"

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

// The search of FindVisibleWindow: the first usable window of any of the
// processes.
struct TTreeWindowSearch {
  std::span<const std::uint32_t> ProcessIds;
  std::optional<platform::FoundWindow> Found;
};

BOOL CALLBACK EnumTreeWindowsCallback(HWND Window, LPARAM Param) {
  auto* search = reinterpret_cast<TTreeWindowSearch*>(Param);
  DWORD owner = 0;
  GetWindowThreadProcessId(Window, &owner);
  const auto& ids = search->ProcessIds;
  if (std::find(ids.begin(), ids.end(), owner) != ids.end() && IsWindowEnabled(Window) && IsWindowVisible(Window)) {
    search->Found = platform::FoundWindow{owner, reinterpret_cast<std::uintptr_t>(Window)};
    return FALSE;
  }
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

std::optional<platform::FoundWindow> TProcessHelperWindows::FindVisibleWindow(
    std::span<const std::uint32_t> ProcessIds) {
  if (ProcessIds.empty()) return std::nullopt;
  TTreeWindowSearch search{ProcessIds, std::nullopt};
  EnumWindows(EnumTreeWindowsCallback, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

void TProcessHelperWindows::AllowForeground(std::uint32_t ProcessId) { AllowSetForegroundWindow(ProcessId); }

void TProcessHelperWindows::GiveForeground(std::uintptr_t Window) {
  SetForegroundWindow(reinterpret_cast<HWND>(Window));
}

}  // namespace ksv::win32
