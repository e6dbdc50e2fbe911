// What the GIF tests share: a clock moved by hand and reading a file whole.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/animated_gif.h"
#include "graphics/gif_clock.h"

namespace ksv::test {

// A clock the tests move by hand, in milliseconds, for the images it drives.
struct ManualClock {
  double Ms = 1000.0 * 86400.0 * 45000.0;  // some day in 2023
  TGifClock Clock() {
    return [this] { return DaysFromMs(Ms); };
  }
  void Drive(TAnimatedGif& Gif) { Gif.SetClock(Clock()); }
  void Advance(double D) { Ms += D; }
};

inline std::vector<std::uint8_t> ReadFileBytes(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace ksv::test
