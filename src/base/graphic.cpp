// The picture class's registry of graphic formats.
#include "base/graphic.h"

#include <algorithm>
#include <cctype>

namespace ksv {

namespace {

std::vector<TPicture::FileFormat>& Registry() {
  static std::vector<TPicture::FileFormat> formats;
  return formats;
}

std::string Normalized(const std::string& Extension) {
  std::string s = Extension;
  if (!s.empty() && s.front() == '.') s.erase(0, 1);
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

void TPicture::RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                  TGraphicFactory Create) {
  auto& formats = Registry();
  const std::string key = Normalized(Extension);
  // A second registration of an extension replaces the first, so a module
  // can take over a format.
  for (auto& f : formats) {
    if (Normalized(f.Extension) == key) {
      f = FileFormat{Extension, Description, std::move(Create)};
      return;
    }
  }
  formats.push_back(FileFormat{Extension, Description, std::move(Create)});
}

const TPicture::FileFormat* TPicture::FindFormat(const std::string& Extension) {
  const std::string key = Normalized(Extension);
  for (const auto& f : Registry()) {
    if (Normalized(f.Extension) == key) return &f;
  }
  return nullptr;
}


}  // namespace ksv
