// The data the launcher carries: its form description, its pictures and the
// splash animation, found by name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ksv::resources {

// Names the form description uses for its pictures.
inline constexpr const char* FormDescriptionName = "TSPLASHFORM";
inline constexpr const char* BackgroundPictureName = "KSV_BACKGROUND";
inline constexpr const char* AnimStillPictureName = "KSV_ANIMSTILL";

// The bytes of the named resource; none when the program has no such resource.
// Defined by the program's choice of where its data live:
// ksv_launcher_program_resources (the executable's own resources, Windows)
// or ksv_launcher_embedded_resources (arrays embedded at build time).
std::optional<std::span<const std::uint8_t>> Find(const std::string& Name);

}  // namespace ksv::resources
