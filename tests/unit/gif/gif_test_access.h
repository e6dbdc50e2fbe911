// Reaches the player's private state for tests.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "graphics/animated_gif.h"
#include "graphics/gif_clock.h"

namespace ksv {

struct TAnimatedGifTestAccess {
  static void PrepareFrame(TAnimatedGif& G, int W, int H) { G.PrepareFrame(W, H); }
  static double& ElapsedMs(TAnimatedGif& G) { return G.FElapsedMs; }
  static int CurrentIndex(const TAnimatedGif& G) { return G.FCurrentIndex; }
  static bool ScreenChanged(const TAnimatedGif& G) { return G.FScreenChanged; }
  static TMemBitmap* Composed(TAnimatedGif& G) { return G.FComposedScreen.get(); }
  static TMemBitmap* Stretched(TAnimatedGif& G) { return G.FStretchedScreen.get(); }
  static TMemBitmap* LastPainted(TAnimatedGif& G) { return G.FLastPainted.get(); }
  static TMemBitmap* SavedBackground(TAnimatedGif& G) { return G.FSavedBackground.get(); }
  static TMemBitmap* RestoreScreen(TAnimatedGif& G) { return G.FRestoreScreen.get(); }
  static int PreviousDisposal(const TAnimatedGif& G) { return G.FPreviousDisposal; }
};

namespace test {

// A clock the tests move by hand, in milliseconds.
struct ManualClock {
  double Ms = 1000.0 * 86400.0 * 45000.0;  // some day in 2023
  ManualClock() {
    SetGifClock([this] { return Ms / 86400000.0; });
  }
  ~ManualClock() { SetGifClock({}); }
  void Advance(double D) { Ms += D; }
};

inline std::vector<std::uint8_t> ReadFileBytes(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace test
}  // namespace ksv
