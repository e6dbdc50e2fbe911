// Controls that live on a form's surface: the base TControl with bounds,
// visibility, anchors and alignment, the picture control TImage and the text
// control TLabel. Controls have no windows of their own; the form renders
// them into its retained surface in creation order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/graphic.h"
#include "base/types.h"
#include "graphics/membitmap.h"
#include "toolkit/background_job.h"
#include "toolkit/classes.h"
#include "toolkit/platform.h"

namespace ksv {

class TForm;

enum TAnchorKind : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = unsigned;

enum class TAlign { alNone, alClient };

class TControl : public TComponent {
 public:
  TControl() = default;
  ~TControl() override = default;

  TForm* Parent() const { return FParent; }
  void SetParent(TForm* Parent);

  std::int32_t Left() const { return FLeft; }
  std::int32_t Top() const { return FTop; }
  std::int32_t Width() const { return FWidth; }
  std::int32_t Height() const { return FHeight; }
  TRect BoundsRect() const { return TRect{FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }
  // The control takes the value at once; a negative size counts as 0. The
  // anchors then keep the distances the control has now.
  void SetLeft(std::int32_t Value);
  void SetTop(std::int32_t Value);
  void SetWidth(std::int32_t Value);
  void SetHeight(std::int32_t Value);

  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  TAnchors Anchors() const { return FAnchors; }
  void SetAnchors(TAnchors Value);
  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign Value);

  // Places the control in a parent client area of the given size, by its
  // alignment and anchors (the form calls this when its size changed).
  void ApplyLayout(std::int32_t ParentWidth, std::int32_t ParentHeight);
  // Draws the control into the parent's surface; not called when invisible.
  virtual void PaintTo(TSurface& Surface) = 0;
  // Draws the control into the form's first surface on a thread beside the
  // GUI thread, which leaves the control alone meanwhile; false when it
  // cannot there (then it paints on the GUI thread, and so do those above
  // it). Only what is safe on any thread may paint here: none by default.
  virtual bool PaintAhead(TSurface&) { return false; }
  // The form moves from a display scale of FromDpi to ToDpi: the distances
  // the anchors keep to the parent's sides grow or shrink with it (a share
  // of the parent's size stays a share). The control's own size is its
  // owner's business.
  virtual void ChangeDpi(std::int32_t FromDpi, std::int32_t ToDpi);
  // Finishes work begun beside the GUI thread (a picture being decoded);
  // raises what it raised. The form calls it before its window first shows.
  virtual void Settle() {}
  // Starts, beside the GUI thread, work the next paint will need at the
  // control's present size (a picture scaled to its place); the paint waits
  // for it. The form calls it before it makes its window.
  virtual void PrepareToPaint() {}

 protected:
  void Invalidate();
  // Changes the size without moving the anchor reference (autosizing).
  void SetSizeKeepingReference(std::int32_t AWidth, std::int32_t AHeight);
  void Rebase();

 private:
  TForm* FParent = nullptr;
  std::int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  bool FVisible = true;
  bool FEnabled = true;
  TAnchors FAnchors = akLeft | akTop;
  TAlign FAlign = TAlign::alNone;
  // The placement the anchors keep, taken against a parent of RefWidth x
  // RefHeight: distances to the four sides and the centre.
  struct {
    std::int32_t ParentWidth = 0, ParentHeight = 0;
    std::int32_t Left = 0, Top = 0, RightGap = 0, BottomGap = 0, CentreX = 0, CentreY = 0;
  } FRef;
};

// A picture: the encoded bytes and the bitmap they decode to, found by the
// format its first bytes show (TPicture's registry), and one copy of it
// scaled to the size it is drawn at.
class TPictureData {
 public:
  TPictureData() = default;
  ~TPictureData();  // waits for a decoding still under way
  TPictureData(const TPictureData&) = delete;
  TPictureData& operator=(const TPictureData&) = delete;

