// Placing one TMemBitmap onto another, and resampling to another size: area
// averaging to shrink, cosine interpolation to grow. The arithmetic is kept
// bit-exact: 32-bit float quantities are rounded to float where they are
// held, sums and quotients are formed in double, and results are rounded to
// nearest with ties to even.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/membitmap.h"

namespace ksv {

// Pixels are read as little-endian words in places (alpha in the top byte).
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr double kPi = 3.14159265358979323846;

// Rounds to the nearest integer with ties to even, into a channel byte.
// Adding and taking away 1.5 * 2^52 makes the FPU round the value to an
// integer in its default mode (ties to even), exactly for |Value| < 2^51;
// unlike nearbyint it needs no library call.
inline std::uint8_t RoundToByte(double Value) {
  constexpr double kShift = 6755399441055744.0;
  if (!(Value > 0.0)) return 0;  // also a NaN, which cannot arise
  if (Value >= 255.0) return 255;
  return static_cast<std::uint8_t>((Value + kShift) - kShift);
}

inline void BlendPixel(TMemPixel& D, const TMemPixel S) {
  const std::uint32_t sa = S.alpha;
  if (sa == 0) return;
  if (sa == 255) {  // the formula gives the source exactly; skip the divisions
    D = S;
    return;
  }
  const std::uint32_t da = D.alpha;
  const std::uint32_t a = 65025u - (255u - da) * (255u - sa);  // 255..65025
  const std::uint32_t wd = da * (255u - sa);
  const std::uint32_t ws = 255u * sa;
  const std::uint32_t half = a / 2;
  D.blue = static_cast<std::uint8_t>((wd * D.blue + ws * S.blue + half) / a);
  D.green = static_cast<std::uint8_t>((wd * D.green + ws * S.green + half) / a);
  D.red = static_cast<std::uint8_t>((wd * D.red + ws * S.red + half) / a);
  D.alpha = static_cast<std::uint8_t>((a + a / 128) / 256);
}

// Block ends of an area average: End[i] = floor((i + 1) * Src / Dst), found
// incrementally with the remainder accumulator.
std::vector<std::int32_t> BlockEnds(std::int32_t Src, std::int32_t Dst) {
  std::vector<std::int32_t> ends(static_cast<std::size_t>(Dst));
  const std::int32_t q = Src / Dst;
  const std::int32_t r = Src % Dst;
  std::int32_t end = 0;
  std::int64_t acc = 0;  // may pass 2^31 on its way to Dst for huge sizes
  for (auto& e : ends) {
    end += q;
    acc += r;
    if (acc >= Dst) {
      acc -= Dst;
      ++end;
    }
    e = end;
  }
  return ends;
}

// The target positions between neighbouring source pixels for one direction
// of an enlargement: for each target index, the segment (the left or upper
// source pixel) and the cosine weight towards the next source pixel.
struct TSegments {
  std::vector<std::int32_t> Start;  // first target index of each segment
  std::vector<std::int32_t> Stop;   // one past its last target index
  std::vector<float> Weight;        // per target index
  std::vector<std::int32_t> Segment;  // per target index
};

TSegments BuildSegments(std::int32_t Src, std::int32_t Dst) {
  TSegments s;
  const std::int32_t segments = Src - 1;
  s.Start.resize(static_cast<std::size_t>(segments));
  s.Stop.resize(static_cast<std::size_t>(segments));
  s.Weight.assign(static_cast<std::size_t>(Dst), 0.0f);
  s.Segment.assign(static_cast<std::size_t>(Dst), 0);
  const std::int32_t q = Dst / segments;
  const std::int32_t r = Dst % segments;
  std::int32_t end = 0;
  std::int64_t acc = 0;  // may pass 2^31 on its way to Src for huge sizes
  for (std::int32_t k = 0; k < segments; ++k) {
    const std::int32_t start = end;
    end += q;
    acc += r;
    // The accumulator wraps at Src, not at the number of segments: this is
    // what fixes how the extra columns are spread.
    if (acc >= Src) {
      acc -= Src;
      ++end;
    }
    const bool last = k == segments - 1;
    // The last segment runs to the last target index and its final position
    // lands exactly on the last source pixel, so it takes one step fewer.
    const std::int32_t stop = std::min(last ? Dst : end, Dst);
    const std::int32_t n = last ? Dst - 1 - start : end - start;
    s.Start[static_cast<std::size_t>(k)] = std::min(start, stop);
    s.Stop[static_cast<std::size_t>(k)] = stop;
    const float step = n > 0 ? static_cast<float>(1.0 / n) : 0.0f;  // the step 1/n, held as a float
    float t = 0.0f;
    for (std::int32_t i = start; i < stop; ++i) {
      s.Segment[static_cast<std::size_t>(i)] = k;
      s.Weight[static_cast<std::size_t>(i)] = static_cast<float>(0.5 - std::cos(kPi * static_cast<double>(t)) / 2.0);
      t = t + step;  // positions accumulate by repeated float addition
    }
  }
  return s;
}

// alpha / 255 for each alpha, as the float the interpolation holds.
struct TAlphaFractions {
  float Value[256];
  TAlphaFractions() {
    for (int a = 0; a < 256; ++a) Value[a] = static_cast<float>(a / 255.0);
  }
};

const TAlphaFractions& AlphaFractions() {
  static const TAlphaFractions table;
  return table;
}

}  // namespace

