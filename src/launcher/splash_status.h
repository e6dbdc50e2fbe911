// The status line and the thin progress bar the product may show on its
// splash, drawn by our own code into the form's surface.
//
// Both are placed in the design's coordinates (the background picture's
// 1680 x 1050 pixels) and scaled as the animation's rectangle is: by the
// window's scale against the design, then by the display scale. The text
// is drawn in a given font (the licence label's, at its scale) by the
// platform. Neither draws anything before it has something to show; what
// the surface showed under each is kept from its first paint and put back
// before it is drawn again, so the picture is never drawn over twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/canvas.h"
#include "base/types.h"
#include "toolkit/platform.h"

namespace ksv::launcher {

struct TSplashStatusStyle {
  // Under the animation, in the splash's palette: white as the labels, the
  // bar's track a lighter tone of the form's slate.
  TRect StatusRect{440, 672, 1240, 708};
  TColor StatusColor = clWhite;
  TRect ProgressRect{712, 716, 968, 722};
  TColor ProgressColor = clWhite;
  TColor ProgressTrackColor = 0x7A6A5C;
};

class TSplashStatus {
 public:
  explicit TSplashStatus(const TSplashStatusStyle& Style = {}) : FStyle(Style) {}

  const TSplashStatusStyle& Style() const { return FStyle; }
  void SetStyle(const TSplashStatusStyle& Style);

  // Places both for a window at ScaleX x ScaleY of the design, drawn at
  // Numerator / Denominator of its 96-DPI size (the display's Dpi / 96, or
  // less where the splash is drawn smaller to fit its monitor), with the
  // text in Font. What was kept from under them is let go: the caller
  // paints again once the surface shows its picture at the new size.
  void LayOut(float ScaleX, float ScaleY, std::int32_t Numerator, std::int32_t Denominator,
              const platform::FontSpec& Font);

  // The status text (clean UTF-8; empty: no line) and the bar's percent
  // (none: no bar). Shown at the next Paint.
  void SetStatus(const std::string& Text);
  void SetProgress(std::optional<int> Percent);
  const std::string& Status() const { return FStatus; }
  std::optional<int> Progress() const { return FProgress; }

  // Draws what changed since the last Paint (everything after LayOut).
  void Paint(TCanvas& Canvas);

  // Where each is drawn on the surface, after LayOut.
  TRect StatusArea() const { return FStatusArea.Rect; }
  TRect ProgressArea() const { return FProgressArea.Rect; }
  // The text as drawn: cut with an ellipsis where it would not fit.
  const std::string& DrawnStatus() const { return FDrawnStatus; }

 private:
  // A place on the surface and what the surface showed there before it was
  // first drawn on.
  struct TArea {
    TRect Rect{};
    std::vector<std::uint32_t> Saved;  // empty: nothing drawn here yet
    bool Dirty = false;
  };
  static void Restore(TSurface& Surface, TArea& Area);
  void PaintStatus(TSurface& Surface);
  void PaintProgress(TSurface& Surface);
  // The longest start of FStatus, with an ellipsis, that fits the area.
  std::string FittedStatus() const;

  TSplashStatusStyle FStyle;
  platform::FontSpec FFont;
  bool FPlaced = false;
  std::string FStatus;
  std::optional<int> FProgress;
  std::string FDrawnStatus;
  TArea FStatusArea;
  TArea FProgressArea;
};

}  // namespace ksv::launcher
