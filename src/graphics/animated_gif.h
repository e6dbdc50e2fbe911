// TAnimatedGif: a graphic holding every frame of an animated GIF, decoded
// into memory bitmaps, that plays them by elapsed time into a rectangle of a
// canvas and repaints only what changes over a saved background.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/canvas.h"
#include "base/graphic.h"
#include "base/stream.h"
#include "base/types.h"
#include "graphics/gif_clock.h"
#include "graphics/membitmap.h"

namespace ksv {

// How the animation is painted over what lies beneath it.
enum TGifBackgroundMode : std::int32_t {
  gbmSimplePaint = 0,
  gbmEraseBackground = 1,
  gbmSaveBackgroundOnce = 2,
  gbmUpdateBackgroundContinuously = 3,
};

// What happens to a frame's area before the next frame is composed: the
// disposal method of its graphic control extension. The values are the
// stream's; 4 to 7 have no meaning and are kept as they come, acting as
// gdUnspecified.
enum TGifDisposal : std::int32_t {
  gdUnspecified = 0,        // leave the screen as it is
  gdKeep = 1,               // leave the screen as it is
  gdRestoreBackground = 2,  // clear the whole screen to transparent
  gdRestorePrevious = 3,    // put back the screen as it was before the frame
};

// One GIF colour table; every entry is opaque.
using TPalette = std::vector<TMemPixel>;

// One decoded frame.
struct TGifSubImage {
  TMemBitmapRef FrameBitmap;  // the frame's one reference to its pixels
  TPoint Offset;              // left and top edge within the logical screen
  std::int32_t DelayMs = 0;
  TGifDisposal Disposal = gdUnspecified;  // as the stream gives it, 0 to 7
  TMemPixel TransparentPixel = MemPixelTransparent;
};

using TGifSubImageArray = std::vector<TGifSubImage>;

class TAnimatedGif : public TGraphic {
 public:
  TAnimatedGif();
  // Decodes Stream from its current position; on failure nothing is left
  // behind and the exception passes on.
  explicit TAnimatedGif(TStream& Stream);
  ~TAnimatedGif() override;
  TAnimatedGif(const TAnimatedGif&) = delete;
  TAnimatedGif& operator=(const TAnimatedGif&) = delete;

  // --- TGraphic ---
  void Draw(TCanvas& Canvas, const TRect& Rect) override;
  bool GetEmpty() const override { return FFrames.empty(); }
  int GetHeight() const override { return FScreenHeight; }
  int GetWidth() const override { return FScreenWidth; }
  bool GetTransparent() const override { return true; }
  void SetHeight(int) override {}
  void SetWidth(int) override {}
  void SetTransparent(bool) override {}
  // Gives up every frame; screen size, playback state and work bitmaps stay.
  void Clear() override;
  // Resets the playback state and decodes the stream from its current
  // position. Errors: "TAnimatedGif: invalid header", "TAnimatedGif:
  // unexpected block type" and those of the stream; the image then keeps
  // the frames it had.
  void LoadFromStream(TStream& Stream) override;
  // The reset alone, as a load without a stream.
  void Reset();

  // The most pixels one load may claim: the logical screen (a second time
  // when a frame restores the previous screen, which the player then keeps a
  // copy of), every frame with its bookkeeping, and the decoder's output
  // buffer (a pixel per value of the largest image), counted at four bytes a
  // pixel. Each claim is checked before its memory is allocated; past the
  // budget the load fails with EOutOfMemory "Image too big" and the image
  // stays as a failed load leaves it. The
  // default is far above any splash animation (the product's needs about
  // 2.7 million pixels) and well below what a 32-bit process can hold.
  static constexpr std::uint64_t kDefaultMaxPixels = std::uint64_t{64} << 20;
  std::uint64_t MaxPixels() const { return FMaxPixels; }
  // Applies from the next load on.
  void SetMaxPixels(std::uint64_t Value) { FMaxPixels = Value; }
  void SaveToStream(TStream& Stream) override;  // GIF streams are only read
  static std::string GetFileExtensions() { return "gif"; }

  // --- playback ---
  int FrameCount() const { return static_cast<int>(FFrames.size()); }
  void Unpause() { FPaused = false; }
  void Pause() { FPaused = true; }
  bool Paused() const { return FPaused; }
  // The clock playback follows; an empty one restores the default, the
  // monotonic clock. Set by the image's owner, before the first paint.
  void SetClock(TGifClock Clock) { FClock = std::move(Clock); }
  // The frame due now, composed at the natural size; the image keeps it.
  // nullptr when there are no frames.
  TMemBitmap* CurrentBitmap();

