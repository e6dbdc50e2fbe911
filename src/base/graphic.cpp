// The picture class's registry of graphic formats.
#include "base/graphic.h"

#include <algorithm>
#include <cctype>

#include "base/errors.h"

namespace ksv {

namespace {

// The list is built on the first call, so a registration run from another file's static
// initialiser finds it ready.
std::vector<TPicture::FileFormat>& Registry() {
  static std::vector<TPicture::FileFormat> formats;
  return formats;
}

// Drops one leading dot and lowers the case: ".GIF" and "gif" both become "gif", while "..gif"
// becomes ".gif".
std::string Normalized(const std::string& Extension) {
  std::string s = Extension;
  if (!s.empty() && s.front() == '.') s.erase(0, 1);
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

void TPicture::RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                  TGraphicFactory Create, TPictureCodec Codec) {
  auto& formats = Registry();
  const std::string key = Normalized(Extension);
  FileFormat format{Extension, Description, std::move(Create), std::move(Codec)};
  // A second registration of an extension replaces the first, so a module
  // can take over a format.
  for (auto& f : formats) {
    // Overwriting in place keeps the entry's position, and so its turn in FindFormatOf.
    if (Normalized(f.Extension) == key) {
      f = std::move(format);
      return;
    }
  }
  // Growth may move the entries, so a pointer from FindFormat or FindFormatOf must not be kept
  // across this.
  formats.push_back(std::move(format));
}

const TPicture::FileFormat* TPicture::FindFormat(const std::string& Extension) {
  const std::string key = Normalized(Extension);
  for (const auto& f : Registry()) {
    if (Normalized(f.Extension) == key) return &f;
  }
  return nullptr;
}

const TPicture::FileFormat* TPicture::FindFormatOf(std::span<const std::uint8_t> Data) {
  for (const auto& f : Registry()) {
    // Formats lacking either function are passed over, since calling an empty std::function
    // throws.
    if (f.Codec.Sniff && f.Codec.Decode && f.Codec.Sniff(Data)) return &f;
  }
  return nullptr;
}

const std::vector<TPicture::FileFormat>& TPicture::Formats() { return Registry(); }

TMemBitmap* TPicture::Decode(std::span<const std::uint8_t> Data) {
  const FileFormat* format = FindFormatOf(Data);
  if (format == nullptr) throw EFPImageException("Unknown picture format");
  // FindFormatOf has already ensured that Decode is set.
  return format->Codec.Decode(Data);
}

}  // namespace ksv
