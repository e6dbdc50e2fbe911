// The windowing library's graphic base class and the picture format registry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/stream.h"
#include "base/types.h"

namespace ksv {

class TCanvas;

class TGraphic {
 public:
  virtual ~TGraphic() = default;

  // Paints the graphic into Rect of the canvas.
  virtual void Draw(TCanvas& Canvas, const TRect& Rect) = 0;
  virtual bool GetEmpty() const = 0;
  virtual int GetHeight() const = 0;
  virtual int GetWidth() const = 0;
  virtual bool GetTransparent() const { return false; }
  virtual void SetHeight(int Value) = 0;
  virtual void SetWidth(int Value) = 0;
  virtual void SetTransparent(bool) {}
  virtual void Clear() {}
  virtual void LoadFromStream(TStream& Stream) = 0;
  virtual void SaveToStream(TStream& Stream) = 0;

  bool Empty() const { return GetEmpty(); }
  int Width() const { return GetWidth(); }
  int Height() const { return GetHeight(); }
};

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

// What a picture decodes to (graphics/membitmap.h); the formats that make
// one live above this library.
class TMemBitmap;

// Where a decoder that makes a picture row by row puts its rows, top to
// bottom: each the picture's width of pixels, the bytes blue, green, red,
// alpha (straight alpha) in that order.
class TPictureRows {
 public:
  // The picture's size, before any row; false refuses the picture.
  virtual bool Begin(std::int32_t Width, std::int32_t Height) = 0;
  // Room for row Y, written whole before Done(Y); nullptr stops the decoding.
  virtual std::uint8_t* Row(std::int32_t Y) = 0;
  virtual void Done(std::int32_t Y) = 0;

 protected:
  ~TPictureRows() = default;
};

// How a format's pictures are told from others and decoded when they come
// as bytes (a form's pictures do).
struct TPictureCodec {
  // Whether Data begins as the format's files begin.
  std::function<bool(std::span<const std::uint8_t> Data)> Sniff;
  // A new bitmap with the picture, whose one reference the caller takes
  // over; raises when Data is not a picture of the format it can decode.
  std::function<TMemBitmap*(std::span<const std::uint8_t> Data)> Decode;
  // Optional: decodes Data row by row into Rows, where the picture is of a
  // kind the format makes so; true once every row is given. False for any
  // other picture, and for data it refuses: the rows given by then are to
  // be dropped, and Decode tells what the data holds.
  bool (*DecodeRows)(std::span<const std::uint8_t> Data, TPictureRows& Rows) = nullptr;
};

// The picture class's registry of graphic formats: by file extension, and
// by their first bytes. It is the one place a picture's format is found.
class TPicture {
 public:
  struct FileFormat {
    std::string Extension;  // without the dot, as registered
    std::string Description;
    TGraphicFactory Create;  // empty for a format with no graphic class
    TPictureCodec Codec;     // empty for a format not read from bytes
  };
  // A second registration of an extension replaces the first.
  static void RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                 TGraphicFactory Create, TPictureCodec Codec = {});
  // Case-insensitive lookup; nullptr when the extension is unknown.
  static const FileFormat* FindFormat(const std::string& Extension);
  // The first format, in the order of registration, whose sniff accepts
  // Data; nullptr when none does.
  static const FileFormat* FindFormatOf(std::span<const std::uint8_t> Data);
  // Every format, in the order of registration.
  static const std::vector<FileFormat>& Formats();
  // Decodes Data by the format its first bytes show. Raises EFPImageException
  // "Unknown picture format" when no format recognises them, and what the
  // format's decoder raises.
  static TMemBitmap* Decode(std::span<const std::uint8_t> Data);
};

}  // namespace ksv
