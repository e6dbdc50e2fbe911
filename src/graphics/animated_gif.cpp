#include "graphics/animated_gif.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/gif_clock.h"

namespace ksv {

namespace {

// One row of the opaque-only copy: d := s where s is opaque; elsewhere d
// keeps its pixel, or becomes transparent with ClearFirst.
void CopyOpaqueRun(TMemPixel* D, const TMemPixel* S, std::size_t N, bool ClearFirst) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i opaque = _mm_set1_epi32(255);
  for (; i + 4 <= N; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + i));
    const __m128i mask = _mm_cmpeq_epi32(_mm_srli_epi32(s, 24), opaque);
    __m128i out = _mm_and_si128(mask, s);
    if (!ClearFirst) {
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(D + i));
      out = _mm_or_si128(out, _mm_andnot_si128(mask, d));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D + i), out);
  }
#endif
  for (; i < N; ++i) {
    if (S[i].alpha == 255)
      D[i] = S[i];
    else if (ClearFirst)
      D[i] = MemPixelTransparent;
  }
}

// Lays Frame's opaque pixels onto Screen at (X, Y), clipped to the screen:
// the opaque-only copy of PutImage. With ClearFirst the whole screen is
// cleared to transparent before, in the same pass.
void ComposeOpaque(TMemBitmap& Screen, const TMemBitmap& Frame, std::int32_t X, std::int32_t Y, bool ClearFirst) {
  const std::int64_t sw = Screen.Width(), sh = Screen.Height();
  const std::int64_t x0 = std::max<std::int64_t>(X, 0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{X} + Frame.Width(), sw);
  const std::int64_t y0 = std::max<std::int64_t>(Y, 0);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{Y} + Frame.Height(), sh);
  if (x0 >= x1 || y0 >= y1) {
    if (ClearFirst) Screen.Fill(MemPixelTransparent);
    return;
  }
  TMemPixel* const screen = Screen.Data();
  const TMemPixel* const frame = Frame.Data();
  const auto row = [&](std::int64_t y) { return screen + static_cast<std::size_t>(y * sw); };
  if (ClearFirst) {
    std::fill(screen, row(y0), MemPixelTransparent);
    std::fill(row(y1), screen + static_cast<std::size_t>(sw * sh), MemPixelTransparent);
  }
  const std::size_t n = static_cast<std::size_t>(x1 - x0);
  for (std::int64_t y = y0; y < y1; ++y) {
    TMemPixel* d = row(y);
    if (ClearFirst) {
      std::fill(d, d + x0, MemPixelTransparent);
      std::fill(d + x1, d + sw, MemPixelTransparent);
    }
    d += x0;
    const TMemPixel* s =
        frame + static_cast<std::size_t>((y - Y) * Frame.Width() + (x0 - X));
    CopyOpaqueRun(d, s, n, ClearFirst);
  }
}

bool SameSize(const TMemBitmapRef& Bitmap, std::int32_t Width, std::int32_t Height) {
  return Bitmap && Bitmap->Width() == Width && Bitmap->Height() == Height;
}

// What the canvas must receive at one place: L is the stretched pixel of
// the last paint, S the stretched pixel now, B the background there.
inline TMemPixel Incremental(TMemPixel L, TMemPixel S, TMemPixel B) {
  if (S.alpha == 255) return S;
  if (S.alpha != 0) return BlendMemPixel(B, S);
  return L.alpha != 0 ? B : MemPixelTransparent;
}

}  // namespace

TAnimatedGif::TAnimatedGif() {
  FBackgroundMode = gbmSaveBackgroundOnce;
  Reset();
}

TAnimatedGif::TAnimatedGif(TStream& Stream) {
  FBackgroundMode = gbmSaveBackgroundOnce;
  // The destructor does not run for a constructor that throws; the members'
  // own destructors release the frames, and the work bitmaps do not exist
  // yet, so nothing is left behind.
  LoadFromStream(Stream);
}

TAnimatedGif::~TAnimatedGif() {
  Clear();
  ReleaseWorkBitmaps();
}

void TAnimatedGif::ReleaseWorkBitmaps() {
  FStretchedScreen.reset();
  FLastPainted.reset();
  FComposedScreen.reset();
  FRestoreScreen.reset();
  FSavedBackground.reset();
}