  // --- painting ---
  // Paints through the canvas's StretchDraw, which calls Draw.
  void PaintInto(TCanvas& Canvas, const TRect& Rect);
  // Advances by the time elapsed and paints what changed.
  void AdvanceAndPaint(TCanvas& Canvas, const TRect& Rect);

  TGifBackgroundMode BackgroundMode() const { return FBackgroundMode; }
  void SetBackgroundMode(TGifBackgroundMode Value) { FBackgroundMode = Value; }
  TColor EraseColor() const { return FEraseColor; }
  void SetEraseColor(TColor Value) { FEraseColor = Value; }

  // --- what the stream held (for previews and checks) ---
  const TGifSubImageArray& Frames() const { return FFrames; }
  TColor GifBackground() const { return FGifBackground; }
  // Composes the frame after the current one, exactly as the clock would
  // step to it, without reading the clock. The first call composes frame 0.
  // Does nothing when there are no frames.
  void ComposeNextFrame();
  // The logical screen with the frames composed so far; nullptr before the
  // first composition.
  const TMemBitmap* ComposedScreen() const { return FComposedScreen.get(); }

 private:
  friend struct TAnimatedGifTestAccess;

  void ReadGif(TStream& Stream);
  void StoreFrames(TGifSubImageArray& Frames);

  void PrepareFrame(std::int32_t Width, std::int32_t Height);
  void EnsureComposedScreen();
  void ComposeOne();
  void UpdateStretchedScreen(std::int32_t Width, std::int32_t Height);

  void CaptureBackground(TCanvas& Canvas, const TRect& Rect);
  void PaintSimple(TCanvas& Canvas, const TRect& Rect, bool OnlyIfChanged);
  void PaintOverColor(TCanvas& Canvas, const TRect& Rect, bool OnlyIfChanged);
  void PaintOverSavedBackground(TCanvas& Canvas, const TRect& Rect);
  void PaintUpdatingBackground(TCanvas& Canvas, const TRect& Rect);
  // Shared start of the incremental paints: keeps FLastPainted only when it
  // has the target size (made private to this image), then prepares the
  // frame. False when nothing changed and the paint ends.
  bool BeginIncrementalPaint(std::int32_t Width, std::int32_t Height);
  // Shared end: sends FLastPainted and remembers the stretched screen in it.
  void FinishIncrementalPaint(TCanvas& Canvas, const TRect& Rect);
  // First paint of an incremental mode: the whole stretched screen.
  void PaintWholeStretched(TCanvas& Canvas, const TRect& Rect);

  // Gives up the work bitmaps (the shared ones first).
  void ReleaseWorkBitmaps();

  std::int32_t FScreenWidth = 0;
  std::int32_t FScreenHeight = 0;
  TColor FGifBackground = 0;
  TDateTime FLastUpdateTime = 0;
  bool FPaused = false;
  double FElapsedMs = 0;
  std::int32_t FCurrentIndex = 0;
  TGifDisposal FPreviousDisposal = gdUnspecified;
  // Every work bitmap is held through its reference count. The owned ones
  // have no other holder; FStretchedScreen may be another reference to
  // FComposedScreen, and FLastPainted to FStretchedScreen.
  TMemBitmapRef FSavedBackground;  // owned
  TMemBitmapRef FLastPainted;      // shared
  TMemBitmapRef FStretchedScreen;  // shared
  TMemBitmapRef FComposedScreen;   // owned
  TMemBitmapRef FRestoreScreen;    // owned
  bool FScreenChanged = false;
  TGifSubImageArray FFrames;
  TColor FEraseColor = 0;
  TGifBackgroundMode FBackgroundMode = gbmSimplePaint;
  // FStretchedScreen still shows FComposedScreen as it is now, so a call
  // for the same target size may keep it instead of scaling again.
  bool FStretchedCurrent = false;
  // FComposedScreen was just made and not yet filled: the composition that
  // follows clears it first.
  bool FComposedUnfilled = false;
  std::uint64_t FMaxPixels = kDefaultMaxPixels;
  TGifClock FClock;  // empty: MonotonicDaysNow
};

}  // namespace ksv
