#include "launcher/processhelper_windows.h"

#include <windows.h>

#include <string>

#include "toolkit/win32/wide_text.h"

namespace ksv::launcher {

namespace {

using win32::Widen;

// The mutex that tells a living first launcher from a leftover atom. Atom
// names compare without regard to case, mutex names do not, so the mutex is
// named after the folded atom name.
std::wstring MutexNameFor(const std::string& AtomName) {
  std::wstring name = Widen(AtomName);
  CharLowerBuffW(name.data(), static_cast<DWORD>(name.size()));
  return L"Local\\ksvloader-" + name;
}

struct TWindowSearch {
  std::uint32_t ProcessId;
  bool Found;
};

BOOL CALLBACK EnumWindowsCallback(HWND Window, LPARAM Param) {
  auto* search = reinterpret_cast<TWindowSearch*>(Param);
  DWORD owner = 0;
  GetWindowThreadProcessId(Window, &owner);
  if (owner == search->ProcessId && IsWindowEnabled(Window) && IsWindowVisible(Window)) {
    search->Found = true;
    return FALSE;
  }
  return ~BOOL{0};  // all bits set: go on
}

}  // namespace

TProcessHelperWindows::TProcessHelperWindows() : TProcessHelperWindows(MarkerAtomName) {}

TProcessHelperWindows::TProcessHelperWindows(const std::string& AtomName) {
  const std::wstring atomName = Widen(AtomName);

  // Take the mutex before looking at the atom: this closes the gap between
  // look-up and addition, and tells whether the holder of a found atom is
  // still alive (a killed holder leaves the mutex abandoned or gone).
  HANDLE mutex = CreateMutexW(nullptr, FALSE, MutexNameFor(AtomName).c_str());
  bool holderAlive = false;
  if (mutex != nullptr) {
    const DWORD wait = WaitForSingleObject(mutex, 0);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
      FMutex = mutex;
    } else {
      holderAlive = true;
      CloseHandle(mutex);
    }
  }

  FAtom = GlobalFindAtomW(atomName.c_str());
  if (mutex == nullptr) {
    // No mutex to be had: the atom alone decides.
    FMarkerExisted = FAtom != 0;
  } else if (holderAlive) {
    // A living launcher owns the marker (or is about to add it).
    FMarkerExisted = true;
  } else {
    // This launcher is the first one. A marker found now was left by a
    // launcher that died without removing it: keep it as our own.
    FMarkerExisted = false;
  }
  // A later launcher neither adds to the marker nor later removes it.
  if (!FMarkerExisted && FAtom == 0) FAtom = GlobalAddAtomW(atomName.c_str());
}

TProcessHelperWindows::~TProcessHelperWindows() {
  if (!FMarkerExisted && FAtom != 0) GlobalDeleteAtom(FAtom);
  if (FMutex != nullptr) {
    ReleaseMutex(static_cast<HANDLE>(FMutex));
    CloseHandle(static_cast<HANDLE>(FMutex));
  }
}

bool TProcessHelperWindows::AlreadyRunning() { return FMarkerExisted; }

bool TProcessHelperWindows::HasVisibleWindow(std::uint32_t ProcessId) {
  TWindowSearch search{ProcessId, false};
  EnumWindows(EnumWindowsCallback, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

}  // namespace ksv::launcher