void TAnimatedGif::Clear() {
  TGraphic::Clear();
  for (TGifSubImage& frame : FFrames) frame.FrameBitmap.reset();
  FFrames.clear();
}

void TAnimatedGif::Reset() {
  FCurrentIndex = -1;
  FElapsedMs = 0;
  ReleaseWorkBitmaps();
  FStretchedCurrent = false;
  FEraseColor = 0;
  FPreviousDisposal = gdUnspecified;
  FScreenWidth = 0;
  FScreenHeight = 0;
}

void TAnimatedGif::LoadFromStream(TStream& Stream) {
  Reset();
  ReadGif(Stream);
}

void TAnimatedGif::StoreFrames(TGifSubImageArray& Frames) {
  Clear();
  FFrames = std::move(Frames);
}

void TAnimatedGif::SaveToStream(TStream&) {}

// --- timing and composition ---

void TAnimatedGif::EnsureComposedScreen() {
  if (FComposedScreen) return;
  FComposedScreen.reset(new TMemBitmap(FScreenWidth, FScreenHeight));
  // With frames, the transparent fill is left to the first composition,
  // which follows at once and clears in the same pass as it copies.
  if (FFrames.empty())
    FComposedScreen->Fill(FGifBackground);
  else
    FComposedUnfilled = true;
  FScreenChanged = true;
  FStretchedCurrent = false;
}

void TAnimatedGif::ComposeOne() {
  ++FCurrentIndex;
  if (FCurrentIndex >= static_cast<std::int32_t>(FFrames.size())) {
    FCurrentIndex = 0;
    FPreviousDisposal = gdRestoreBackground;  // every cycle starts from a cleared screen
  }
  const TGifSubImage& frame = FFrames[static_cast<std::size_t>(FCurrentIndex)];
  // Disposal 2 clears the whole screen, as does a screen just made. The
  // clear is folded into the copy of the frame unless the screen must be
  // saved in between.
  bool clearPending = FPreviousDisposal == gdRestoreBackground || FComposedUnfilled;
  FComposedUnfilled = false;
  if (FPreviousDisposal == gdRestorePrevious && FRestoreScreen)
    FComposedScreen->PutImage(0, 0, *FRestoreScreen, pimCopy);
  if (frame.Disposal == gdRestorePrevious) {
    if (clearPending) FComposedScreen->Fill(MemPixelTransparent);
    clearPending = false;
    if (!FRestoreScreen) FRestoreScreen.reset(new TMemBitmap(FScreenWidth, FScreenHeight));
    FRestoreScreen->PutImage(0, 0, *FComposedScreen, pimCopy);
  }
  if (frame.FrameBitmap)
    ComposeOpaque(*FComposedScreen, *frame.FrameBitmap, frame.Offset.X, frame.Offset.Y, clearPending);
  else if (clearPending)
    FComposedScreen->Fill(MemPixelTransparent);
  FPreviousDisposal = frame.Disposal;
  FScreenChanged = true;
  FStretchedCurrent = false;
  FComposedScreen->InvalidateBitmap();
}

void TAnimatedGif::UpdateStretchedScreen(std::int32_t Width, std::int32_t Height) {
  // A stretched screen made from the composed screen as it still is, at the
  // size asked for, is what scaling again would make: keep it.
  if (FStretchedCurrent && SameSize(FStretchedScreen, Width, Height)) return;
  FStretchedScreen.reset();
  if (SameSize(FComposedScreen, Width, Height))
    FStretchedScreen.reset(FComposedScreen->AddReference());
  else
    FStretchedScreen.reset(FComposedScreen->Resample(Width, Height));
  FStretchedCurrent = true;
}

