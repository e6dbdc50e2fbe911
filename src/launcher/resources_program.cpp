// The program's data for systems whose executables carry them (on Windows,
// RCDATA resources made from resources/ksvloader.rc): what the platform
// finds with the executable, nothing embedded besides.
#include "launcher/resources.h"
#include "toolkit/platform.h"

namespace ksv::resources {

std::optional<std::span<const std::uint8_t>> Find(const std::string& Name) {
  return platform::Current().ProgramResource(Name);
}

}  // namespace ksv::resources
