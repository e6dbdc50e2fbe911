// The image framework: palettes, the abstract image with its checked pixel
// access, a plain memory image, and the registry of image readers.
#include "base/fpimage.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "base/errors.h"

namespace ksv {

// --- TFPPalette ---

TFPColor TFPPalette::Color(int Index) const {
  if (Index < 0 || Index >= Count()) {
    throw EFPImageException("Palette index " + std::to_string(Index) + " is out of range (" +
                            std::to_string(Count()) + " colours)");
  }
  return FColors[static_cast<std::size_t>(Index)];
}

void TFPPalette::SetColor(int Index, const TFPColor& Value) {
  if (Index < 0) {
    throw EFPImageException("Palette index " + std::to_string(Index) + " is out of range");
  }
  // The slots between the old end and Index become default colours with all channels 0: setting
  // index 5 in a palette of 2 gives 6 entries, with 2 to 4 zeroed.
  if (Index >= Count()) FColors.resize(static_cast<std::size_t>(Index) + 1);
  FColors[static_cast<std::size_t>(Index)] = Value;
}

int TFPPalette::Add(const TFPColor& Value) {
  FColors.push_back(Value);
  return Count() - 1;
}

// Searches linearly and compares all four channels, alpha included. When Add or SetColor has
// stored duplicates, the lowest index wins.
int TFPPalette::IndexOf(const TFPColor& Value) {
  const auto it = std::find(FColors.begin(), FColors.end(), Value);
  if (it != FColors.end()) return static_cast<int>(it - FColors.begin());
  return Add(Value);
}

// --- TFPCustomImage ---

TFPCustomImage::TFPCustomImage() = default;
TFPCustomImage::~TFPCustomImage() = default;

// Only records the numbers; a derived class that stores pixels must size its storage to match,
// because CheckIndex trusts these fields.
void TFPCustomImage::SetSize(int AWidth, int AHeight) {
  FWidth = AWidth;
  FHeight = AHeight;
}

void TFPCustomImage::CheckIndex(int X, int Y) const {
  if (X < 0 || X >= FWidth || Y < 0 || Y >= FHeight) {
    throw EFPImageException("Pixel (" + std::to_string(X) + ", " + std::to_string(Y) +
                            ") lies outside the image of " + std::to_string(FWidth) + " x " +
                            std::to_string(FHeight));
  }
}

TFPColor TFPCustomImage::Colors(int X, int Y) const {
  CheckIndex(X, Y);
  return GetInternalColor(X, Y);
}

void TFPCustomImage::SetColors(int X, int Y, const TFPColor& Value) {
  CheckIndex(X, Y);
  SetInternalColor(X, Y, Value);
}

int TFPCustomImage::Pixels(int X, int Y) const {
  CheckIndex(X, Y);
  return GetInternalPixel(X, Y);
}

void TFPCustomImage::SetPixels(int X, int Y, int Index) {
  CheckIndex(X, Y);
  // Index is not checked here; that is left to the SetInternalPixel override.
  if (!FPalette) throw EFPImageException("Cannot set a palette index: the image has no palette");
  SetInternalPixel(X, Y, Index);
}

// Turning the palette on twice keeps the existing entries. Turning it off destroys them, so a
// pointer obtained earlier from Palette() dangles.
void TFPCustomImage::SetUsePalette(bool Value) {
  if (Value && !FPalette) {
    FPalette = std::make_unique<TFPPalette>();
  } else if (!Value) {
    FPalette.reset();
  }
}

void TFPCustomImage::LoadFromStream(TStream& Stream, TFPCustomImageReader& Reader) {
  Reader.ImageRead(Stream, *this);
}

void TFPCustomImage::LoadFromStream(TStream& Stream) {
  const std::int64_t start = Stream.Position();
  // Readers are tried in registration order, and the first to accept wins.
  for (const auto& entry : ImageHandlers().Entries()) {
    if (!entry.Reader) continue;
    auto reader = entry.Reader();
    if (!reader) continue;
    const bool accepted = reader->CheckContents(Stream);
    // Checking may consume bytes, so the stream goes back to where it stood, both for the accepted
    // reader and for the next candidate.
    Stream.SetPosition(start);
    if (accepted) {
      reader->ImageRead(Stream, *this);
      return;
    }
  }
  throw EFPImageException("Unknown image format: no image reader accepts the data");
}

// --- TFPMemoryImage ---

TFPMemoryImage::TFPMemoryImage(int AWidth, int AHeight) { TFPMemoryImage::SetSize(AWidth, AHeight); }

void TFPMemoryImage::SetSize(int AWidth, int AHeight) {
  const int w = std::max(AWidth, 0);
  const int h = std::max(AHeight, 0);
  // Multiplied in 64 bits because an int product could overflow: 65536 x 65536 is already 2^32.
  const std::uint64_t count = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
  if (count > FData.max_size()) throw EOutOfMemory("Image too big");
  // Discards the old pixels, leaving each one zeroed. The size is recorded only afterwards, so a
  // failed allocation never leaves the new size reported.
  FData.assign(static_cast<std::size_t>(count), TFPColor{});
  TFPCustomImage::SetSize(w, h);
}

void TFPMemoryImage::SetInternalColor(int X, int Y, const TFPColor& Value) {
  // Row-major index: at width 10, pixel (3, 2) is element 2 * 10 + 3 = 23.
  FData[static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width()) + static_cast<std::size_t>(X)] = Value;
}

