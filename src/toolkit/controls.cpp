#include "toolkit/controls.h"

#include <algorithm>

#include "base/stream.h"
#include "toolkit/forms.h"
#include "toolkit/png/png_decode.h"
#include "toolkit/start_trace.h"

namespace ksv {

using platform::MulDivRound;

namespace {
// The pictures of a form may be PNG: registered when a program that has
// them starts.
[[maybe_unused]] const bool gPngRegistered = RegisterPngFormat();
}  // namespace

// ---- TControl -----------------------------------------------------------------

void TControl::SetParent(TForm* Parent) {
  // The parent is set before Rebase, which measures the gaps against the new parent's client area;
  // with no parent that area counts as 0 x 0.
  FParent = Parent;
  Rebase();
  Invalidate();
}

void TControl::Invalidate() {
  if (FParent != nullptr) FParent->Invalidate();
}

// Makes the present bounds the starting point for later layouts. Example: in a parent 200 wide, a
// control at left 150 and 40 wide gets RightGap 10 and CentreX 170. When the parent grows to 300,
// a right anchor gives left 300 - 10 - 40 = 250, and no anchor gives 300 * 170 / 200 - 20 = 235.
void TControl::Rebase() {
  const std::int32_t pw = FParent ? FParent->ClientWidth() : 0;
  const std::int32_t ph = FParent ? FParent->ClientHeight() : 0;
  FRef.ParentWidth = pw;
  FRef.ParentHeight = ph;
  FRef.Left = FLeft;
  FRef.Top = FTop;
  FRef.RightGap = pw - (FLeft + FWidth);
  FRef.BottomGap = ph - (FTop + FHeight);
  FRef.CentreX = FLeft + FWidth / 2;
  FRef.CentreY = FTop + FHeight / 2;
}

// An explicit position replaces the reference, so later layouts start from it instead of undoing
// it.
void TControl::SetLeft(std::int32_t Value) {
  FLeft = Value;
  Rebase();
  Invalidate();
}

void TControl::SetTop(std::int32_t Value) {
  FTop = Value;
  Rebase();
  Invalidate();
}

// A negative width counts as 0, so the gaps in Rebase are taken from a valid size.
void TControl::SetWidth(std::int32_t Value) {
  FWidth = std::max(Value, 0);
  Rebase();
  Invalidate();
}

void TControl::SetHeight(std::int32_t Value) {
  FHeight = std::max(Value, 0);
  Rebase();
  Invalidate();
}

// Resizes without Rebase, so the anchored edge or centre stays put. With RightGap 10 in a parent
// 200 wide, growing from 40 to 60 moves the left edge from 150 to 130. Where both sides are
// anchored, or the control fills the client area, the layout overrides the size given here.
void TControl::SetSizeKeepingReference(std::int32_t AWidth, std::int32_t AHeight) {
  FWidth = std::max(AWidth, 0);
  FHeight = std::max(AHeight, 0);
  if (FParent != nullptr) {
    ApplyLayout(FParent->ClientWidth(), FParent->ClientHeight());
    FParent->InvalidateLayout();
  }
  Invalidate();
}

void TControl::SetVisible(bool Value) {
  if (FVisible == Value) return;
  FVisible = Value;
  Invalidate();
}

void TControl::SetEnabled(bool Value) {
  if (FEnabled == Value) return;
  FEnabled = Value;
  Invalidate();
}

void TControl::SetAnchors(TAnchors Value) {
  FAnchors = Value;
  Rebase();
  Invalidate();
}

// The reference stays as it is; the parent is only told that its layout is out of date.
void TControl::SetAlign(TAlign Value) {
  FAlign = Value;
  if (FParent != nullptr) FParent->InvalidateLayout();
  Invalidate();
}

namespace {

// One axis of the anchoring: both sides keep their distances; one side keeps
// its own; no side keeps the centre at the same share of the parent's
// length. Pos and Length are the control's on that axis; the Ref values are
// those taken against a parent of RefParent.
void LayOutAxis(bool Near, bool Far, std::int32_t Parent, std::int32_t RefParent, std::int32_t RefNear,
                std::int32_t RefFarGap, std::int32_t RefCentre, std::int32_t& Pos, std::int32_t& Length) {
  if (Near && Far) {
    Pos = RefNear;
    Length = std::max(Parent - RefNear - RefFarGap, 0);
  } else if (Near) {
    Pos = RefNear;
  } else if (Far) {
    Pos = Parent - RefFarGap - Length;
  } else if (RefParent > 0) {
    Pos = MulDivRound(Parent, RefCentre, RefParent) - Length / 2;
  }
}

}  // namespace

void TControl::ApplyLayout(std::int32_t ParentWidth, std::int32_t ParentHeight) {
  if (FAlign == TAlign::alClient) {
    FLeft = 0;
    FTop = 0;
    FWidth = std::max(ParentWidth, 0);
    FHeight = std::max(ParentHeight, 0);
    return;
  }
  LayOutAxis((FAnchors & akLeft) != 0, (FAnchors & akRight) != 0, ParentWidth, FRef.ParentWidth, FRef.Left,
             FRef.RightGap, FRef.CentreX, FLeft, FWidth);
  LayOutAxis((FAnchors & akTop) != 0, (FAnchors & akBottom) != 0, ParentHeight, FRef.ParentHeight, FRef.Top,
             FRef.BottomGap, FRef.CentreY, FTop, FHeight);
}

// Scales only the distances to the edges: 10 at 96 DPI becomes 15 at 144. The centre needs no
// scaling, since it is used as a share of the reference parent's size. The bounds themselves
// change at the next layout.
void TControl::ChangeDpi(std::int32_t FromDpi, std::int32_t ToDpi) {
  if (FromDpi <= 0 || ToDpi <= 0 || FromDpi == ToDpi) return;
  FRef.Left = MulDivRound(FRef.Left, ToDpi, FromDpi);
  FRef.Top = MulDivRound(FRef.Top, ToDpi, FromDpi);
  FRef.RightGap = MulDivRound(FRef.RightGap, ToDpi, FromDpi);
  FRef.BottomGap = MulDivRound(FRef.BottomGap, ToDpi, FromDpi);
  if (FParent != nullptr) FParent->InvalidateLayout();
  Invalidate();
}

// ---- TPictureData ---------------------------------------------------------------

namespace {

// The lower band of a large scaling, made on a thread beside the caller's.
class TJobResampleHelper final : public IResampleHelper {
 public:
  void Begin(std::function<void()> Work) override { FJob = std::make_unique<TBackgroundJob<>>(std::move(Work)); }
  void End() override {
    const std::unique_ptr<TBackgroundJob<>> job = std::move(FJob);
    if (job) job->Wait();
  }