void TMemBitmap::PutImage(std::int32_t X, std::int32_t Y, const TMemBitmap& Source, TPutImageMode Mode) {
  if (&Source == this && (X != 0 || Y != 0)) {
    // Onto itself at an offset: read from a copy, or rows and pixels already
    // written would be read again as source.
    const TMemBitmapRef copy(Duplicate());
    PutImage(X, Y, *copy, Mode);
    return;
  }
  const std::int64_t x0 = std::max<std::int64_t>(X, 0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{X} + Source.FWidth, FWidth) - 1;
  const std::int64_t y0 = std::max<std::int64_t>(Y, 0);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{Y} + Source.FHeight, FHeight) - 1;
  if (x0 > x1 || y0 > y1) return;
  const auto count = static_cast<std::size_t>(x1 - x0 + 1);
  const auto dw = static_cast<std::size_t>(FWidth);
  const auto sw = static_cast<std::size_t>(Source.FWidth);
  const auto sx = static_cast<std::size_t>(x0 - X);
  for (std::int64_t y = y0; y <= y1; ++y) {
    TMemPixel* d = FData + static_cast<std::size_t>(y) * dw + static_cast<std::size_t>(x0);
    const TMemPixel* s = Source.FData + static_cast<std::size_t>(y - Y) * sw + sx;
    switch (Mode) {
      case pimCopy:
        std::memmove(d, s, count * sizeof(TMemPixel));  // d == s when put onto itself at (0, 0)
        break;
      case pimCopyOpaque:
        // A select on whole words, without a branch per pixel.
        for (std::size_t i = 0; i < count; ++i) {
          std::uint32_t sv, dv;
          std::memcpy(&sv, s + i, 4);
          std::memcpy(&dv, d + i, 4);
          const std::uint32_t keep = (sv >> 24) == 255 ? 0u : ~0u;
          dv = (sv & ~keep) | (dv & keep);
          std::memcpy(static_cast<void*>(d + i), &dv, 4);
        }
        break;
      case pimBlend:
        for (std::size_t i = 0; i < count; ++i) BlendPixel(d[i], s[i]);
        break;
      default:
        return;
    }
  }
}

TMemBitmap* TMemBitmap::Resample(std::int32_t NewWidth, std::int32_t NewHeight) const {
  NewWidth = std::max(NewWidth, 0);
  NewHeight = std::max(NewHeight, 0);
  const std::int32_t w = FWidth;
  const std::int32_t h = FHeight;
  if (NewWidth == w && NewHeight == h) return Duplicate();
  if (w <= NewWidth && h <= NewHeight) return ResampleUp(NewWidth, NewHeight);
  if (w >= NewWidth && h >= NewHeight) return ResampleDown(NewWidth, NewHeight);

  // One direction shrinks, the other grows: shrink first, then grow, each
  // step working on the previous result, which is freed once the next exists.
  TMemBitmapRef current;
  const TMemBitmap* source = this;
  const auto step = [&](TMemBitmap* next) {
    current.reset(next);
    source = next;
  };
  if (w > NewWidth) step(source->ResampleDown(NewWidth, source->FHeight));
  if (h > NewHeight) step(source->ResampleDown(source->FWidth, NewHeight));
  if (w < NewWidth) step(source->ResampleUp(NewWidth, source->FHeight));
  if (h < NewHeight) step(source->ResampleUp(source->FWidth, NewHeight));
  return current.release();
}

