#include "toolkit/png/png_decode.h"

#include "graphics/membitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>
#include <memory>
#include <new>
#include <optional>

// The only file that compiles Wuffs (its functions are static here).
#define WUFFS_IMPLEMENTATION
#include "wuffs-v0.4.c"

namespace ksv {

namespace {

std::uint32_t BigEndian32(const std::uint8_t* P) {
  return (std::uint32_t{P[0]} << 24) | (std::uint32_t{P[1]} << 16) | (std::uint32_t{P[2]} << 8) | P[3];
}

// The colour that a tRNS chunk makes transparent in a grey (type 0) or RGB
// (type 2) picture, as 0x00RRGGBB at 8 bits; nullopt when there is none. Data
// is a PNG the decoder has accepted, so its chunks before IDAT are complete.
std::optional<std::uint32_t> TransparentKey(std::span<const std::uint8_t> Data) {
  std::size_t at = 8;
  std::uint8_t depth = 0;
  std::uint8_t colourType = 0;
  while (at + 8 <= Data.size()) {
    const std::uint32_t length = BigEndian32(Data.data() + at);
    const std::uint8_t* type = Data.data() + at + 4;
    const std::uint8_t* body = type + 4;
    if (length > Data.size() - at - 8) return std::nullopt;
    if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
      depth = body[8];
      colourType = body[9];
      if (colourType != 0 && colourType != 2) return std::nullopt;
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      const std::uint32_t channels = colourType == 0 ? 1 : 3;
      if (length < 2 * channels || depth == 0) return std::nullopt;
      std::uint32_t key = 0;
      for (std::uint32_t c = 0; c < channels; ++c) {
        const std::uint32_t sample = (std::uint32_t{body[2 * c]} << 8) | body[2 * c + 1];
        // To 8 bits as the decoder scales samples: high byte of 16, and
        // 1, 2 and 4 bits spread over 0..255.
        const std::uint32_t v = depth == 16  ? sample >> 8
                                : depth == 8 ? sample & 0xFF
                                             : (sample & ((1u << depth) - 1)) * 255 / ((1u << depth) - 1);
        key = (key << 8) | v;
      }
      return colourType == 0 ? key * 0x010101 : key;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      return std::nullopt;
    }
    at += 8 + std::size_t{length} + 4;
  }
  return std::nullopt;
}

// Whether the decoder goes through the rows of the first image top to
// bottom, each row read from the work buffer only once the rows above it
// are written to the pixels, and every row as wide as the picture: one pass
// (not interlaced), whole bytes per sample (8 or 16 bits), and no animation
// (whose frames may cover part of the picture). Then the work buffer can
// share the pixels' memory.
bool RowsInOrder(std::span<const std::uint8_t> Data) {
  // The decoder has read the header: IHDR is the first chunk, complete.
  if (Data.size() < 8 + 8 + 13) return false;
  const std::uint8_t depth = Data[8 + 8 + 8];
  const std::uint8_t interlace = Data[8 + 8 + 12];
  if (interlace != 0 || depth < 8) return false;
  std::size_t at = 8;
  while (at + 8 <= Data.size()) {
    const std::uint32_t length = BigEndian32(Data.data() + at);
    const std::uint8_t* type = Data.data() + at + 4;
    if (std::memcmp(type, "acTL", 4) == 0) return false;
    if (std::memcmp(type, "IDAT", 4) == 0) return true;
    if (length > Data.size() - at - 12) return false;
    at += 8 + std::size_t{length} + 4;
  }
  return false;
}

// Where the work buffer starts in the pixels' memory, when it shares it.
// Row y of the work buffer (Stride bytes: its filter byte and samples) is
// read when pixel row y is written, and again as the row above when row
// y + 1 is: pixel row y (4 x Width bytes) must end at or before work row y
// starts, for every y. The smallest such start is taken, so the buffer
// reaches beyond the pixels by as little as it can.
std::uint64_t SharedWorkStart(std::uint64_t Width, std::uint64_t Height, std::uint64_t Stride) {
  const std::uint64_t pixelRow = 4 * Width;
  // The need 4W(y + 1) - y * Stride is largest at the first or the last row.
  const std::uint64_t first = pixelRow;
  const std::uint64_t lastEnd = pixelRow * Height;
  const std::uint64_t lastStart = (Height - 1) * Stride;
  const std::uint64_t last = lastEnd > lastStart ? lastEnd - lastStart : 0;
  return first > last ? first : last;
}

// Where the decoder's work buffer goes. It keeps the whole inflated picture
// there; it is written before it is read, so it is not cleared first. Where
// the rows come in order, it lies in the pixels' own memory, which it
// reaches beyond by a row or so (Spare): a large picture then takes the
// memory of its pixels alone (that of a 1680 x 1050 RGB background is 7 MB
// where it would be 12 MB), and fresh memory is slow to come the first
// time. None when its size cannot be had.
struct TWorkPlace {
  bool Shared = false;
  std::uint64_t Start = 0;  // in the pixels' memory, when shared
  std::size_t Spare = 0;    // bytes it needs beyond the pixels
};

std::optional<TWorkPlace> PlaceWork(std::span<const std::uint8_t> Data, std::uint32_t Width, std::uint32_t Height,
                                    std::uint64_t WorkLength, std::size_t PixelBytes) {
  if (WorkLength > SIZE_MAX) return std::nullopt;
  TWorkPlace place;
  place.Shared = WorkLength % Height == 0 && RowsInOrder(Data);
  if (!place.Shared) return place;
  place.Start = SharedWorkStart(Width, Height, WorkLength / Height);
  const std::uint64_t end = place.Start + WorkLength;
  if (end > SIZE_MAX) return std::nullopt;
  place.Spare = end > PixelBytes ? static_cast<std::size_t>(end - PixelBytes) : 0;
  return place;
}

// A grey or RGB picture with a transparent colour: the decoder gives its
// pixels as transparent black, but straight alpha keeps a pixel's colour, as
// the system's decoder does. In such a picture every pixel of alpha 0 is
// exactly the key colour.
void KeepKeyColour(std::span<const std::uint8_t> Data, std::uint8_t* Pixels, std::size_t PixelBytes) {
  const std::optional<std::uint32_t> key = TransparentKey(Data);
  if (!key) return;
  for (std::uint8_t* p = Pixels; p != Pixels + PixelBytes; p += 4) {
    if (p[3] == 0) {
      p[0] = static_cast<std::uint8_t>(*key);
      p[1] = static_cast<std::uint8_t>(*key >> 8);
      p[2] = static_cast<std::uint8_t>(*key >> 16);
    }
  }
}

bool Decode(std::span<const std::uint8_t> Data, const TPngTarget& Target) {
  // Allocated and initialised by Wuffs (C++ may not construct its structs).
  const wuffs_png__decoder::unique_ptr decoder = wuffs_png__decoder::alloc();
  if (!decoder) return false;
  // Wuffs only reads through the buffer; closed: no more bytes follow.
  wuffs_base__io_buffer source = wuffs_base__ptr_u8__reader(const_cast<std::uint8_t*>(Data.data()), Data.size(), true);

  wuffs_base__image_config config{};
  if (wuffs_png__decoder__decode_image_config(decoder.get(), &config, &source).repr != nullptr) return false;
  const std::uint32_t width = wuffs_base__pixel_config__width(&config.pixcfg);
  const std::uint32_t height = wuffs_base__pixel_config__height(&config.pixcfg);
  if (width == 0 || height == 0 || width > kPngMaxSide || height > kPngMaxSide ||
      std::uint64_t{width} * height > kPngMaxPixels)
    return false;

  // Ask for the target's layout directly: the bytes blue, green, red, alpha,
  // straight alpha.
  wuffs_base__pixel_config__set(&config.pixcfg, WUFFS_BASE__PIXEL_FORMAT__BGRA_NONPREMUL,
                                WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, width, height);
  const std::size_t byteCount = static_cast<std::size_t>(std::uint64_t{width} * height * 4);

  const std::uint64_t workLength = wuffs_png__decoder__workbuf_len(decoder.get()).max_incl;
  const std::optional<TWorkPlace> place = PlaceWork(Data, width, height, workLength, byteCount);
  if (!place) return false;
  std::uint8_t* const room = Target(width, height, place->Spare);
  if (room == nullptr) return false;
  wuffs_base__pixel_buffer pixels;
  if (wuffs_base__pixel_buffer__set_from_slice(&pixels, &config.pixcfg, wuffs_base__make_slice_u8(room, byteCount))
          .repr != nullptr)
    return false;

  std::unique_ptr<std::uint8_t[]> own;
  if (!place->Shared) own.reset(new std::uint8_t[static_cast<std::size_t>(workLength)]);
  std::uint8_t* const work = place->Shared ? room + place->Start : own.get();
  if (wuffs_png__decoder__decode_frame(decoder.get(), &pixels, &source, WUFFS_BASE__PIXEL_BLEND__SRC,
                                       wuffs_base__make_slice_u8(work, static_cast<std::size_t>(workLength)), nullptr)
          .repr != nullptr)
    return false;

  KeepKeyColour(Data, room, byteCount);
  return true;
}

// ---- row by row ------------------------------------------------------------------
//
// The common pictures (8-bit RGB or RGBA, not interlaced) are also decoded a
// row at a time, straight into where each row goes, with only two rows of
// work and a little inflated data held: a background scaled as it is decoded
// never needs the memory of the whole picture. Only files whose every part
// is of a kind that cannot change the pixels are taken; any other is left to
// the whole decoding above, which then gives the same pixels, or the same
// refusal.


bool CrcMatches(const std::uint8_t* TypeAndBody, std::size_t Count, std::uint32_t Expected) {
  const wuffs_crc32__ieee_hasher::unique_ptr hasher = wuffs_crc32__ieee_hasher::alloc();
  return hasher && hasher->update_u32(wuffs_base__make_slice_u8(const_cast<std::uint8_t*>(TypeAndBody), Count)) ==
                       Expected;
}

// What the rows of a picture taken row by row are made from.
struct TRowPicture {
  std::uint32_t Width = 0, Height = 0;
  std::uint32_t Channels = 0;  // 3 (RGB) or 4 (RGBA), a byte each
  std::vector<std::span<const std::uint8_t>> Compressed;  // the IDAT bodies, in order
};

// A picture taken row by row: 8-bit RGB or RGBA, one image, not interlaced,
// without a transparent colour.
// Everything before its pixels is read by the decoder above, which refuses
// there what its whole decoding would refuse; then come the IDAT chunks one
// after another, each whole with its checksum right. Nothing when the file
// is not so.
std::optional<TRowPicture> RowPicture(std::span<const std::uint8_t> Data) {
  const wuffs_png__decoder::unique_ptr decoder = wuffs_png__decoder::alloc();
  if (!decoder) return std::nullopt;
  wuffs_base__io_buffer source = wuffs_base__ptr_u8__reader(const_cast<std::uint8_t*>(Data.data()), Data.size(), true);
  wuffs_base__image_config config{};
  // A transparent colour (tRNS) is left to the whole decoding too.
  if (decoder->decode_image_config(&config, &source).repr != nullptr || !RowsInOrder(Data) || TransparentKey(Data))
    return std::nullopt;
  const std::uint8_t* ihdr = Data.data() + 16;  // the decoder has read it: the first chunk, 13 bytes
  TRowPicture picture;
  picture.Width = wuffs_base__pixel_config__width(&config.pixcfg);
  picture.Height = wuffs_base__pixel_config__height(&config.pixcfg);
  if (ihdr[8] != 8 || (ihdr[9] != 2 && ihdr[9] != 6) || picture.Width == 0 || picture.Height == 0 ||
      picture.Width > kPngMaxSide || picture.Height > kPngMaxSide ||
      std::uint64_t{picture.Width} * picture.Height > kPngMaxPixels)
    return std::nullopt;
  picture.Channels = ihdr[9] == 2 ? 3 : 4;
  for (std::uint64_t at = wuffs_base__image_config__first_frame_io_position(&config);
       at <= Data.size() && Data.size() - at >= 12 && std::memcmp(Data.data() + at + 4, "IDAT", 4) == 0;) {
    const std::uint32_t length = BigEndian32(Data.data() + at);
    const std::uint8_t* type = Data.data() + at + 4;
    if (length > Data.size() - at - 12 || !CrcMatches(type, 4 + std::size_t{length}, BigEndian32(type + 4 + length)))
      return std::nullopt;
    picture.Compressed.emplace_back(type + 4, length);
    at += 12 + std::uint64_t{length};
  }
  if (picture.Compressed.empty()) return std::nullopt;
  return picture;
}

std::uint8_t Paeth(std::uint8_t A, std::uint8_t B, std::uint8_t C) {
  const int p = int{A} + int{B} - int{C};
  const int pa = std::abs(p - int{A}), pb = std::abs(p - int{B}), pc = std::abs(p - int{C});
  if (pa <= pb && pa <= pc) return A;
  return pb <= pc ? B : C;
}

// Undoes a row's filter: Raw holds the filtered samples, Row receives the
// picture's; Above is the row above, unfiltered (zeros for the first).
bool Unfilter(std::uint8_t Filter, const std::uint8_t* Raw, std::uint8_t* Row, const std::uint8_t* Above,
              std::size_t Bytes, std::size_t Step) {
  switch (Filter) {
    case 0:
      std::memcpy(Row, Raw, Bytes);
      return true;
    case 1:
      std::memcpy(Row, Raw, Step);
      for (std::size_t i = Step; i < Bytes; ++i) Row[i] = static_cast<std::uint8_t>(Raw[i] + Row[i - Step]);
      return true;
    case 2:
      for (std::size_t i = 0; i < Bytes; ++i) Row[i] = static_cast<std::uint8_t>(Raw[i] + Above[i]);
      return true;
    case 3:
      for (std::size_t i = 0; i < Bytes; ++i) {
        const unsigned left = i >= Step ? Row[i - Step] : 0;
        Row[i] = static_cast<std::uint8_t>(Raw[i] + ((left + Above[i]) >> 1));
      }
      return true;
    case 4:
      for (std::size_t i = 0; i < Bytes; ++i) {
        const std::uint8_t left = i >= Step ? Row[i - Step] : 0;
        const std::uint8_t corner = i >= Step ? Above[i - Step] : 0;
        Row[i] = static_cast<std::uint8_t>(Raw[i] + Paeth(left, Above[i], corner));
      }
      return true;
    default:
      return false;
  }
}

// Inflates the picture's data and hands each row on as soon as it is whole:
// unfiltered beside the row above, then turned into blue, green, red, alpha
// by the decoder's own converter, straight into the row's room. (The
// inflated bytes stay as they are until the inflater has checked them.)
class TRowInflater {
 public:
  TRowInflater(const TRowPicture& Picture, TPictureRows& Rows)
      : FPicture(Picture),
        FRows(Rows),
        FBytes(std::size_t{Picture.Width} * Picture.Channels),
        FRow(FBytes),
        FAbove(FBytes, 0),
        // Room for many rows: the inflater keeps the last 32 KiB it wrote
        // each time it stops for room, so fewer stops copy less.
        FBuffer(std::max<std::size_t>(std::size_t{1} << 18, 2 * (FBytes + 1))) {}

