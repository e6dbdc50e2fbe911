// PNG decoding for the headless backend, with stb_image. The pixels come out
// as straight-alpha RGBA bytes and are repacked into the surface's words.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include "toolkit/headless/headless_platform.h"

namespace ksv::headless {

bool HeadlessPlatform::DecodePng(std::span<const std::uint8_t> Data, TSurface& Out) {
  if (Data.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  int w = 0, h = 0, channels = 0;
  stbi_uc* rgba = stbi_load_from_memory(Data.data(), static_cast<int>(Data.size()), &w, &h, &channels, 4);
  if (rgba == nullptr) return false;
  Out.SetSize(w, h);
  const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  for (std::size_t i = 0; i < count; ++i) {
    const stbi_uc* p = rgba + 4 * i;
    Out.Pixels[i] = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
  stbi_image_free(rgba);
  return true;
}

}  // namespace ksv::headless
