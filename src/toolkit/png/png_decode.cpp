#include "toolkit/png/png_decode.h"

#include "graphics/membitmap.h"

#include <cstdint>
#include <cstring>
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

}  // namespace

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