void TAnimatedGif::PrepareFrame(std::int32_t Width, std::int32_t Height) {
  EnsureComposedScreen();
  if (FFrames.empty()) return;
  const std::int32_t start = FCurrentIndex;
  const TDateTime now = FClock ? FClock() : MonotonicDaysNow();
  const std::int32_t count = static_cast<std::int32_t>(FFrames.size());
  std::int32_t target;
  if (FCurrentIndex == -1) {
    target = 0;
    FElapsedMs = 0;
    FPreviousDisposal = gdUnspecified;
  } else {
    if (!FPaused) FElapsedMs += (now - FLastUpdateTime) * kMsPerDay;
    target = FCurrentIndex;
    // At most one cycle of delays per call; the rest waits for later calls.
    while (FElapsedMs > FFrames[static_cast<std::size_t>(target)].DelayMs) {
      FElapsedMs -= FFrames[static_cast<std::size_t>(target)].DelayMs;
      target = (target + 1) % count;
      if (target == start) {
        target = (target + 1) % count;
        break;
      }
    }
  }
  FLastUpdateTime = now;
  while (FCurrentIndex != target) ComposeOne();
  UpdateStretchedScreen(Width, Height);
}

void TAnimatedGif::ComposeNextFrame() {
  if (FFrames.empty()) return;
  EnsureComposedScreen();
  if (FCurrentIndex == -1) {
    FElapsedMs = 0;
    FPreviousDisposal = gdUnspecified;
  }
  ComposeOne();
}

TMemBitmap* TAnimatedGif::CurrentBitmap() {
  PrepareFrame(FScreenWidth, FScreenHeight);
  return FStretchedScreen.get();
}

// --- painting ---

void TAnimatedGif::CaptureBackground(TCanvas& Canvas, const TRect& Rect) {
  const std::int32_t w = Rect.Width();
  const std::int32_t h = Rect.Height();
  if (FSavedBackground && !SameSize(FSavedBackground, w, h)) FSavedBackground.reset();
  if ((FBackgroundMode == gbmSaveBackgroundOnce || FBackgroundMode == gbmUpdateBackgroundContinuously) &&
      !FSavedBackground) {
    FSavedBackground.reset(new TMemBitmap(w, h));
    FSavedBackground->CopyFromCanvas(Canvas, Rect.Left, Rect.Top, FEraseColor);
  }
}

void TAnimatedGif::Draw(TCanvas& Canvas, const TRect& Rect) {
  // A rectangle with no area shows nothing: nothing is painted, captured or
  // advanced.
  if (Rect.IsEmpty()) return;
  FSavedBackground.reset();
  CaptureBackground(Canvas, Rect);
  FLastPainted.reset();
  PrepareFrame(Rect.Width(), Rect.Height());
  if (!FStretchedScreen) return;
  FStretchedScreen->DrawAt(Canvas, Rect.Left, Rect.Top);
  FScreenChanged = false;
  FLastPainted.reset(FStretchedScreen->Duplicate());
}

void TAnimatedGif::PaintInto(TCanvas& Canvas, const TRect& Rect) { Canvas.StretchDraw(Rect, *this); }

void TAnimatedGif::AdvanceAndPaint(TCanvas& Canvas, const TRect& Rect) {
  if (Rect.IsEmpty()) return;
  if (FBackgroundMode == gbmUpdateBackgroundContinuously && !FSavedBackground)
    FBackgroundMode = gbmSaveBackgroundOnce;
  CaptureBackground(Canvas, Rect);
  switch (FBackgroundMode) {
    case gbmSimplePaint:
      PaintSimple(Canvas, Rect, true);
      break;
    case gbmEraseBackground:
      PaintOverColor(Canvas, Rect, true);
      break;
    case gbmSaveBackgroundOnce:
      PaintOverSavedBackground(Canvas, Rect);
      break;
    case gbmUpdateBackgroundContinuously:
      PaintUpdatingBackground(Canvas, Rect);
      break;
  }
}

void TAnimatedGif::PaintSimple(TCanvas& Canvas, const TRect& Rect, bool OnlyIfChanged) {
  FLastPainted.reset();
  PrepareFrame(Rect.Width(), Rect.Height());
  if (!FStretchedScreen) return;
  if (FScreenChanged) {
    FStretchedScreen->DrawAt(Canvas, Rect.Left, Rect.Top);
    FScreenChanged = false;
  } else if (!OnlyIfChanged) {
    FStretchedScreen->DrawAt(Canvas, Rect.Left, Rect.Top);
  }
  FLastPainted.reset(FStretchedScreen->AddReference());
}