  bool Run() {
    const wuffs_zlib__decoder::unique_ptr zlib = wuffs_zlib__decoder::alloc();
    if (!zlib || !PrepareConverter()) return false;
    std::uint8_t work[WUFFS_ZLIB__DECODER_WORKBUF_LEN_MAX_INCL_WORST_CASE + 1] = {};
    wuffs_base__io_buffer out = wuffs_base__ptr_u8__writer(FBuffer.data(), FBuffer.size());
    const std::size_t pieces = FPicture.Compressed.size();
    std::size_t piece = 0;
    wuffs_base__io_buffer in = Reader(0);
    for (;;) {
      const wuffs_base__status status =
          zlib->transform_io(&out, &in, wuffs_base__make_slice_u8(work, sizeof work));
      if (!TakeRows(out)) return false;
      if (status.repr == nullptr) break;  // the stream is over
      if (status.repr == wuffs_base__suspension__short_write) {
        Compact(out);
      } else if (status.repr == wuffs_base__suspension__short_read && in.meta.ri == in.meta.wi && piece + 1 < pieces) {
        in = Reader(++piece);
      } else {
        return false;
      }
    }
    // Every row, and not a byte more, nor data left after the stream.
    return FNext == FPicture.Height && out.meta.ri == out.meta.wi && piece + 1 == pieces && in.meta.ri == in.meta.wi;
  }