 private:
  std::unique_ptr<TBackgroundJob<>> FJob;
};

// Scaled by the one resampler there is, smoothing or not, a large picture
// by two threads.
TMemBitmap* ScaledCopy(const TMemBitmap& Source, std::int32_t Width, std::int32_t Height) {
  KSV_TRACE_STEP("picture resample start");
  TJobResampleHelper helper;
  TMemBitmap* copy = Source.Resample(Width, Height, &helper);
  KSV_TRACE_STEP("picture resampled");
  return copy;
}

bool HasSize(const TMemBitmap& Bitmap, std::int32_t Width, std::int32_t Height) {
  return Bitmap.Width() == Width && Bitmap.Height() == Height;
}

TMemBitmapRef DecodePicture(std::span<const std::uint8_t> Data) {
  KSV_TRACE_STEP("picture decode start");
  TMemBitmapRef bitmap(TPicture::Decode(Data));
  KSV_TRACE_STEP("picture decoded");
  return bitmap;
}

TRect FitDest(std::int32_t Width, std::int32_t Height, const TPictureData::TFit& Fit) {
  return TImage::FitRect(Width, Height, Fit.Width, Fit.Height, Fit.Stretch, Fit.Proportional, Fit.Center);
}

}  // namespace

TPictureData::~TPictureData() {
  FJob.reset();  // waits for the decoding, which it holds
}

namespace {

// The copy of Source that Fit draws, or nothing when it draws Source at its
// own size (or not at all).
TMemBitmapRef ScaledForFit(const TMemBitmap& Source, const TPictureData::TFit& Fit) {
  const TRect dest = FitDest(Source.Width(), Source.Height(), Fit);
  if (dest.IsEmpty() || HasSize(Source, dest.Width(), dest.Height())) return {};
  return TMemBitmapRef(ScaledCopy(Source, dest.Width(), dest.Height()));
}

}  // namespace

// The rows of a picture its format decodes row by row, as they come: into
// the whole picture until a fit is left; from then, where the fit shrinks
// it, into its reduction only, the rows already in included, so that the
// rest of the whole picture is never written (nor its memory touched: a
// background's is several megabytes, and fresh memory is slow the first
// time). The fit is taken from the slot once; Fit holds it from then.
class TPictureData::TFittingRows final : public TPictureRows {
 public:
  TFittingRows(TFitSlot& Slot, std::optional<TFit>& Fit) : FSlot(Slot), FFit(Fit) {}

