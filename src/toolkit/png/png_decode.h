// PNG decoding shared by every backend: the same pixels on every system.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "base/canvas.h"
#include "base/graphic.h"

namespace ksv {

class TMemBitmap;

// The largest picture DecodePng accepts: 32768 pixels a side and 2^28 pixels
// in all (1 GiB of 32-bit pixels).
inline constexpr std::uint32_t kPngMaxSide = 32768;
inline constexpr std::uint64_t kPngMaxPixels = std::uint64_t{1} << 28;

// Decodes the first image of a PNG file into straight-alpha 32-bit pixels
// (TSurface's layout), whatever the file's colour type and bit depth: grey,
// palette and RGB pictures come out opaque unless a tRNS chunk says
// otherwise, and 16-bit samples keep their high byte. Ancillary chunks such
// as gAMA or iCCP do not change the pixels. Chunk and zlib checksums are
// verified. False, and Out empty, when the data is not a complete valid PNG,
// is larger than the limits above, or its pixels cannot be allocated.
bool DecodePng(std::span<const std::uint8_t> Data, TSurface& Out);

// Where the pixels go: given the picture's size once it is known, returns
// room for Width x Height pixels, rows top to bottom without padding, each
// pixel the bytes blue, green, red, alpha in that order, followed by at
// least Spare more bytes; nullptr when there is no room. The caller owns the
// room, so the pixels are written once, in place (a large picture is not
// copied after decoding). The decoder keeps its work in the pixels' room and
// those spare bytes where it can: what the spare bytes hold afterwards is
// unspecified, and the caller may give them back.
using TPngTarget = std::function<std::uint8_t*(std::uint32_t Width, std::uint32_t Height, std::size_t Spare)>;

// The same decoding into the caller's room. False when the data is not a
// complete valid PNG, is larger than the limits above, or Target gives no
// room; the room's contents are then unspecified.
bool DecodePng(std::span<const std::uint8_t> Data, const TPngTarget& Target);

// The same decoding row by row, into Rows (see TPictureRows), for the
// pictures that can be made so: 8-bit RGB or RGBA, not interlaced, whose
// every chunk besides the header and the pixels is one no decoding looks
// into. True once every row is given. False, when the data is not such a
// picture or not a complete valid PNG, or Rows refuses it: the rows given
// by then are to be dropped, and DecodePng tells what the data holds.
bool DecodePngRows(std::span<const std::uint8_t> Data, TPictureRows& Rows);

// The same decoding into a new memory bitmap (reference count 1), which
// takes the decoder's spare bytes as rows more and gives them back once it
// is done; nullptr when the data is refused as above. Raises what the
// bitmap raises when its memory cannot be had.
TMemBitmap* DecodePngBitmap(std::span<const std::uint8_t> Data);

// Registers the picture format "png" with TPicture, once (later calls do
// nothing): PNG data is known by its first bytes, "\x89PNG", and decodes
// with DecodePng into a memory bitmap; data it refuses raise
// EFPImageException "Invalid PNG picture". Runs by itself when a program
// linked with the PNG library starts.
bool RegisterPngFormat();

}  // namespace ksv
