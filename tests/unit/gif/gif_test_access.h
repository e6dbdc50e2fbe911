// Reaches the one part of the player's state that nothing public shows.
#pragma once

#include "graphics/animated_gif.h"

namespace ksv {

struct TAnimatedGifTestAccess {
  // Whether an unchanged screen keeps its scaled copy or is scaled again
  // shows only in time taken (measured by the benchmarks); the identity of
  // the kept bitmap is what a test can see.
  static TMemBitmap* Stretched(const TAnimatedGif& G) { return G.FStretchedScreen.get(); }
};

}  // namespace ksv