bool TAnimatedGif::BeginIncrementalPaint(std::int32_t Width, std::int32_t Height) {
  if (FLastPainted) {
    if (SameSize(FLastPainted, Width, Height)) {
      // MakeUnique gives up this holder's share itself when it copies.
      TMemBitmap* own = FLastPainted->MakeUnique();
      if (own != FLastPainted.get()) {
        (void)FLastPainted.release();
        FLastPainted.reset(own);
      }
    } else {
      FLastPainted.reset();
    }
  }
  PrepareFrame(Width, Height);
  return FScreenChanged && FStretchedScreen;
}

void TAnimatedGif::PaintWholeStretched(TCanvas& Canvas, const TRect& Rect) {
  FStretchedScreen->DrawAt(Canvas, Rect.Left, Rect.Top);
  FLastPainted.reset(FStretchedScreen->AddReference());
  FScreenChanged = false;
}

void TAnimatedGif::FinishIncrementalPaint(TCanvas& Canvas, const TRect& Rect) {
  FLastPainted->InvalidateBitmap();
  FLastPainted->DrawAt(Canvas, Rect.Left, Rect.Top);
  FLastPainted->PutImage(0, 0, *FStretchedScreen, pimCopy);
  FScreenChanged = false;
}

void TAnimatedGif::PaintOverColor(TCanvas& Canvas, const TRect& Rect, bool OnlyIfChanged) {
  if (FEraseColor == clNone) {
    PaintSimple(Canvas, Rect, OnlyIfChanged);
    return;
  }
  if (!BeginIncrementalPaint(Rect.Width(), Rect.Height())) return;
  if (!FLastPainted) {
    PaintWholeStretched(Canvas, Rect);
    return;
  }
  const TMemPixel b = ColorToMemPixel(FEraseColor);
  TMemPixel* l = FLastPainted->Data();
  const TMemPixel* s = FStretchedScreen->Data();
  const std::size_t n = static_cast<std::size_t>(FLastPainted->PixelCount());
  for (std::size_t i = 0; i < n; ++i) l[i] = Incremental(l[i], s[i], b);
  FinishIncrementalPaint(Canvas, Rect);
}

void TAnimatedGif::PaintOverSavedBackground(TCanvas& Canvas, const TRect& Rect) {
  if (!BeginIncrementalPaint(Rect.Width(), Rect.Height())) return;
  if (!FLastPainted) {
    PaintWholeStretched(Canvas, Rect);
    return;
  }
  TMemPixel* l = FLastPainted->Data();
  const TMemPixel* s = FStretchedScreen->Data();
  const TMemPixel* b = FSavedBackground->Data();
  const std::size_t n = static_cast<std::size_t>(FLastPainted->PixelCount());
  for (std::size_t i = 0; i < n; ++i) l[i] = Incremental(l[i], s[i], b[i]);
  FinishIncrementalPaint(Canvas, Rect);
}

void TAnimatedGif::PaintUpdatingBackground(TCanvas& Canvas, const TRect& Rect) {
  if (!BeginIncrementalPaint(Rect.Width(), Rect.Height())) return;
  TMemBitmapRef canvasNow(new TMemBitmap(FStretchedScreen->Width(), FStretchedScreen->Height()));
  canvasNow->CopyFromCanvas(Canvas, Rect.Left, Rect.Top, FEraseColor);
  if (!FLastPainted) {
    FLastPainted.reset(new TMemBitmap(Rect.Width(), Rect.Height()));
    FLastPainted->Fill(MemPixelTransparent);
  }
  TMemPixel* l = FLastPainted->Data();
  const TMemPixel* s = FStretchedScreen->Data();
  const TMemPixel* c = canvasNow->Data();
  TMemPixel* b = FSavedBackground->Data();
  const std::size_t n = static_cast<std::size_t>(FLastPainted->PixelCount());
  for (std::size_t i = 0; i < n; ++i) {
    const TMemPixel p = l[i];
    if (p.alpha == 255 && !(c[i] == p)) b[i] = c[i];  // the canvas changed under the animation
    if (s[i].alpha == 255) {
      if (p.alpha == 0) b[i] = c[i];  // the canvas showed plain background here
      l[i] = s[i];
    } else if (s[i].alpha != 0) {
      l[i] = BlendMemPixel(b[i], s[i]);
    } else {
      l[i] = p.alpha != 0 ? b[i] : MemPixelTransparent;
    }
  }
  canvasNow.reset();
  FinishIncrementalPaint(Canvas, Rect);
}

}  // namespace ksv
