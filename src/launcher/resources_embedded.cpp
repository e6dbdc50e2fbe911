// The program's data for systems whose executables carry no resources: the
// files of resources/ embedded as arrays at build time (ksv_embed_file). Data
// the platform finds with the executable come first, so a backend with a
// resource store of its own is still asked.
#include <cstddef>

#include "launcher/resources.h"
#include "toolkit/platform.h"

// Generated from the files in resources/ at build time (ksv_embed_file).
namespace ksv::embedded {
extern const unsigned char splash_form_json[];
extern const std::size_t splash_form_json_size;
extern const unsigned char background_png[];
extern const std::size_t background_png_size;
extern const unsigned char anim_still_gif[];
extern const std::size_t anim_still_gif_size;
}  // namespace ksv::embedded

namespace ksv::resources {

std::optional<std::span<const std::uint8_t>> Find(const std::string& Name) {
  if (auto own = platform::Current().ProgramResource(Name)) return own;
  using namespace ksv::embedded;
  if (Name == FormDescriptionName) return std::span<const std::uint8_t>(splash_form_json, splash_form_json_size);
  if (Name == BackgroundPictureName) return std::span<const std::uint8_t>(background_png, background_png_size);
  if (Name == AnimStillPictureName) return std::span<const std::uint8_t>(anim_still_gif, anim_still_gif_size);
  return std::nullopt;
}

}  // namespace ksv::resources
