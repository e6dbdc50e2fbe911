// A random animation for differential and robustness tests.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "gif_builder.h"

namespace ksv::test {

// Random animations made here: frames at offsets (some outside the screen),
// odd sizes, delays including 0, all disposal methods, interlace, local
// tables, transparency, all minimum code sizes, and encoders that clear a
// full table or keep using it.
inline Bytes RandomAnimation(std::mt19937& Rng, bool MayEndWithoutTrailer = false) {
  auto r = [&](int N) { return static_cast<int>(Rng() % static_cast<unsigned>(N)); };
  const auto table = [&](int Bits) {
    std::vector<Rgb> t(std::size_t{1} << Bits);
    for (auto& c : t) c = Rgb{static_cast<std::uint8_t>(Rng()), static_cast<std::uint8_t>(Rng()), static_cast<std::uint8_t>(Rng())};
    return t;
  };
  const int sw = 1 + r(70), sh = 1 + r(50);
  GifBuilder b(r(2) ? "GIF89a" : "GIF87a");
  const bool global = r(4) != 0;
  b.Screen(static_cast<std::uint16_t>(sw), static_cast<std::uint16_t>(sh), global ? table(1 + r(8)) : std::vector<Rgb>{},
           static_cast<std::uint8_t>(r(256)));
  if (r(2)) b.Netscape();
  const int frames = 1 + r(6);
  for (int i = 0; i < frames; ++i) {
    if (r(3)) b.Gce(r(8), static_cast<std::uint16_t>(r(4) ? r(30) : 0), r(3) ? r(256) : -1);
    if (r(5) == 0) b.Comment("frame " + std::to_string(i));
    const int w = 1 + r(60), h = 1 + r(45);
    const bool local = !global || r(4) == 0;
    const int bits = 1 + r(8);
    const std::vector<Rgb> lt = local ? table(bits) : std::vector<Rgb>{};
    const unsigned m = static_cast<unsigned>(std::max(2, bits));
    std::vector<std::uint16_t> v(static_cast<std::size_t>(w * h));
    int run = 0;
    std::uint16_t last = 0;
    for (auto& x : v) {
      if (run-- <= 0) {
        last = static_cast<std::uint16_t>(r(1 << bits));
        run = r(3) ? r(12) : 0;
      }
      x = last;
    }
    LzwOptions opt;
    opt.ClearWhenFull = r(3) != 0;
    b.Image(static_cast<std::uint16_t>(r(sw + 10)), static_cast<std::uint16_t>(r(sh + 10)), static_cast<std::uint16_t>(w),
            static_cast<std::uint16_t>(h), v, m, lt, r(2) != 0, opt);
  }
  if (!MayEndWithoutTrailer || r(6)) b.Trailer();  // giflib needs the trailer
  return b.Get();
}


}  // namespace ksv::test