TMemBitmap* TMemBitmap::ResampleDown(std::int32_t NewWidth, std::int32_t NewHeight) const {
  TMemBitmapRef result(new TMemBitmap(NewWidth, NewHeight));
  const std::int32_t nw = result->FWidth;
  const std::int32_t nh = result->FHeight;
  if (nw == 0 || nh == 0) return result.release();
  const std::int32_t w = FWidth;
  const std::int32_t h = FHeight;
  if (w < nw || h < nh) {  // not a reduction: nothing sound to average
    result->Fill(MemPixelTransparent);
    return result.release();
  }

  double weight[256];
  for (int a = 0; a < 256; ++a) weight[a] = a / 255.0;

  const std::vector<std::int32_t> colEnds = BlockEnds(w, nw);
  const std::vector<std::int32_t> rowEnds = BlockEnds(h, nh);
  // One set of sums per target column; a target row's block of source rows
  // is walked row by row, so each block is summed row by row from the top
  // and each row from the left, and every source pixel is read once.
  std::vector<double> sw(static_cast<std::size_t>(nw)), sr(sw.size()), sg(sw.size()), sb(sw.size());
  std::int32_t rowStart = 0;
  for (std::int32_t j = 0; j < nh; ++j) {
    const std::int32_t rowEnd = rowEnds[static_cast<std::size_t>(j)];
    std::fill(sw.begin(), sw.end(), 0.0);
    std::fill(sr.begin(), sr.end(), 0.0);
    std::fill(sg.begin(), sg.end(), 0.0);
    std::fill(sb.begin(), sb.end(), 0.0);
    for (std::int32_t y = rowStart; y < rowEnd; ++y) {
      const TMemPixel* row = FData + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
      std::int32_t x = 0;
      for (std::size_t i = 0; i < static_cast<std::size_t>(nw); ++i) {
        double tw = sw[i], tr = sr[i], tg = sg[i], tb = sb[i];
        for (const std::int32_t end = colEnds[i]; x < end; ++x) {
          const TMemPixel p = row[x];
          const double wt = weight[p.alpha];
          tw += wt;
          tr += p.red * wt;
          tg += p.green * wt;
          tb += p.blue * wt;
        }
        sw[i] = tw;
        sr[i] = tr;
        sg[i] = tg;
        sb[i] = tb;
      }
    }
    TMemPixel* out = result->FData + static_cast<std::size_t>(j) * static_cast<std::size_t>(nw);
    const std::int32_t rows = rowEnd - rowStart;
    std::int32_t colStart = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(nw); ++i) {
      const std::int32_t colEnd = colEnds[i];
      if (sw[i] == 0.0) {
        out[i] = MemPixelTransparent;
      } else {
        const double n = static_cast<double>(rows) * static_cast<double>(colEnd - colStart);
        out[i].red = RoundToByte(sr[i] / sw[i]);
        out[i].green = RoundToByte(sg[i] / sw[i]);
        out[i].blue = RoundToByte(sb[i] / sw[i]);
        out[i].alpha = RoundToByte(sw[i] / n * 255.0);
      }
      colStart = colEnd;
    }
    rowStart = rowEnd;
  }
  return result.release();
}

