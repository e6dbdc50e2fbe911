// The resampler's planning: where the blocks of a reduction end, where the
// segments of an enlargement run, and a reduction fed row by row. None of it
// is pixel work, so it is built for size where the build says so (the pixel
// kernels in membitmap_resample.cpp stay built for speed).
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/errors.h"
#include "graphics/membitmap.h"
#include "graphics/resample_setup.h"

namespace ksv {
namespace resample {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The lane sums of a block (membitmap_resample.cpp) are 16 bits each: they
// hold the sums of up to 257 pixels (255 * 257 = 65535).
constexpr std::int64_t kMaxLaneBlock = 257;

}  // namespace

std::vector<std::int32_t> BlockEnds(std::int32_t Src, std::int32_t Dst) {
  std::vector<std::int32_t> ends(static_cast<std::size_t>(Dst));
  const std::int32_t q = Src / Dst;
  const std::int32_t r = Src % Dst;
  std::int32_t end = 0;
  std::int64_t acc = 0;  // may pass 2^31 on its way to Dst for huge sizes
  for (auto& e : ends) {
    end += q;
    acc += r;
    if (acc >= Dst) {
      acc -= Dst;
      ++end;
    }
    e = end;
  }
  return ends;
}

bool LaneBlocks(std::int32_t Width, std::int32_t Height, std::int32_t NewWidth, std::int32_t NewHeight) {
  const std::int64_t largest = std::int64_t{Width / NewWidth + (Width % NewWidth != 0 ? 1 : 0)} *
                               std::int64_t{Height / NewHeight + (Height % NewHeight != 0 ? 1 : 0)};
  return largest <= kMaxLaneBlock;
}

TSegments BuildSegments(std::int32_t Src, std::int32_t Dst) {
  TSegments s;
  const std::int32_t segments = Src - 1;
  s.Start.resize(static_cast<std::size_t>(segments));
  s.Stop.resize(static_cast<std::size_t>(segments));
  s.Weight.assign(static_cast<std::size_t>(Dst), 0.0f);
  s.Segment.assign(static_cast<std::size_t>(Dst), 0);
  const std::int32_t q = Dst / segments;
  const std::int32_t r = Dst % segments;
  // Segments with the same step pass through the same positions, so the
  // weights of the longest one so far are copied rather than recomputed.
  struct TDone {
    float Step;
    std::int32_t Start, Count;
  };
  std::vector<TDone> done;
  std::int32_t end = 0;
  std::int64_t acc = 0;  // may pass 2^31 on its way to Src for huge sizes
  for (std::int32_t k = 0; k < segments; ++k) {
    const std::int32_t start = end;
    end += q;
    acc += r;
    // The accumulator wraps at Src, not at the number of segments: this is
    // what fixes how the extra columns are spread.
    if (acc >= Src) {
      acc -= Src;
      ++end;
    }
    const bool last = k == segments - 1;
    // The last segment runs to the last target index and its final position
    // lands exactly on the last source pixel, so it takes one step fewer.
    const std::int32_t stop = std::min(last ? Dst : end, Dst);
    const std::int32_t n = last ? Dst - 1 - start : end - start;
    s.Start[static_cast<std::size_t>(k)] = std::min(start, stop);
    s.Stop[static_cast<std::size_t>(k)] = stop;
    const float step = n > 0 ? static_cast<float>(1.0 / n) : 0.0f;  // the step 1/n, held as a float
    for (std::int32_t i = start; i < stop; ++i) s.Segment[static_cast<std::size_t>(i)] = k;
    const std::int32_t count = stop - start;
    if (count <= 0) continue;
    float* weight = s.Weight.data() + start;
    auto same = std::find_if(done.begin(), done.end(), [&](const TDone& d) { return d.Step == step; });
    if (same != done.end() && same->Count >= count) {
      std::copy_n(s.Weight.data() + same->Start, count, weight);
      continue;
    }
    float t = 0.0f;
    for (std::int32_t i = 0; i < count; ++i) {
      weight[i] = static_cast<float>(0.5 - std::cos(kPi * static_cast<double>(t)) / 2.0);
      t = t + step;  // positions accumulate by repeated float addition
    }
    if (same != done.end()) {
      *same = TDone{step, start, count};
    } else {
      done.push_back(TDone{step, start, count});
    }
  }
  return s;
}

}  // namespace resample

using namespace resample;

// ---- TRowReduction --------------------------------------------------------------

struct TRowReduction::TState {
  TState(std::int32_t Width, std::int32_t Height, std::int32_t NewWidth, std::int32_t NewHeight)
      : ColEnds(BlockEnds(Width, NewWidth)),
        RowEnds(BlockEnds(Height, NewHeight)),
        Blocks(Width, ColEnds, LaneBlocks(Width, Height, NewWidth, NewHeight)) {}
  std::vector<std::int32_t> ColEnds, RowEnds;
  TBlockRows Blocks;
};

namespace {

// Raises ERangeError with Message unless Holds.
void Require(bool Holds, const char* Message) {
  if (!Holds) throw ERangeError(Message);
}

}  // namespace

TRowReduction::TRowReduction(std::int32_t Width, std::int32_t Height, std::int32_t NewWidth, std::int32_t NewHeight) {
  Require(Reduces(Width, Height, NewWidth, NewHeight), "TRowReduction: not a reduction");
  FWidth = Width;
  FResult.reset(new TMemBitmap(NewWidth, NewHeight));
  FState = std::make_unique<TState>(Width, Height, NewWidth, NewHeight);
  // Room for the tallest block: its rows lie one after another, as the
  // averaging reads them from a whole picture.
  const std::int32_t tallest = Height / NewHeight + (Height % NewHeight != 0 ? 1 : 0);
  FBlock.resize(static_cast<std::size_t>(tallest) * static_cast<std::size_t>(Width));
}

TRowReduction::~TRowReduction() = default;

bool TRowReduction::Reduces(std::int32_t Width, std::int32_t Height, std::int32_t NewWidth, std::int32_t NewHeight) {
  return NewWidth > 0 && NewHeight > 0 && NewWidth <= Width && NewHeight <= Height &&
         (NewWidth != Width || NewHeight != Height);
}

TMemPixel* TRowReduction::NextRow() {
  return FBlock.data() + static_cast<std::size_t>(FInBlock) * static_cast<std::size_t>(FWidth);
}

void TRowReduction::RowDone() {
  if (!FResult || FTarget == FResult->Height()) return;  // every row is in: more change nothing
  ++FInBlock;
  ++FRows;
  if (FRows < FState->RowEnds[static_cast<std::size_t>(FTarget)]) return;
  FState->Blocks.Average(FBlock.data(), FInBlock,
                         FResult->Data() + static_cast<std::size_t>(FTarget) * static_cast<std::size_t>(FResult->Width()));
  ++FTarget;
  FInBlock = 0;
}

TMemBitmap* TRowReduction::Take() {
  Require(FResult && FTarget == FResult->Height(), "TRowReduction: rows are missing");
  return FResult.release();
}

}  // namespace ksv