  bool Begin(std::int32_t Width, std::int32_t Height) override {
    FSize = TSize{Width, Height};
    if (!TakeFit()) FWhole.reset(new TMemBitmap(Width, Height));
    return true;
  }

  std::uint8_t* Row(std::int32_t Y) override {
    if (Y != FRows || Y >= FSize.cy) return nullptr;  // rows in order, no more than the picture has
    if (!FReduction && !FFit && Y > 0) TakeFit();
    return reinterpret_cast<std::uint8_t*>(FReduction ? FReduction->NextRow() : FWhole->Scanline(Y));
  }

  void Done(std::int32_t) override {
    if (FReduction) FReduction->RowDone();
    ++FRows;
  }

  // Every row is in: the whole picture, or the reduction without it.
  TDecoded Take() {
    TDecoded decoded;
    decoded.Size = FSize;
    if (FReduction) {
      decoded.Scaled.reset(FReduction->Take());
    } else {
      decoded.Bitmap = std::move(FWhole);
      decoded.Bitmap->InvalidateBitmap();
    }
    return decoded;
  }

 private:
  // A fit left by now is taken (any later one is not); where it shrinks the
  // picture, its reduction starts with the rows in so far.
  bool TakeFit() {
    if (FSlot.State.load(std::memory_order_acquire) != 1) return false;
    FSlot.State.store(2, std::memory_order_release);
    FFit = FSlot.Fit;
    const TRect dest = FitDest(FSize.cx, FSize.cy, *FFit);
    if (!TRowReduction::Reduces(FSize.cx, FSize.cy, dest.Width(), dest.Height())) return false;
    FReduction = std::make_unique<TRowReduction>(FSize.cx, FSize.cy, dest.Width(), dest.Height());
    for (std::int32_t y = 0; FWhole && y < FRows; ++y) {
      std::copy_n(FWhole->Scanline(y), FSize.cx, FReduction->NextRow());
      FReduction->RowDone();
    }
    FWhole.reset();
    return true;
  }

