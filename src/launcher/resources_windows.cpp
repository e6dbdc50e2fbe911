// On Windows the form description and its pictures are RCDATA resources of
// the executable (resources/ksvloader.rc), found by the same names as the
// arrays embedded on other systems.
#include "launcher/resources.h"

#include <windows.h>

#include "toolkit/win32/win32_platform.h"

namespace ksv::resources {

std::optional<std::span<const std::uint8_t>> Find(const std::string& Name) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC info = FindResourceW(module, win32::Widen(Name).c_str(), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (info == nullptr) return std::nullopt;
  HGLOBAL loaded = LoadResource(module, info);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) return std::nullopt;
  // Resources stay mapped for the life of the program.
  return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), SizeofResource(module, info));
}

}  // namespace ksv::resources
