// Test oracle: decodes a GIF with giflib and composes giflib's colour
// indices with the player's own rules, so that our decoder and player can be
// compared with it pixel for pixel.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace ksv::test {

struct OracleFrame {
  int left = 0, top = 0, width = 0, height = 0;
  int delayMs = 0, disposal = 0;
  std::uint32_t transparent = 0;     // the table entry named transparent, as a BGRA word, or 0
  std::vector<std::uint32_t> pixels;  // BGRA words, straight alpha
};

struct OracleGif {
  int width = 0, height = 0;
  std::uint32_t background = 0;  // 0x00BBGGRR, 0 when none
  std::vector<OracleFrame> frames;
  std::vector<std::vector<std::uint32_t>> screens;  // after each frame of the first cycle
};

inline std::uint32_t Bgra(const GifColorType& C) {
  return 0xFF000000u | (static_cast<std::uint32_t>(C.Red) << 16) | (static_cast<std::uint32_t>(C.Green) << 8) | C.Blue;
}

inline std::string ErrorText(int Code) {
  const char* text = GifErrorString(Code);
  return text ? text : "error " + std::to_string(Code);
}

// nullopt when giflib rejects the stream.
inline std::optional<OracleGif> OracleDecode(const std::vector<std::uint8_t>& Bytes, std::string* Error = nullptr) {
  struct Mem {
    const std::vector<std::uint8_t>* b;
    std::size_t pos;
  } mem{&Bytes, 0};
  auto read = [](GifFileType* g, GifByteType* out, int n) -> int {
    auto* m = static_cast<Mem*>(g->UserData);
    const std::size_t k = std::min(static_cast<std::size_t>(n), m->b->size() - std::min(m->pos, m->b->size()));
    if (k) std::memcpy(out, m->b->data() + m->pos, k);
    m->pos += k;
    return static_cast<int>(k);
  };
  int err = 0;
  GifFileType* gif = DGifOpen(&mem, read, &err);
  if (!gif) {
    if (Error) *Error = ErrorText(err);
    return std::nullopt;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    if (Error) *Error = ErrorText(gif->Error);
    DGifCloseFile(gif, &err);
    return std::nullopt;
  }
  OracleGif out;
  out.width = gif->SWidth;
  out.height = gif->SHeight;
  if (gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
    const GifColorType c = gif->SColorMap->Colors[gif->SBackGroundColor];
    out.background = c.Red | (c.Green << 8) | (c.Blue << 16);
  }
  // The graphic control state carries from image to image; a delay of 0
  // keeps the one in force.
  int transparentIndex = -1, delay = 100, disposal = 2;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& im = gif->SavedImages[i];
    for (int e = 0; e < im.ExtensionBlockCount; ++e) {
      const ExtensionBlock& b = im.ExtensionBlocks[e];
      if (b.Function != GRAPHICS_EXT_FUNC_CODE || b.ByteCount < 4) continue;
      const auto* p = b.Bytes;
      transparentIndex = (p[0] & 1) ? p[3] : -1;
      const int d = p[1] | (p[2] << 8);
      if (d) delay = d * 10;
      disposal = (p[0] >> 2) & 7;
    }
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
    const int count = map ? map->ColorCount : 0;
    OracleFrame f;
    f.left = im.ImageDesc.Left;
    f.top = im.ImageDesc.Top;
    f.width = im.ImageDesc.Width;
    f.height = im.ImageDesc.Height;
    f.delayMs = delay;
    f.disposal = disposal;
    f.transparent = transparentIndex >= 0 && transparentIndex < count ? Bgra(map->Colors[transparentIndex]) : 0;
    f.pixels.assign(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height), 0);
    for (std::size_t k = 0; k < f.pixels.size() && im.RasterBits; ++k) {
      const int v = im.RasterBits[k];
      if (v != transparentIndex && v < count) f.pixels[k] = Bgra(map->Colors[v]);
    }
    out.frames.push_back(std::move(f));
  }
  DGifCloseFile(gif, &err);

  // Composition: disposal 2 clears the whole screen, 3 restores the screen
  // from before the frame, and only opaque pixels are laid down.
  std::vector<std::uint32_t> screen(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height), 0), saved;
  int previous = 0;
  for (const OracleFrame& f : out.frames) {
    if (previous == 2) std::fill(screen.begin(), screen.end(), 0u);
    if (previous == 3 && !saved.empty()) screen = saved;
    if (f.disposal == 3) saved = screen;
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) {
        const int sx = f.left + x, sy = f.top + y;
        const std::uint32_t p = f.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(f.width) + static_cast<std::size_t>(x)];
        if (sx < out.width && sy < out.height && (p >> 24) == 255)
          screen[static_cast<std::size_t>(sy) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(sx)] = p;
      }
    previous = f.disposal;
    out.screens.push_back(screen);
  }
  return out;
}

}  // namespace ksv::test
