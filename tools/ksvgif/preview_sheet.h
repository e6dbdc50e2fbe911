// The pieces of ksvgif's pictures: PNG in and out, the background the splash
// puts under its animation, and the contact sheet of composed frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/membitmap.h"

namespace ksv {

// PNG bytes of Bitmap, RGBA with straight alpha.
std::vector<std::uint8_t> EncodePng(const TMemBitmap& Bitmap);
// A PNG (any colour type) as a new bitmap. Name is for messages. A picture of
// more than MaxPixels pixels is refused before it is decoded.
TMemBitmap* DecodePng(const std::vector<std::uint8_t>& Bytes, const std::string& Name, std::uint64_t MaxPixels);

// The splash's animation rectangle is 256 x 256 in the design, centred on the
// background; shown at W x H, the background is scaled by W/256 across and
// H/256 down.
inline constexpr int kDesignAnimationSize = 256;
// Pixels of Picture scaled so that the animation rectangle is W x H.
std::uint64_t ScaledBackgroundPixels(const TMemBitmap& Picture, int W, int H);
// The centred W x H part of Picture scaled that way, over a checkerboard
// where the picture is transparent or does not reach.
TMemBitmap* BackgroundUnderAnimation(const TMemBitmap& Picture, int W, int H);
// A W x H checkerboard of 8-pixel squares: what shows through transparency.
TMemBitmap* Checkerboard(int W, int H);

// A grid of frames in play order, each with a caption under it.
struct TSheetLayout {
  int CellWidth = 0, CellHeight = 0;  // a frame's picture
  int SlotWidth = 0, SlotHeight = 0;  // picture, caption and gap
  int Columns = 0, Rows = 0;
  std::int64_t Width = 0, Height = 0;
  int TextScale = 1;
  std::uint64_t Pixels() const { return static_cast<std::uint64_t>(Width) * static_cast<std::uint64_t>(Height); }
  // Top left of picture Index.
  int Left(int Index) const;
  int Top(int Index) const;
};
inline constexpr int kSheetGap = 8;
TSheetLayout LayOutSheet(int CellWidth, int CellHeight, const std::vector<std::string>& Captions);
// An empty sheet of the layout's size; raises "Image too big" when it cannot
// be a bitmap.
TMemBitmap* NewSheet(const TSheetLayout& Layout);
// Puts frame Index into its slot: Screen over Background, and its caption.
void PutCell(TMemBitmap& Sheet, const TSheetLayout& Layout, int Index, const TMemBitmap& Background,
             const TMemBitmap& Screen, const std::string& Caption);

// Sheet colours, for tests that look at a sheet.
inline constexpr TMemPixel kSheetColor{48, 48, 48, 255};
inline constexpr TMemPixel kCaptionColor{224, 224, 224, 255};
inline constexpr TMemPixel kCheckerLight{176, 176, 176, 255};
inline constexpr TMemPixel kCheckerDark{128, 128, 128, 255};

}  // namespace ksv