  // Decodes a copy of Data beside the caller. Until Settle has returned,
  // every question below waits for the decoding first.
  void BeginLoad(std::span<const std::uint8_t> Data);
  // Keeps a copy of Data and decodes it, on the caller's thread, when the
  // first question below is asked: for a picture that may never be shown.
  // That question raises what the decoding raised (the picture is then
  // empty).
  void LoadWhenNeeded(std::span<const std::uint8_t> Data);
  // Waits for a decoding begun by BeginLoad and raises what it raised (the
  // picture is then empty); at once when there is none. A picture kept by
  // LoadWhenNeeded stays undecoded.
  void Settle() const;
  // Whether a decoding begun by BeginLoad is still to be settled.
  bool Decoding() const { return FJob != nullptr; }
  // Settles a decoding that succeeded, waiting for it; false, leaving it
  // to Settle to raise, when it failed or the bytes are still undecoded.
  bool SettleIfSound() const;
  // How the picture is fitted into a control of Width x Height (see
  // TImage::FitRect).
  struct TFit {
    std::int32_t Width = 0, Height = 0;
    bool Stretch = false, Proportional = false, Center = false;
  };
  // For a decoding under way: once decoded, the picture is also scaled,
  // still beside the caller, to the size it is drawn at in Fit, unless it
  // has that size already. Settle then keeps that copy as the scaled one.
  void ScaleWhenDecoded(const TFit& Fit);
  void Clear();
  bool Empty() const;
  std::int32_t Width() const;
  std::int32_t Height() const;
  // The pixels; nullptr when there is no picture.
  TMemBitmap* Bitmap() const;
  // The picture at Width x Height: the bitmap itself at its own size, else
  // the scaled copy, made now unless the one kept has that size already.
  // nullptr when there is no picture.
  const TMemBitmap* ScaledTo(std::int32_t Width, std::int32_t Height) const;
  // The scaled copy kept now; nullptr when there is none.
  const TMemBitmap* Scaled() const { return FScaled.get(); }

 private:
  struct TDecoded {
    TMemBitmapRef Bitmap;  // none when the picture went straight to Scaled
    TMemBitmapRef Scaled;  // ScaleWhenDecoded's copy
    TSize Size;            // the picture's own size, where there is no Bitmap
    std::vector<std::uint8_t> Undecoded;  // the bytes, where there is no Bitmap
  };
  // Where ScaleWhenDecoded leaves its fit for the decoding's own thread,
  // which scales right after decoding if a fit is there by then: no second
  // thread, no hand-over between two. State: 0 open, 1 fit left, 2 closed
  // (the decoding has looked; a later fit takes a follow-up job).
  struct TFitSlot {
    TFit Fit;
    std::atomic<int> State{0};
  };
  class TFittingRows;
  static TDecoded DecodeFitted(std::vector<std::uint8_t>& Bytes, TFitSlot& Slot);
  // Settles, then decodes what LoadWhenNeeded kept.
  void Ready() const;
  // The whole picture, decoded now where it went straight to its scaled
  // copy (a question about other sizes needs it).
  void Whole() const;
  void DecodeKept(std::optional<std::vector<std::uint8_t>>& Kept) const;

  // The picture, once decoded, and its scaled copy. Questions decode on
  // demand, so even the const ones may fill these in.
  mutable TMemBitmapRef FBitmap;
  mutable TMemBitmapRef FScaled;
  // A picture decoded straight to its scaled copy: its size, and its bytes
  // for the whole picture when it is asked for.
  mutable TSize FSize;
  mutable std::optional<std::vector<std::uint8_t>> FWholeBytes;
  // A decoding under way, which holds the picture until Settle takes it.
  mutable std::unique_ptr<TBackgroundJob<TDecoded>> FJob;
  // BeginLoad's slot, shared with its decoding.
  std::shared_ptr<TFitSlot> FFitSlot;
  // Bytes kept by LoadWhenNeeded, not decoded yet.
  mutable std::optional<std::vector<std::uint8_t>> FUndecoded;
};

class TImage : public TControl {
 public:
  static constexpr const char* StaticClassName = "TImage";
  const char* ClassName() const override { return StaticClassName; }