TFPColor TFPMemoryImage::GetInternalColor(int X, int Y) const {
  return FData[static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width()) + static_cast<std::size_t>(X)];
}

void TFPMemoryImage::SetInternalPixel(int X, int Y, int Value) {
  if (!Palette()) throw EFPImageException("Cannot set a palette index: the image has no palette");
  // The pixel keeps the colour, not the index, so later palette changes do not recolour it. An
  // index outside the palette raises in Color.
  SetInternalColor(X, Y, Palette()->Color(Value));
}

int TFPMemoryImage::GetInternalPixel(int X, int Y) const {
  if (!Palette()) throw EFPImageException("Cannot read a palette index: the image has no palette");
  // Although const, this read can grow the palette: a pixel colour not yet in it is appended.
  return Palette()->IndexOf(GetInternalColor(X, Y));
}

// --- TImageHandlersManager ---

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

void TImageHandlersManager::RegisterImageReader(const std::string& TypeName,
                                                const std::string& Extensions,
                                                TFPImageReaderFactory Reader) {
  // Registering a type name again replaces its reader.
  for (auto& e : FEntries) {
    if (Lower(e.TypeName) == Lower(TypeName)) {
      // Replaced in place, so the format keeps its turn in LoadFromStream.
      e = Entry{TypeName, Extensions, std::move(Reader)};
      return;
    }
  }
  // Growing the vector may move its entries, invalidating pointers returned earlier by ByTypeName
  // or ByExtension.
  FEntries.push_back(Entry{TypeName, Extensions, std::move(Reader)});
}

const TImageHandlersManager::Entry* TImageHandlersManager::ByTypeName(const std::string& TypeName) const {
  const std::string key = Lower(TypeName);
  for (const auto& e : FEntries) {
    if (Lower(e.TypeName) == key) return &e;
  }
  return nullptr;
}

const TImageHandlersManager::Entry* TImageHandlersManager::ByExtension(const std::string& Extension) const {
  std::string key = Lower(Extension);
  if (!key.empty() && key.front() == '.') key.erase(0, 1);
  // Without this, an empty key would match an empty item in an extension list.
  if (key.empty()) return nullptr;
  for (const auto& e : FEntries) {
    const std::string list = Lower(e.Extensions);
    std::size_t pos = 0;
    // For "jpg;jpeg" (size 8) the items span 0-3 and 4-8; pos then becomes 9 and ends the loop.
    while (pos <= list.size()) {
      std::size_t next = list.find(';', pos);
      if (next == std::string::npos) next = list.size();
      std::string item = list.substr(pos, next - pos);
      if (!item.empty() && item.front() == '.') item.erase(0, 1);
      if (item == key) return &e;
      pos = next + 1;
    }
  }
  return nullptr;
}

TImageHandlersManager& ImageHandlers() {
  // Constructed on the first call, so static initialisers elsewhere can register readers whatever
  // their order.
  static TImageHandlersManager manager;
  return manager;
}

}  // namespace ksv