 private:
  bool PrepareConverter() {
    const std::uint32_t from =
        FPicture.Channels == 3 ? WUFFS_BASE__PIXEL_FORMAT__RGB : WUFFS_BASE__PIXEL_FORMAT__RGBA_NONPREMUL;
    return wuffs_base__pixel_swizzler__prepare(&FConverter, wuffs_base__make_pixel_format(WUFFS_BASE__PIXEL_FORMAT__BGRA_NONPREMUL),
                                               wuffs_base__empty_slice_u8(), wuffs_base__make_pixel_format(from),
                                               wuffs_base__empty_slice_u8(), WUFFS_BASE__PIXEL_BLEND__SRC)
               .repr == nullptr;
  }

  wuffs_base__io_buffer Reader(std::size_t Piece) const {
    const std::span<const std::uint8_t> body = FPicture.Compressed[Piece];
    return wuffs_base__ptr_u8__reader(const_cast<std::uint8_t*>(body.data()), body.size(),
                                      Piece + 1 == FPicture.Compressed.size());
  }

  // The rows taken so far make room for more.
  static void Compact(wuffs_base__io_buffer& Out) { wuffs_base__io_buffer__compact(&Out); }

  // The whole rows inflated so far; false for a row that cannot be, or one
  // more than the picture has.
  bool TakeRows(wuffs_base__io_buffer& Out) {
    const std::size_t stride = FBytes + 1;
    while (Out.meta.wi - Out.meta.ri >= stride) {
      if (FNext == FPicture.Height) return false;
      const std::uint8_t* const raw = Out.data.ptr + Out.meta.ri;
      Out.meta.ri += stride;
      if (!Unfilter(raw[0], raw + 1, FRow.data(), FAbove.data(), FBytes, FPicture.Channels)) return false;
      const auto y = static_cast<std::int32_t>(FNext++);
      std::uint8_t* room = FRows.Row(y);
      if (room == nullptr) return false;
      wuffs_base__pixel_swizzler__swizzle_interleaved_from_slice(
          &FConverter, wuffs_base__make_slice_u8(room, std::size_t{FPicture.Width} * 4), wuffs_base__empty_slice_u8(),
          wuffs_base__make_slice_u8(FRow.data(), FBytes));
      FRows.Done(y);
      FRow.swap(FAbove);
    }
    return Out.meta.wi - Out.meta.ri == 0 || FNext < FPicture.Height;
  }

