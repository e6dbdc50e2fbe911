// The windowing library's graphic base class and the picture format registry.
#pragma once

#include <functional>
#include <memory>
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

// The picture class's registry of graphic formats by file extension.
class TPicture {
 public:
  struct FileFormat {
    std::string Extension;  // without the dot, as registered
    std::string Description;
    TGraphicFactory Create;
  };
  static void RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                 TGraphicFactory Create);
  // Case-insensitive lookup; nullptr when the extension is unknown.
  static const FileFormat* FindFormat(const std::string& Extension);
};

}  // namespace ksv
