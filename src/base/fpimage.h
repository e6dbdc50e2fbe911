// The least of the image framework: framework colours and palettes, the
// abstract image with bounds-checked colour and palette-index access, image
// readers and their registry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/stream.h"

namespace ksv {

// Four 16-bit channels.
struct TFPColor {
  std::uint16_t red = 0;
  std::uint16_t green = 0;
  std::uint16_t blue = 0;
  std::uint16_t alpha = 0;
  friend bool operator==(const TFPColor&, const TFPColor&) = default;
};

class TFPPalette {
 public:
  int Count() const { return static_cast<int>(FColors.size()); }
  // The colour at Index; raises EFPImageException when Index is outside.
  TFPColor Color(int Index) const;
  void SetColor(int Index, const TFPColor& Value);  // grows the palette as needed
  int Add(const TFPColor& Value);
  // The index of Value, adding it when it is not yet there.
  int IndexOf(const TFPColor& Value);
  void Clear() { FColors.clear(); }

 private:
  std::vector<TFPColor> FColors;
};

class TFPCustomImageReader;

// Base of every framework image. The constructor records a 0 x 0 size and no
// palette; a derived class calls its own SetSize in its constructor (C++ does
// not dispatch virtually from a base constructor).
class TFPCustomImage {
 public:
  TFPCustomImage();
  virtual ~TFPCustomImage();
  TFPCustomImage(const TFPCustomImage&) = delete;
  TFPCustomImage& operator=(const TFPCustomImage&) = delete;

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Records the size that Width and Height report.
  virtual void SetSize(int AWidth, int AHeight);

  // Bounds-checked access: coordinates outside the image raise
  // EFPImageException before the internal operations are reached.
  TFPColor Colors(int X, int Y) const;
  void SetColors(int X, int Y, const TFPColor& Value);
  int Pixels(int X, int Y) const;
  void SetPixels(int X, int Y, int Index);  // needs a palette

  TFPPalette* Palette() const { return FPalette.get(); }
  bool UsePalette() const { return FPalette != nullptr; }
  void SetUsePalette(bool Value);

  // Reads the image with Reader from the stream's current position.
  void LoadFromStream(TStream& Stream, TFPCustomImageReader& Reader);
  // Finds a registered reader whose check accepts the stream.
  void LoadFromStream(TStream& Stream);

 protected:
  virtual void SetInternalColor(int X, int Y, const TFPColor& Value) = 0;
  virtual TFPColor GetInternalColor(int X, int Y) const = 0;
  virtual void SetInternalPixel(int X, int Y, int Value) = 0;
  virtual int GetInternalPixel(int X, int Y) const = 0;

 private:
  void CheckIndex(int X, int Y) const;

  int FWidth = 0;
  int FHeight = 0;
  std::unique_ptr<TFPPalette> FPalette;
};

// A plain framework image holding TFPColor values.
class TFPMemoryImage : public TFPCustomImage {
 public:
  TFPMemoryImage(int AWidth, int AHeight);
  void SetSize(int AWidth, int AHeight) override;

 protected:
  void SetInternalColor(int X, int Y, const TFPColor& Value) override;
  TFPColor GetInternalColor(int X, int Y) const override;
  void SetInternalPixel(int X, int Y, int Value) override;
  int GetInternalPixel(int X, int Y) const override;

 private:
  std::vector<TFPColor> FData;
};

class TFPCustomImageReader {
 public:
  virtual ~TFPCustomImageReader() = default;
  void ImageRead(TStream& Stream, TFPCustomImage& Img) { InternalRead(Stream, Img); }
  bool CheckContents(TStream& Stream) { return InternalCheck(Stream); }

 protected:
  virtual void InternalRead(TStream& Stream, TFPCustomImage& Img) = 0;
  virtual bool InternalCheck(TStream& Stream) = 0;
};

using TFPImageReaderFactory = std::function<std::unique_ptr<TFPCustomImageReader>()>;

// The framework's registry of image readers.
class TImageHandlersManager {
 public:
  struct Entry {
    std::string TypeName;
    std::string Extensions;  // ';'-separated, without dots
    TFPImageReaderFactory Reader;
  };
  void RegisterImageReader(const std::string& TypeName, const std::string& Extensions,
                           TFPImageReaderFactory Reader);
  // Looks up by type name or by extension (case-insensitive); nullptr if none.
  const Entry* ByTypeName(const std::string& TypeName) const;
  const Entry* ByExtension(const std::string& Extension) const;
  const std::vector<Entry>& Entries() const { return FEntries; }

 private:
  std::vector<Entry> FEntries;
};

TImageHandlersManager& ImageHandlers();

}  // namespace ksv
