// Shared by the resampler's planning (membitmap_resample_setup.cpp, built
// for size) and its pixel work (membitmap_resample.cpp, built for speed).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/membitmap.h"

namespace ksv::resample {

// Block ends of an area average: End[i] = floor((i + 1) * Src / Dst), found
// incrementally with the remainder accumulator.
std::vector<std::int32_t> BlockEnds(std::int32_t Src, std::int32_t Dst);

// Whether the blocks of a Width x Height to NewWidth x NewHeight reduction
// are small enough for the exact integer sums in 16-bit lanes.
bool LaneBlocks(std::int32_t Width, std::int32_t Height, std::int32_t NewWidth, std::int32_t NewHeight);

// The target positions between neighbouring source pixels for one direction
// of an enlargement: for each target index, the segment (the left or upper
// source pixel) and the cosine weight towards the next source pixel.
struct TSegments {
  std::vector<std::int32_t> Start;    // first target index of each segment
  std::vector<std::int32_t> Stop;     // one past its last target index
  std::vector<float> Weight;          // per target index
  std::vector<std::int32_t> Segment;  // per target index
};
TSegments BuildSegments(std::int32_t Src, std::int32_t Dst);

// The average of one target row's blocks, from the source rows it covers,
// one after another. Each band of rows, and each reduction made row by row,
// has one of its own.
class TBlockRows {
 public:
  TBlockRows(std::int32_t Width, const std::vector<std::int32_t>& ColEnds, bool Lanes);
  ~TBlockRows();
  TBlockRows(const TBlockRows&) = delete;
  TBlockRows& operator=(const TBlockRows&) = delete;
  void Average(const TMemPixel* Rows, std::int32_t RowCount, TMemPixel* Out);

 private:
  struct TWork;
  std::int32_t FWidth;
  const std::vector<std::int32_t>& FColEnds;
  std::unique_ptr<TWork> FWork;
};

}  // namespace ksv::resample