  const TRowPicture& FPicture;
  TPictureRows& FRows;
  std::size_t FBytes;  // samples in a row
  std::vector<std::uint8_t> FRow, FAbove;  // unfiltered: this row and the one above
  std::vector<std::uint8_t> FBuffer;       // inflated rows
  wuffs_base__pixel_swizzler FConverter{};
  std::uint32_t FNext = 0;  // the next row to come
};

}  // namespace

bool DecodePngRows(std::span<const std::uint8_t> Data, TPictureRows& Rows) {
  try {
    const std::optional<TRowPicture> picture = RowPicture(Data);
    if (!picture) return false;
    if (!Rows.Begin(static_cast<std::int32_t>(picture->Width), static_cast<std::int32_t>(picture->Height)))
      return false;
    return TRowInflater(*picture, Rows).Run();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool DecodePng(std::span<const std::uint8_t> Data, const TPngTarget& Target) {
  try {
    return Decode(Data, Target);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The surface's words 0xAARRGGBB lie in memory as blue, green, red, alpha on
// the little-endian systems we build for.
bool DecodePng(std::span<const std::uint8_t> Data, TSurface& Out) {
  const bool ok = DecodePng(Data, [&Out](std::uint32_t Width, std::uint32_t Height, std::size_t Spare) {
    Out.SetSize(static_cast<std::int32_t>(Width), static_cast<std::int32_t>(Height));
    Out.Pixels.resize(Out.Pixels.size() + (Spare + 3) / 4);
    return reinterpret_cast<std::uint8_t*>(Out.Pixels.data());
  });
  if (ok) Out.Pixels.resize(static_cast<std::size_t>(Out.Width) * static_cast<std::size_t>(Out.Height));
  if (!ok) Out = TSurface{};
  return ok;
}

// Straight into the bitmap: the bytes blue, green, red, alpha are its own
// layout, so a large background is written once; the block shrinks where it
// is.
TMemBitmap* DecodePngBitmap(std::span<const std::uint8_t> Data) {
  TMemBitmapRef bitmap;
  std::int32_t height = 0;
  const bool ok = DecodePng(Data, [&](std::uint32_t Width, std::uint32_t Height, std::size_t Spare) -> std::uint8_t* {
    const std::size_t row = std::size_t{Width} * 4;
    const auto spareRows = static_cast<std::int32_t>((Spare + row - 1) / row);
    height = static_cast<std::int32_t>(Height);
    bitmap = TMemBitmapRef(new TMemBitmap(static_cast<std::int32_t>(Width), height + spareRows));
    return reinterpret_cast<std::uint8_t*>(bitmap->Data());
  });
  if (!ok) return nullptr;
  bitmap->SetSize(bitmap->Width(), height);
  bitmap->InvalidateBitmap();
  return bitmap.release();
}

}  // namespace ksv