  TFitSlot& FSlot;
  std::optional<TFit>& FFit;
  TSize FSize;
  std::int32_t FRows = 0;  // rows in
  TMemBitmapRef FWhole;
  std::unique_ptr<TRowReduction> FReduction;
};

// Decodes Bytes, and scales the picture for the fit left in Slot by the
// time it is decoded, if any. A picture its format decodes row by row goes
// straight to a reduction when the fit comes early enough; the whole
// picture is then made only if it is asked for.
TPictureData::TDecoded TPictureData::DecodeFitted(std::vector<std::uint8_t>& Bytes, TFitSlot& Slot) {
  std::optional<TFit> fit;
  TDecoded decoded;
  const TPicture::FileFormat* format = TPicture::FindFormatOf(Bytes);
  if (format != nullptr && format->Codec.DecodeRows != nullptr) {
    KSV_TRACE_STEP("picture decode start");
    TFittingRows rows(Slot, fit);
    if (format->Codec.DecodeRows(Bytes, rows)) decoded = rows.Take();
    KSV_TRACE_STEP("picture decoded");
  }
  if (!decoded.Bitmap && !decoded.Scaled) {
    // Not made row by row: the whole decoding, which also says what is wrong.
    decoded.Bitmap = DecodePicture(Bytes);
  }
  if (!fit && Slot.State.exchange(2, std::memory_order_acq_rel) == 1) fit = Slot.Fit;
  if (decoded.Bitmap) {
    if (fit) decoded.Scaled = ScaledForFit(*decoded.Bitmap, *fit);
  } else {
    decoded.Undecoded = std::move(Bytes);
  }
  return decoded;
}

void TPictureData::BeginLoad(std::span<const std::uint8_t> Data) {
  Clear();
  FFitSlot = std::make_shared<TFitSlot>();
  FJob = std::make_unique<TBackgroundJob<TDecoded>>(
      [Bytes = std::vector<std::uint8_t>(Data.begin(), Data.end()), Slot = FFitSlot]() mutable {
        return DecodeFitted(Bytes, *Slot);
      });
}

void TPictureData::Settle() const {
  if (!FJob) return;
  // Whatever happens, the job is gone afterwards: a failed picture stays
  // empty, and the failure is raised once.
  const std::unique_ptr<TBackgroundJob<TDecoded>> job = std::move(FJob);
  TDecoded decoded = job->Take();
  FBitmap = std::move(decoded.Bitmap);
  FScaled = std::move(decoded.Scaled);
  FSize = decoded.Size;
  if (!FBitmap && FScaled) FWholeBytes = std::move(decoded.Undecoded);
}

bool TPictureData::SettleIfSound() const {
  if (FUndecoded) return false;
  if (FJob && !FJob->Succeeded()) return false;
  Settle();
  return true;
}

void TPictureData::ScaleWhenDecoded(const TFit& Fit) {
  if (!FJob) return;
  // The decoding scales itself when it has not finished yet: the fit is
  // written before the slot is opened to it, and read only after.
  if (FFitSlot && FFitSlot->State.load(std::memory_order_acquire) == 0) {
    FFitSlot->Fit = Fit;
    int open = 0;
    if (FFitSlot->State.compare_exchange_strong(open, 1, std::memory_order_acq_rel)) return;
  }
  // Too late for that, or a second fit: a new job owns the decoding and
  // waits for it on its own thread, so the caller goes on at once; a failed
  // decoding fails it alike.
  FJob = std::make_unique<TBackgroundJob<TDecoded>>([decoding = std::move(FJob), Fit]() mutable {
    TDecoded decoded = decoding->Take();
    decoding.reset();
    if (!decoded.Bitmap && decoded.Scaled) {
      // Decoded straight to an earlier fit's copy: this one needs the whole.
      decoded.Bitmap = DecodePicture(decoded.Undecoded);
      decoded.Undecoded.clear();
    }
    if (const TMemBitmap* source = decoded.Bitmap.get()) {
      if (TMemBitmapRef scaled = ScaledForFit(*source, Fit)) decoded.Scaled = std::move(scaled);
    }
    return decoded;
  });
}

// Only copies the bytes. The first accessor that calls Ready decodes them on its own thread, so
// both the delay and a failure land there.
void TPictureData::LoadWhenNeeded(std::span<const std::uint8_t> Data) {
  Clear();
  FUndecoded.emplace(Data.begin(), Data.end());
}

// Like a settled decoding: the bytes are gone afterwards, and a failure
// leaves the picture empty and is raised once.
void TPictureData::DecodeKept(std::optional<std::vector<std::uint8_t>>& Kept) const {
  const std::vector<std::uint8_t> bytes = std::move(*Kept);
  Kept.reset();
  FBitmap = DecodePicture(bytes);
}

void TPictureData::Ready() const {
  Settle();
  if (FUndecoded) DecodeKept(FUndecoded);
}

void TPictureData::Whole() const {
  Ready();
  if (FWholeBytes) DecodeKept(FWholeBytes);
}

void TPictureData::Clear() {
  // A decoding under way finishes unseen.
  FJob.reset();
  FFitSlot.reset();
  FUndecoded.reset();
  FWholeBytes.reset();
  FBitmap.reset();
  FScaled.reset();
  FSize = TSize{};
}

bool TPictureData::Empty() const { return Width() == 0 || Height() == 0; }

std::int32_t TPictureData::Width() const {
  Ready();
  return FBitmap ? FBitmap->Width() : FWholeBytes ? FSize.cx : 0;
}

std::int32_t TPictureData::Height() const {
  Ready();
  return FBitmap ? FBitmap->Height() : FWholeBytes ? FSize.cy : 0;
}

TMemBitmap* TPictureData::Bitmap() const {
  Whole();
  return FBitmap.get();
}

const TMemBitmap* TPictureData::ScaledTo(std::int32_t Width, std::int32_t Height) const {
  Ready();
  if (FScaled && HasSize(*FScaled, Width, Height)) return FScaled.get();
  Whole();
  if (!FBitmap) return nullptr;
  if (HasSize(*FBitmap, Width, Height)) return FBitmap.get();
  if (!FScaled || !HasSize(*FScaled, Width, Height)) FScaled.reset(ScaledCopy(*FBitmap, Width, Height));
  return FScaled.get();
}

// ---- TImage ---------------------------------------------------------------------

void TImage::SetPictureBytes(std::span<const std::uint8_t> Data) {
  // A hidden image (the form description may hide one it never shows) is
  // decoded only when something first asks for its picture, so that it does
  // not take processor time from the start.
  if (Visible()) {
    FPicture.BeginLoad(Data);
  } else {
    FPicture.LoadWhenNeeded(Data);
  }
  Invalidate();
}

// Empty is called for its effect: it decodes bytes that were put off while the image was hidden,
// if it has been shown since. A decoding failure is raised from here.
void TImage::Settle() {
  FPicture.Settle();
  if (Visible()) static_cast<void>(FPicture.Empty());
}

// Relative to the control's own corner; PaintTo adds Left and Top.
TRect TImage::DestRect() const {
  return FitRect(FPicture.Width(), FPicture.Height(), Width(), Height(), Stretch, Proportional, Center);
}

// Without Stretch the picture keeps its size, and centring one larger than the control gives
// negative offsets, so it overhangs evenly on both sides.
TRect TImage::FitRect(std::int32_t Pw, std::int32_t Ph, std::int32_t Cw, std::int32_t Ch, bool Stretch,
                      bool Proportional, bool Center) {
  std::int32_t w = Pw, h = Ph;
  if (Pw > 0 && Ph > 0 && Stretch) {
    if (Proportional) {
      // The height the picture would have at the control's full width, in 64 bits so that the
      // product cannot overflow. For 1680 x 1050 in 800 x 600 it is 500, which fits: 800 x 500. In
      // 800 x 400 it does not fit, so the height rules: 1680 * 400 / 1050 = 640, giving 640 x 400.
      const std::int64_t e = static_cast<std::int64_t>(Ph) * Cw / Pw;
      if (Ch < e) {
        w = static_cast<std::int32_t>(static_cast<std::int64_t>(Pw) * Ch / Ph);
        h = Ch;
      } else {
        w = Cw;
        h = static_cast<std::int32_t>(e);
      }
    } else {
      w = Cw;
      h = Ch;
    }
  }
  std::int32_t x = 0, y = 0;
  if (Center) {
    x = (Cw - w) / 2;
    y = (Ch - h) / 2;
  }
  return TRect{x, y, x + w, y + h};
}

void TImage::PrepareToPaint() {
  // A picture still decoding is scaled on the decoding's thread as soon as
  // it is decoded, while the form makes its window. One decoded before (a
  // hidden image's, say) is scaled by the paint itself.
  if (FPicture.Decoding()) FPicture.ScaleWhenDecoded({Width(), Height(), Stretch, Proportional, Center});
}

void TImage::ReleasePicture() {
  // A decoding or scaling under way ends unseen, with what it made.
  FPicture.Clear();
  Invalidate();
}

bool TImage::PaintAhead(TSurface& Surface) {
  if (!FPicture.SettleIfSound()) return false;
  PaintTo(Surface);
  return true;
}

void TImage::PaintTo(TSurface& Surface) {
  if (FPicture.Empty()) return;
  const TRect dest = DestRect();
  if (dest.IsEmpty()) return;
  const TMemBitmap* drawn = FPicture.ScaledTo(dest.Width(), dest.Height());
  // Straight from the bitmap's memory: the same pixels its drawing copy
  // would give, without making that copy.
  TCanvas canvas(&Surface);
  canvas.ComposeBgra(Left() + dest.Left, Top() + dest.Top, drawn->Width(), drawn->Height(),
                     reinterpret_cast<const std::uint8_t*>(drawn->Data()));
}

// ---- TLabel ---------------------------------------------------------------------

std::vector<std::string> TLabel::SplitLines(const std::string& Text) {
  // Breaks at CR, LF or the pair CR LF: "a\r\n\r\nb" gives "a", "" and "b".
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // A break at the end adds no empty line, so "a\n" is one line, while an empty text still gives
  // one empty line.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

std::vector<TSize> TLabel::LineSizes(const std::vector<std::string>& Lines) const {
  platform::Platform& p = platform::Current();
  std::vector<TSize> sizes;
  for (const std::string& line : Lines) {
    KSV_TRACE_STEP_ONCE("first text measure start");
    sizes.push_back(p.MeasureText(FFont, line));
    KSV_TRACE_STEP_ONCE("first text measured");
  }
  return sizes;
}

TSize TLabel::BlockOf(const std::vector<TSize>& Sizes) {
  TSize size{};
  for (const TSize& s : Sizes) {
    size.cx = std::max(size.cx, s.cx);
    size.cy += s.cy;
  }
  return size;
}

TSize TLabel::TextSize() const { return BlockOf(LineSizes(SplitLines(FCaption))); }

void TLabel::AdjustSize() {
  if (!FAutoSize) return;
  if (FSizeHeld) {
    FSizePending = true;
    return;
  }
  FitToText();
}

void TLabel::FitToText() {
  FFitted = TFitted{FCaption, FFont, LineSizes(SplitLines(FCaption))};
  const TSize size = BlockOf(FFitted->Sizes);
  SetSizeKeepingReference(size.cx, size.cy);
}

void TLabel::SizeNow() {
  if (std::exchange(FSizePending, false)) FitToText();
}

void TLabel::ReleaseSize() {
  FSizeHeld = false;
  FSizePending = false;
  AdjustSize();
}

void TLabel::SetCaption(const std::string& Value) {
  FCaption = Value;
  AdjustSize();
  Invalidate();
}

void TLabel::SetAutoSize(bool Value) {
  FAutoSize = Value;
  AdjustSize();
}

void TLabel::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  Invalidate();
}

void TLabel::SetLayout(TTextLayout Value) {
  FLayout = Value;
  Invalidate();
}

void TLabel::SetFont(const platform::FontSpec& Value) {
  FFont = Value;
  AdjustSize();
  Invalidate();
}

// The gaps are scaled first, because AdjustSize may lay the label out at once and would otherwise
// place it by the old ones. The label's new size comes from measuring the font at the new DPI, not
// from multiplying the old size.
void TLabel::ChangeDpi(std::int32_t FromDpi, std::int32_t ToDpi) {
  TControl::ChangeDpi(FromDpi, ToDpi);
  if (ToDpi <= 0 || FFont.PixelsPerInch == ToDpi) return;
  FFont.PixelsPerInch = ToDpi;
  AdjustSize();
  Invalidate();
}

bool TLabel::PaintAhead(TSurface& Surface) {
  // The first paint follows the fit closely: its measure still holds.
  if (FFitted && FFitted->Caption == FCaption && FFitted->Font == FFont) {
    PaintLines(Surface, SplitLines(FCaption), FFitted->Sizes);
  } else {
    PaintTo(Surface);
  }
  return true;
}

void TLabel::PaintTo(TSurface& Surface) {
  const std::vector<std::string> lines = SplitLines(FCaption);
  PaintLines(Surface, lines, LineSizes(lines));
}

void TLabel::PaintLines(TSurface& Surface, const std::vector<std::string>& Lines,
                        const std::vector<TSize>& Sizes) const {
  platform::Platform& p = platform::Current();
  const std::int32_t blockHeight = BlockOf(Sizes).cy;
  std::int32_t y = Top();
  if (FLayout == TTextLayout::tlCenter) y += (Height() - blockHeight) / 2;
  if (FLayout == TTextLayout::tlBottom) y += Height() - blockHeight;
  // The disabled style draws its highlight one pixel (at 96 DPI) right and
  // down of the text, so the clip reaches that much further.
  const std::int32_t shift = FFont.PixelsPerInch > 0 ? std::max(1, MulDivRound(1, FFont.PixelsPerInch, 96)) : 1;
  const TRect clip{Left(), Top(), Left() + Width() + shift, Top() + Height() + shift};
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    std::int32_t x = Left();
    if (FAlignment == TAlignment::taRightJustify) x += Width() - Sizes[i].cx;
    if (FAlignment == TAlignment::taCenter) x += (Width() - Sizes[i].cx) / 2;
    if (Enabled()) {
      p.RenderText(Surface, clip, x, y, FFont, FFont.Color, Lines[i]);
    } else {
      p.RenderText(Surface, clip, x + shift, y + shift, FFont, p.GetSysColor(platform::SysColor::ButtonHighlight),
                   Lines[i]);
      p.RenderText(Surface, clip, x, y, FFont, p.GetSysColor(platform::SysColor::ButtonShadow), Lines[i]);
    }
    y += Sizes[i].cy;
  }
}

}  // namespace ksv