  TPictureData& Picture() { return FPicture; }
  // The picture is decoded beside the caller (see TPictureData::BeginLoad);
  // a form settles its images before its window first appears.
  void SetPictureBytes(std::span<const std::uint8_t> Data);
  // Also decodes a picture kept undecoded while the image was hidden, when
  // the image has been made visible since: its failure is then reported
  // with the others, before the window first shows.
  void Settle() override;
  void PrepareToPaint() override;
  // Paints a picture whose decoding succeeded; leaves any other to the GUI
  // thread, which reports it.
  bool PaintAhead(TSurface& Surface) override;
  // Lets the picture go, at every size: for an image that will not be
  // painted again.
  void ReleasePicture();

  bool Stretch = false;
  bool Proportional = false;
  bool Center = false;
  // AntialiasingMode amOn. Kept so that the description's setting parses and
  // is checked; a decoded picture is scaled by the one resampler there is,
  // whatever it says.
  bool Smooth = false;
  void SetStretch(bool V) { Stretch = V; Invalidate(); }
  void SetProportional(bool V) { Proportional = V; Invalidate(); }
  void SetCenter(bool V) { Center = V; Invalidate(); }
  void SetSmooth(bool V) { Smooth = V; Invalidate(); }

  // Where the picture is drawn, relative to the control's top-left corner.
  TRect DestRect() const;
  // The same for a picture of Pw x Ph in a control of Cw x Ch. Stretched and
  // proportional: the largest size with the picture's aspect that fits, in
  // integers (E = Ph * Cw div Pw; if Ch < E then Pw * Ch div Ph by Ch, else
  // Cw by E); centred: offset by half the room left, rounded down.
  static TRect FitRect(std::int32_t Pw, std::int32_t Ph, std::int32_t Cw, std::int32_t Ch, bool Stretch,
                       bool Proportional, bool Center);
  void PaintTo(TSurface& Surface) override;

 private:
  TPictureData FPicture;
};

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TTextLayout { tlTop, tlCenter, tlBottom };

class TLabel : public TControl {
 public:
  static constexpr const char* StaticClassName = "TLabel";
  const char* ClassName() const override { return StaticClassName; }

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout Value);
  const platform::FontSpec& Font() const { return FFont; }
  void SetFont(const platform::FontSpec& Value);
  bool Transparent = true;  // a label paints no background

  // The caption's lines: CR LF (or a lone CR or LF) starts a new line; a
  // break at the very end does not add an empty line.
  static std::vector<std::string> SplitLines(const std::string& Text);
  // The size of the caption's text block in the label's font.
  TSize TextSize() const;
  // Sizes the label to its text now, when AutoSize is on (or later, when
  // held).
  void AdjustSize();
  // While held, sizing to the text waits: the form's loader holds it while
  // it sets a label's properties, so that a caption and then a font measure
  // the text once. SizeNow sizes it if anything asked since (before what
  // reads its bounds); ReleaseSize ends the hold and sizes it.
  void HoldSize() { FSizeHeld = true; }
  void SizeNow();
  void ReleaseSize();
  void PaintTo(TSurface& Surface) override;
  // Text is measured and drawn on any thread; the lines keep the sizes the
  // label was last fitted to when its caption and font are still those.
  bool PaintAhead(TSurface& Surface) override;
  // Also draws the font at the new scale (the description's height times
  // ToDpi / 96) and resizes the label to its text.
  void ChangeDpi(std::int32_t FromDpi, std::int32_t ToDpi) override;

 private:
  void FitToText();
  // Each line's size in the label's font, and the block they make.
  std::vector<TSize> LineSizes(const std::vector<std::string>& Lines) const;
  static TSize BlockOf(const std::vector<TSize>& Sizes);
  void PaintLines(TSurface& Surface, const std::vector<std::string>& Lines, const std::vector<TSize>& Sizes) const;

  // The lines' sizes in the last fit, with the caption and font they are of.
  struct TFitted {
    std::string Caption;
    platform::FontSpec Font;
    std::vector<TSize> Sizes;
  };

  std::string FCaption;
  std::optional<TFitted> FFitted;
  bool FAutoSize = true;
  bool FSizeHeld = false;
  bool FSizePending = false;  // asked for while held
  TAlignment FAlignment = TAlignment::taLeftJustify;
  TTextLayout FLayout = TTextLayout::tlTop;
  platform::FontSpec FFont;
};

}  // namespace ksv
