// The process helper on Windows: the single-instance marker (a global atom,
// backed by a session mutex so that a marker left by a killed launcher does
// not block every later one) and the probe for a usable top-level window.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/processhelper.h"

namespace ksv::launcher {

// The marker's name in the global atom table. Other programs look for it, so
// it never changes.
inline constexpr const char* MarkerAtomName = "ZdskcxuzBfmwhanqIjwymg";

class TProcessHelperWindows : public TProcessHelperCore {
 public:
  // Looks the marker up and adds it when absent.
  TProcessHelperWindows();
  // The same with another marker name (tests use private names so that they
  // never meet a real launcher or each other).
  explicit TProcessHelperWindows(const std::string& AtomName);
  ~TProcessHelperWindows() override;
  TProcessHelperWindows(const TProcessHelperWindows&) = delete;
  TProcessHelperWindows& operator=(const TProcessHelperWindows&) = delete;

  bool AlreadyRunning() override;
  bool HasVisibleWindow(std::uint32_t ProcessId) override;

 private:
  std::uint16_t FAtom = 0;       // the marker as found or added; 0: none held
  bool FMarkerExisted = false;   // another living launcher held the marker
  void* FMutex = nullptr;        // the session mutex while this launcher owns it
};

}  // namespace ksv::launcher
