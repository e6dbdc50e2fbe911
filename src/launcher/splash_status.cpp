#include "launcher/splash_status.h"

#include <algorithm>
#include <cmath>

namespace ksv::launcher {

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";

TRect ClipToSurface(const TRect& R, const TSurface& Surface) {
  TRect c{std::max(R.Left, 0), std::max(R.Top, 0), std::min(R.Right, Surface.Width), std::min(R.Bottom, Surface.Height)};
  if (c.IsEmpty()) return TRect{};
  return c;
}

void Fill(TSurface& Surface, const TRect& R, TColor Color) {
  const TRect c = ClipToSurface(R, Surface);
  const std::uint32_t word = ColorToOpaqueWord(Color);
  for (std::int32_t y = c.Top; y < c.Bottom; ++y) std::fill(Surface.Row(y) + c.Left, Surface.Row(y) + c.Right, word);
}

TRect Union(const TRect& A, const TRect& B) {
  if (A.IsEmpty()) return B;
  if (B.IsEmpty()) return A;
  return TRect{std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right), std::max(A.Bottom, B.Bottom)};
}

}  // namespace

void TSplashStatus::SetStyle(const TSplashStatusStyle& Style) {
  FStyle = Style;
  FPlaced = false;  // placed again by the next LayOut
}

void TSplashStatus::LayOut(float ScaleX, float ScaleY, std::int32_t Numerator, std::int32_t Denominator,
                           const platform::FontSpec& Font) {
  // Each edge as the animation's: in 96-DPI units at the window's scale
  // (rounded to even, as everywhere in the layout), then at the display's.
  const auto edge = [=](std::int32_t Design, float Scale) {
    const auto units = static_cast<std::int32_t>(std::nearbyint(static_cast<double>(Design) * static_cast<double>(Scale)));
    return platform::MulDivRound(units, Numerator, Denominator);
  };
  const auto place = [&](const TRect& R) {
    return TRect{edge(R.Left, ScaleX), edge(R.Top, ScaleY), edge(R.Right, ScaleX), edge(R.Bottom, ScaleY)};
  };
  FFont = Font;
  FStatusArea = TArea{place(FStyle.StatusRect), {}, !FStatus.empty()};
  FProgressArea = TArea{place(FStyle.ProgressRect), {}, FProgress.has_value()};
  FPlaced = true;
}

void TSplashStatus::SetStatus(const std::string& Text) {
  if (Text == FStatus) return;
  FStatus = Text;
  FStatusArea.Dirty = true;
}

void TSplashStatus::SetProgress(std::optional<int> Percent) {
  if (Percent) Percent = std::clamp(*Percent, 0, 100);
  if (Percent == FProgress) return;
  FProgress = Percent;
  FProgressArea.Dirty = true;
}

void TSplashStatus::Paint(TCanvas& Canvas) {
  if (!FPlaced || !Canvas.HasDevice() || (!FStatusArea.Dirty && !FProgressArea.Dirty)) return;
  TSurface& surface = *Canvas.Surface();
  TRect changed{};
  Canvas.Changing();
  if (FStatusArea.Dirty) {
    if (!FStatusArea.Saved.empty() || !FStatus.empty()) changed = Union(changed, FStatusArea.Rect);
    PaintStatus(surface);
  }
  if (FProgressArea.Dirty) {
    if (!FProgressArea.Saved.empty() || FProgress) changed = Union(changed, FProgressArea.Rect);
    PaintProgress(surface);
  }
  Canvas.Changed(ClipToSurface(changed, surface));
}

// Puts back what the surface showed under the area, or keeps it from now
// on if nothing has been drawn there yet.
void TSplashStatus::Restore(TSurface& Surface, TArea& Area) {
  const TRect c = ClipToSurface(Area.Rect, Surface);
  const auto width = static_cast<std::size_t>(c.Width());
  const bool save = Area.Saved.empty();
  if (save) Area.Saved.resize(width * static_cast<std::size_t>(c.Height()));
  for (std::int32_t y = c.Top; y < c.Bottom; ++y) {
    std::uint32_t* row = Surface.Row(y) + c.Left;
    std::uint32_t* kept = Area.Saved.data() + static_cast<std::size_t>(y - c.Top) * width;
    if (save) {
      std::copy(row, row + width, kept);
    } else {
      std::copy(kept, kept + width, row);
    }
  }
}

void TSplashStatus::PaintStatus(TSurface& Surface) {
  FStatusArea.Dirty = false;
  if (FStatusArea.Saved.empty() && FStatus.empty()) return;  // never shown: nothing to put back
  Restore(Surface, FStatusArea);
  FDrawnStatus = FStatus.empty() ? std::string() : FittedStatus();
  if (FDrawnStatus.empty()) return;
  platform::Platform& p = platform::Current();
  const TRect& r = FStatusArea.Rect;
  const TSize size = p.MeasureText(FFont, FDrawnStatus);
  const std::int32_t x = r.Left + (r.Width() - size.cx) / 2;
  const std::int32_t y = r.Top + (r.Height() - size.cy) / 2;
  p.RenderText(Surface, r, x, y, FFont, FStyle.StatusColor, FDrawnStatus);
}

void TSplashStatus::PaintProgress(TSurface& Surface) {
  FProgressArea.Dirty = false;
  if (FProgressArea.Saved.empty() && !FProgress) return;
  Restore(Surface, FProgressArea);
  if (!FProgress) return;
  const TRect& r = FProgressArea.Rect;
  const std::int32_t filled = platform::MulDivRound(r.Width(), *FProgress, 100);
  Fill(Surface, TRect{r.Left, r.Top, r.Left + filled, r.Bottom}, FStyle.ProgressColor);
  Fill(Surface, TRect{r.Left + filled, r.Top, r.Right, r.Bottom}, FStyle.ProgressTrackColor);
}

std::string TSplashStatus::FittedStatus() const {
  platform::Platform& p = platform::Current();
  const std::int32_t room = FStatusArea.Rect.Width();
  if (p.MeasureText(FFont, FStatus).cx <= room) return FStatus;
  // The byte offsets where characters start; the cut never splits one.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < FStatus.size(); ++i)
    if ((static_cast<unsigned char>(FStatus[i]) & 0xC0) != 0x80) starts.push_back(i);
  std::size_t fits = 0, tooMany = starts.size();  // characters kept before the ellipsis
  while (tooMany - fits > 1) {
    const std::size_t mid = (fits + tooMany) / 2;
    if (p.MeasureText(FFont, FStatus.substr(0, starts[mid]) + kEllipsis).cx <= room) {
      fits = mid;
    } else {
      tooMany = mid;
    }
  }
  return FStatus.substr(0, fits < starts.size() ? starts[fits] : FStatus.size()) + kEllipsis;
}

}  // namespace ksv::launcher