TMemBitmap* TMemBitmap::ResampleUp(std::int32_t NewWidth, std::int32_t NewHeight) const {
  const std::int32_t w = FWidth;
  const std::int32_t h = FHeight;
  if (NewWidth > 0 && NewHeight > 0 && w + h > 2 && (w == 1 || h == 1)) {
    // A single column (row) is doubled so that there is a pair to
    // interpolate between; along it the interpolation then runs as usual.
    TMemBitmap pair(w == 1 ? 2 : w, h == 1 ? 2 : h);
    pair.PutImage(0, 0, *this, pimCopy);
    if (w == 1) {
      pair.PutImage(1, 0, *this, pimCopy);
    } else {
      pair.PutImage(0, 1, *this, pimCopy);
    }
    return pair.ResampleUp(NewWidth, NewHeight);
  }
  TMemBitmapRef result(new TMemBitmap(NewWidth, NewHeight));
  const std::int32_t nw = result->FWidth;
  const std::int32_t nh = result->FHeight;
  if (nw == 0 || nh == 0) return result.release();
  if (w == 0 || h == 0) {
    // Nothing to interpolate from: the result is transparent.
    result->Fill(MemPixelTransparent);
    return result.release();
  }
  if (w == 1 && h == 1) {
    result->Fill(FData[0]);
    return result.release();
  }

  const TSegments cols = BuildSegments(w, nw);
  const TSegments rows = BuildSegments(h, nh);
  const float* af = AlphaFractions().Value;
  const auto sw = static_cast<std::size_t>(w);

  for (std::int32_t y = 0; y < nh; ++y) {
    const auto ys = static_cast<std::size_t>(rows.Segment[static_cast<std::size_t>(y)]);
    const float wy = rows.Weight[static_cast<std::size_t>(y)];
    const double dwy = wy;
    const double owy = 1.0 - dwy;
    const TMemPixel* r0 = FData + ys * sw;
    const TMemPixel* r1 = r0 + sw;
    TMemPixel* out = result->FData + static_cast<std::size_t>(y) * static_cast<std::size_t>(nw);
    for (std::size_t xs = 0; xs + 1 < sw; ++xs) {
      const TMemPixel c00 = r0[xs], c10 = r0[xs + 1], c01 = r1[xs], c11 = r1[xs + 1];
      const float a00 = af[c00.alpha], a10 = af[c10.alpha], a01 = af[c01.alpha], a11 = af[c11.alpha];
      const std::int32_t stop = cols.Stop[xs];
      for (std::int32_t x = cols.Start[xs]; x < stop; ++x) {
        const float wx = cols.Weight[static_cast<std::size_t>(x)];
        const double dwx = wx;
        const double owx = 1.0 - dwx;
        // Each float quantity is formed from its float inputs in double and
        // rounded to float once, where it is held; (1 - w) and the products
        // are exact in double except for the tiniest weights.
        const float w00 = static_cast<float>(owx * owy);
        const float w10 = static_cast<float>(dwx * owy);
        const float w01 = static_cast<float>(owx * dwy);
        const float w11 = static_cast<float>(dwx * dwy);
        const float f00 = static_cast<float>(static_cast<double>(a00) * w00);
        const float f10 = static_cast<float>(static_cast<double>(a10) * w10);
        const float f01 = static_cast<float>(static_cast<double>(a01) * w01);
        const float f11 = static_cast<float>(static_cast<double>(a11) * w11);
        const float s = static_cast<float>(static_cast<double>(f00) + f10 + f01 + f11);
        TMemPixel& p = out[x];
        if (s == 0.0f) {
          p = MemPixelTransparent;
          continue;
        }
        const double ds = s;
        p.blue = RoundToByte((c00.blue * static_cast<double>(f00) + c10.blue * static_cast<double>(f10) +
                              c01.blue * static_cast<double>(f01) + c11.blue * static_cast<double>(f11)) /
                             ds);
        p.green = RoundToByte((c00.green * static_cast<double>(f00) + c10.green * static_cast<double>(f10) +
                               c01.green * static_cast<double>(f01) + c11.green * static_cast<double>(f11)) /
                              ds);
        p.red = RoundToByte((c00.red * static_cast<double>(f00) + c10.red * static_cast<double>(f10) +
                             c01.red * static_cast<double>(f01) + c11.red * static_cast<double>(f11)) /
                            ds);
        p.alpha = RoundToByte(255.0 * ds);
      }
    }
  }
  return result.release();
}

}  // namespace ksv
