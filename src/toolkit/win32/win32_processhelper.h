// The process helper on Windows: the single-instance marker (a global atom,
// backed by a session mutex so that a marker left by a killed program does
// not block every later one), the listing of a program's top-level windows
// and the foreground.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/platform.h"
#include "toolkit/win32/win32_handles.h"

namespace ksv::win32 {

class TProcessHelperWindows final : public platform::TProcessHelperCore {
 public:
  // Looks the marker AtomName up and adds it when absent.
  explicit TProcessHelperWindows(const std::string& AtomName);
  ~TProcessHelperWindows() override;
  TProcessHelperWindows(const TProcessHelperWindows&) = delete;
  TProcessHelperWindows& operator=(const TProcessHelperWindows&) = delete;

  bool AlreadyRunning() override;
  platform::WindowListing ListWindows(std::span<const std::uint32_t> ProcessIds) override;
  std::optional<std::string> ProgramPath(std::uint32_t ProcessId) override;
  void AllowForeground(std::uint32_t ProcessId) override;
  void GiveForeground(std::uintptr_t Window) override;

 private:
  // Members end in reverse order: the atom goes before the mutex is let go,
  // so no later program sees the mutex free while our marker still stands.
  ScopedMutexOwnership FMutex;   // the session mutex while this program owns it
  ScopedGlobalAtom FOwnAtom;     // the marker while this program is its holder
  bool FMarkerExisted = false;   // another living program held the marker
};

}  // namespace ksv::win32
