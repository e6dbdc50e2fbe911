// Writes the pixels the launcher's splash shows under its labels, for the
// same-pixels reference of the start measurement (ksv_ref_splash):
//   ksv_splash_pixels <background.png> <width> <height> <form colour> <out.bgra>
// The picture is decoded by the launcher's PNG decoder and scaled by its
// resampler to the largest size that fits width x height with its aspect
// kept, centred (the background image's Stretch, Proportional and Center),
// and laid over the form's colour (a decimal TColor, 0x00BBGGRR) as the
// launcher's first paint lays it over its cleared surface. The output is
// width x height pixels, rows top to bottom, each the bytes blue, green, red,
// alpha: the layout of a top-down 32-bit DIB. Built for the machine that
// runs the build; the resampling is bit-exact on every system, so these are
// the pixels the Windows launcher computes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/canvas.h"
#include "graphics/membitmap.h"
#include "toolkit/png/png_decode.h"

namespace {

using namespace ksv;

int Usage() {
  std::fprintf(stderr, "usage: ksv_splash_pixels <background.png> <width> <height> <form colour> <out.bgra>\n");
  return 2;
}

// TImage::FitRect for a stretched, proportional, centred picture.
TRect FitProportional(std::int32_t Pw, std::int32_t Ph, std::int32_t Cw, std::int32_t Ch) {
  std::int32_t w = Cw, h = Ch;
  const std::int64_t e = static_cast<std::int64_t>(Ph) * Cw / Pw;
  if (Ch < e) {
    w = static_cast<std::int32_t>(static_cast<std::int64_t>(Pw) * Ch / Ph);
  } else {
    h = static_cast<std::int32_t>(e);
  }
  const std::int32_t x = (Cw - w) / 2, y = (Ch - h) / 2;
  return TRect{x, y, x + w, y + h};
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc != 6) return Usage();
  const long width = std::strtol(Argv[2], nullptr, 10);
  const long height = std::strtol(Argv[3], nullptr, 10);
  const unsigned long colour = std::strtoul(Argv[4], nullptr, 10);
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || colour > 0xFFFFFF) return Usage();
  try {
    std::ifstream in(Argv[1], std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) throw std::runtime_error("cannot read the picture");
    const TMemBitmapRef picture(DecodePngBitmap(bytes));
    if (!picture || picture->Width() == 0 || picture->Height() == 0)
      throw std::runtime_error("not a PNG the launcher decodes");

    TSurface surface;
    surface.SetSize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    TCanvas canvas(&surface);
    canvas.Brush.Color = static_cast<TColor>(colour);
    canvas.FillRect(TRect{0, 0, surface.Width, surface.Height});
    const TRect dest = FitProportional(picture->Width(), picture->Height(), surface.Width, surface.Height);
    TMemBitmapRef scaled;
    const TMemBitmap* drawn = picture.get();
    if (dest.Width() != picture->Width() || dest.Height() != picture->Height()) {
      scaled.reset(picture->Resample(dest.Width(), dest.Height()));
      drawn = scaled.get();
    }
    canvas.ComposeBgra(dest.Left, dest.Top, drawn->Width(), drawn->Height(),
                       reinterpret_cast<const std::uint8_t*>(drawn->Data()));

    std::ofstream out(Argv[5], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(surface.Pixels.data()),
              static_cast<std::streamsize>(surface.Pixels.size() * sizeof(std::uint32_t)));
    out.close();
    if (!out) throw std::runtime_error(std::string("cannot write ") + Argv[5]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ksv_splash_pixels: %s: %s\n", Argv[1], e.what());
    return 1;
  }
  return 0;
}
