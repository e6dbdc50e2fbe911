// The windowing library's bitmap: a snapshot of pixels made from a raw image
// description, with its own canvas, read back as a raw image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/canvas.h"
#include "base/graphic.h"

namespace ksv {

enum class TRawImageColorFormat { ricfNone, ricfRGBA, ricfGray };
enum class TRawImageByteOrder { riboLSBFirst, riboMSBFirst };
enum class TRawImageBitOrder { riboBitsInOrder, riboReversedBits };
enum class TRawImageLineOrder { riloTopToBottom, riloBottomToTop };
enum class TRawImageLineEnd { rileTight, rileByteBoundary, rileWordBoundary, rileDWordBoundary };

struct TRawImageDescription {
  TRawImageColorFormat Format = TRawImageColorFormat::ricfNone;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::uint8_t Depth = 0;
  TRawImageBitOrder BitOrder = TRawImageBitOrder::riboBitsInOrder;
  TRawImageByteOrder ByteOrder = TRawImageByteOrder::riboLSBFirst;
  TRawImageLineOrder LineOrder = TRawImageLineOrder::riloTopToBottom;
  TRawImageLineEnd LineEnd = TRawImageLineEnd::rileTight;
  std::uint8_t BitsPerPixel = 0;
  std::uint8_t RedPrec = 0, RedShift = 0;
  std::uint8_t GreenPrec = 0, GreenShift = 0;
  std::uint8_t BluePrec = 0, BlueShift = 0;
  std::uint8_t AlphaPrec = 0, AlphaShift = 0;
  std::uint8_t MaskBitsPerPixel = 0;
  std::int32_t PaletteColorCount = 0;

  // Bytes from the start of one line to the next, by LineEnd.
  std::size_t BytesPerLine() const;
};

struct TRawImage {
  TRawImageDescription Description;
  const std::uint8_t* Data = nullptr;
  std::size_t DataSize = 0;
  const std::uint8_t* Mask = nullptr;
  std::size_t MaskSize = 0;
};

enum class TPixelFormat { pfDevice, pf24bit, pf32bit };

class TBitmap : public TGraphic {
 public:
  TBitmap();
  ~TBitmap() override;

  // Makes the bitmap from a raw image (32 bits per pixel, RGBA with the
  // shifts of the description), copying the pixels. Returns false for a
  // description it cannot take, leaving the bitmap as it was.
  bool LoadFromRawImage(const TRawImage& Raw);
  // The pixels with their description, as the device keeps them: with the
  // pixel format pf24bit 24 bits per pixel (blue, green, red), lines bottom
  // to top, each line padded to a 32-bit boundary, like a Windows DIB;
  // otherwise 32 bits per pixel, top to bottom, BGRA in memory. Valid until
  // the bitmap changes or RawImage is asked again.
  TRawImage RawImage() const;

  TPixelFormat PixelFormat() const { return FPixelFormat; }
  void SetPixelFormat(TPixelFormat Value) { FPixelFormat = Value; }
  // New pixels are black; they are transparent except in the pf24bit format,
  // which has no alpha and is always opaque.
  void SetSize(int AWidth, int AHeight);

  // The bitmap's own canvas, drawing into its pixels.
  TCanvas& Canvas() { return FCanvas; }
  const TSurface& Surface() const { return FSurface; }

  // TGraphic: Draw lays the pixels over the canvas at Rect's top-left corner
  // in the bitmap's own size, by alpha; the toolkit never scales.
  void Draw(TCanvas& Canvas, const TRect& Rect) override;
  bool GetEmpty() const override { return FSurface.Width == 0 || FSurface.Height == 0; }
  int GetHeight() const override { return FSurface.Height; }
  int GetWidth() const override { return FSurface.Width; }
  void SetHeight(int Value) override { SetSize(FSurface.Width, Value); }
  void SetWidth(int Value) override { SetSize(Value, FSurface.Height); }
  void LoadFromStream(TStream& Stream) override;  // not supported: raises EStreamError
  void SaveToStream(TStream& Stream) override;    // writes nothing

 private:
  TSurface FSurface;
  TCanvas FCanvas;
  TPixelFormat FPixelFormat = TPixelFormat::pfDevice;
  mutable std::vector<std::uint8_t> FRawBuffer;  // the 24-bit lines RawImage hands out
};

}  // namespace ksv
