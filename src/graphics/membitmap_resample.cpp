// Resampling a TMemBitmap to another size: area averaging to shrink, cosine
// interpolation to grow. The arithmetic is fixed bit for bit: 32-bit float
// quantities are rounded to float where they are held, sums and quotients
// are formed in double, and results are rounded to nearest with ties to even.
//
// The fast paths are exact rewrites of that arithmetic for the inputs they
// take, never approximations; each says why it gives the same bits. GIF
// frames, which this mostly scales, hold only opaque and fully transparent
// pixels, and flat areas of one colour: those are the cases made fast.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "graphics/membitmap.h"
#include "graphics/resample_kernel.h"
#include "graphics/resample_setup.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define KSV_RESAMPLE_SSE2 1
#else
#define KSV_RESAMPLE_SSE2 0
#endif

namespace ksv {

// Pixels are read as little-endian words (alpha in the top byte).
static_assert(std::endian::native == std::endian::little);

using namespace resample;

namespace {

constexpr TResampleKernel kBestKernel = KSV_RESAMPLE_SSE2 ? TResampleKernel::Sse2 : TResampleKernel::Scalar;
TResampleKernel gKernel = kBestKernel;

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

inline std::uint32_t Word(const TMemPixel& P) {
  std::uint32_t v;
  std::memcpy(&v, &P, 4);
  return v;
}

inline void FillWords(TMemPixel* Out, std::int32_t Count, std::uint32_t Value) {
  for (std::int32_t i = 0; i < Count; ++i) std::memcpy(static_cast<void*>(Out + i), &Value, 4);
}

// ============================================================ shrinking

// One target row of the average as defined: per target pixel the sums of
// w = alpha / 255 and of each channel times w, in double, over its block row
// by row from the top and each row from the left.
class TExactRows {
 public:
  explicit TExactRows(std::size_t Columns) : FW(Columns), FR(Columns), FG(Columns), FB(Columns) {
    for (int a = 0; a < 256; ++a) FWeight[a] = a / 255.0;
  }

  void Run(const TMemPixel* Rows, std::int32_t Width, std::int32_t RowCount, const std::vector<std::int32_t>& ColEnds,
           TMemPixel* Out) {
    std::fill(FW.begin(), FW.end(), 0.0);
    std::fill(FR.begin(), FR.end(), 0.0);
    std::fill(FG.begin(), FG.end(), 0.0);
    std::fill(FB.begin(), FB.end(), 0.0);
    const std::size_t nw = ColEnds.size();
    for (std::int32_t y = 0; y < RowCount; ++y) {
      const TMemPixel* row = Rows + static_cast<std::size_t>(y) * static_cast<std::size_t>(Width);
      std::int32_t x = 0;
      for (std::size_t i = 0; i < nw; ++i) {
        double tw = FW[i], tr = FR[i], tg = FG[i], tb = FB[i];
        for (const std::int32_t end = ColEnds[i]; x < end; ++x) {
          const TMemPixel p = row[x];
          const double wt = FWeight[p.alpha];
          tw += wt;
          tr += p.red * wt;
          tg += p.green * wt;
          tb += p.blue * wt;
        }
        FW[i] = tw;
        FR[i] = tr;
        FG[i] = tg;
        FB[i] = tb;
      }
    }
    std::int32_t colStart = 0;
    for (std::size_t i = 0; i < nw; ++i) {
      const std::int32_t colEnd = ColEnds[i];
      if (FW[i] == 0.0) {
        Out[i] = MemPixelTransparent;
      } else {
        const double n = static_cast<double>(RowCount) * static_cast<double>(colEnd - colStart);
        Out[i].red = RoundToByte(FR[i] / FW[i]);
        Out[i].green = RoundToByte(FG[i] / FW[i]);
        Out[i].blue = RoundToByte(FB[i] / FW[i]);
        Out[i].alpha = RoundToByte(FW[i] / n * 255.0);
      }
      colStart = colEnd;
    }
  }

 private:
  double FWeight[256];
  std::vector<double> FW, FR, FG, FB;
};

// Blocks whose pixels are all opaque or fully transparent. There w is 1 or
// 0 exactly, so every double sum above is a sum of small integers and exact
// in any order: SW is the number m of opaque pixels and each channel's sum
// is the integer sum P of that channel over them. Such sums are kept as four
// 16-bit lanes of one word (blue, green, red, m), which cannot overflow while
// a block holds at most 257 pixels (255 * 257 = 65535): see LaneBlocks.
using TLaneSums = std::uint64_t;

// The channel of such a block is RoundToByte(P / m), the very expression of
// the definition with the same operands; for m up to 16 it is looked up.
constexpr std::uint32_t kQuotientCounts = 16;

class TQuotients {
 public:
  TQuotients() {
    std::uint32_t size = 0;
    for (std::uint32_t m = 1; m <= kQuotientCounts; ++m) {
      FOffset[m] = size;
      size += 255 * m + 1;
    }
    FValue.resize(size);
    for (std::uint32_t m = 1; m <= kQuotientCounts; ++m)
      for (std::uint32_t p = 0; p <= 255 * m; ++p)
        FValue[FOffset[m] + p] = RoundToByte(static_cast<double>(p) / static_cast<double>(m));
  }
  // RoundToByte(P / M) for 0 <= P <= 255 M, indexed by P; M in 1..16.
  const std::uint8_t* For(std::uint32_t M) const { return FValue.data() + FOffset[M]; }

 private:
  std::uint32_t FOffset[kQuotientCounts + 1] = {};
  std::vector<std::uint8_t> FValue;
};

const TQuotients& Quotients() {
  static const TQuotients table;
  return table;
}

// Adds one source row into per-column lane sums (or starts them with it):
// an opaque pixel as (blue, green, red, 1), a fully transparent one as
// nothing. Returns false, leaving the sums unusable, when the row holds a
// partly transparent pixel.
template <bool First>
bool AddRowScalar(const TMemPixel* Row, std::int32_t Width, TLaneSums* Sums) {
  for (std::int32_t x = 0; x < Width; ++x) {
    const std::uint32_t v = Word(Row[x]);
    const std::uint32_t a = v >> 24;
    TLaneSums s = 0;
    if (a == 255) {
      s = (v & 0xFFu) | (TLaneSums{v & 0xFF00u} << 8) | (TLaneSums{v & 0xFF0000u} << 16) | (TLaneSums{1} << 48);
    } else if (a != 0) {
      return false;
    }
    Sums[x] = First ? s : Sums[x] + s;
  }
  return true;
}

#if KSV_RESAMPLE_SSE2
// Four pixels per step: a pixel becomes its lanes by masking it to nothing
// unless its alpha is 255, replacing that alpha by 1 and widening the bytes.
template <bool First>
bool AddRowSse2(const TMemPixel* Row, std::int32_t Width, TLaneSums* Sums) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi32(-1);
  const __m128i keep = _mm_set1_epi32(0x01FFFFFF);
  const __m128i alphaOne = _mm_set1_epi32(0x01000000);
  // Alpha + 1 wraps 255 to 0 and takes 0 to 1; any other alpha leaves one
  // of the top seven bits set.
  __m128i seen = zero;
  std::int32_t x = 0;
  for (; x + 4 <= Width; x += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + x));
    seen = _mm_or_si128(seen, _mm_add_epi32(v, alphaOne));
    const __m128i opaque = _mm_srai_epi32(_mm_cmpeq_epi8(v, ones), 24);
    v = _mm_and_si128(_mm_and_si128(v, opaque), keep);
    __m128i lo = _mm_unpacklo_epi8(v, zero);
    __m128i hi = _mm_unpackhi_epi8(v, zero);
    auto* s = reinterpret_cast<__m128i*>(Sums + x);
    if (!First) {
      lo = _mm_add_epi16(lo, _mm_loadu_si128(s));
      hi = _mm_add_epi16(hi, _mm_loadu_si128(s + 1));
    }
    _mm_storeu_si128(s, lo);
    _mm_storeu_si128(s + 1, hi);
  }
  const __m128i partial = _mm_and_si128(seen, _mm_set1_epi32(-0x02000000));  // bits 25..31
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(partial, zero)) != 0xFFFF) return false;
  return AddRowScalar<First>(Row + x, Width - x, Sums + x);
}
#endif

// Lane sums over the rows of one target row's blocks; false when a row holds
// a partly transparent pixel.
bool SumRows(const TMemPixel* Rows, std::int32_t Width, std::int32_t RowCount, TLaneSums* Sums) {
  for (std::int32_t y = 0; y < RowCount; ++y) {
    const TMemPixel* row = Rows + static_cast<std::size_t>(y) * static_cast<std::size_t>(Width);
    bool ok;
#if KSV_RESAMPLE_SSE2
    if (gKernel != TResampleKernel::Scalar)
      ok = y == 0 ? AddRowSse2<true>(row, Width, Sums) : AddRowSse2<false>(row, Width, Sums);
    else
#endif
      ok = y == 0 ? AddRowScalar<true>(row, Width, Sums) : AddRowScalar<false>(row, Width, Sums);
    if (!ok) return false;
  }
  return true;
}

// One target row from the column lane sums of its blocks.
void FinishLaneRow(const TLaneSums* Sums, std::int32_t RowCount, const std::vector<std::int32_t>& ColEnds,
                   TMemPixel* Out) {
  const TQuotients& quotients = Quotients();
  std::int32_t colStart = 0;
  for (std::size_t i = 0; i < ColEnds.size(); ++i) {
    const std::int32_t colEnd = ColEnds[i];
    TLaneSums s = 0;
    for (std::int32_t x = colStart; x < colEnd; ++x) s += Sums[x];
    const auto m = static_cast<std::uint32_t>(s >> 48);
    TMemPixel p = MemPixelTransparent;  // SW = 0: every pixel fully transparent
    if (m != 0) {
      const auto b = static_cast<std::uint32_t>(s & 0xFFFF);
      const auto g = static_cast<std::uint32_t>((s >> 16) & 0xFFFF);
      const auto r = static_cast<std::uint32_t>((s >> 32) & 0xFFFF);
      if (m <= kQuotientCounts) {
        const std::uint8_t* q = quotients.For(m);
        p.blue = q[b];
        p.green = q[g];
        p.red = q[r];
      } else {
        p.blue = RoundToByte(static_cast<double>(b) / static_cast<double>(m));
        p.green = RoundToByte(static_cast<double>(g) / static_cast<double>(m));
        p.red = RoundToByte(static_cast<double>(r) / static_cast<double>(m));
      }
      // SW / n * 255 with SW = m; m = n gives 1 * 255 exactly.
      const auto n = static_cast<std::uint32_t>(RowCount * (colEnd - colStart));  // at most 257
      p.alpha = m == n ? 255
                       : RoundToByte(static_cast<double>(m) /
                                     (static_cast<double>(RowCount) * static_cast<double>(colEnd - colStart)) * 255.0);
    }
    Out[i] = p;
    colStart = colEnd;
  }
}

// ============================================================ growing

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

// What a run of neighbouring source pixel quads (c00 c10 / c01 c11) gives
// every target pixel between them.
//  - Clear: all four alphas 0, so every share f is 0, S = 0, and every
//    target pixel is all zero.
//  - Flat: all four pixels equal, with alpha a > 0. The shares sum to a/255
//    times weights that sum to 1, each rounded to float a few times, so
//    255 S lies within 255 * 2^-20 of a and rounds to a; each channel sum is
//    c times the double sum of the shares, so the quotient by S lies within
//    c * 2^-22 of c and rounds to c. Every target pixel is the pixel itself.
//  - Mixed: anything else, interpolated pixel by pixel.
enum class TQuadKind : std::uint8_t { Clear, Flat, Mixed };

struct TQuadRun {
  TQuadKind Kind;
  std::int32_t First, Last;  // source columns xs of the quads, inclusive
  std::uint32_t Pixel;       // of a Flat run
};

inline void AddQuad(std::vector<TQuadRun>& Runs, TQuadKind Kind, std::int32_t Xs, std::uint32_t Pixel) {
  if (!Runs.empty() && Runs.back().Kind == Kind && (Kind != TQuadKind::Flat || Runs.back().Pixel == Pixel)) {
    Runs.back().Last = Xs;
  } else {
    Runs.push_back(TQuadRun{Kind, Xs, Xs, Pixel});
  }
}

void AddQuadsScalar(const TMemPixel* R0, const TMemPixel* R1, std::int32_t From, std::int32_t Width,
                    std::vector<TQuadRun>& Runs) {
  for (std::int32_t xs = From; xs + 1 < Width; ++xs) {
    const std::uint32_t c00 = Word(R0[xs]), c10 = Word(R0[xs + 1]), c01 = Word(R1[xs]), c11 = Word(R1[xs + 1]);
    TQuadKind kind = TQuadKind::Mixed;
    if (((c00 | c10 | c01 | c11) >> 24) == 0) {
      kind = TQuadKind::Clear;
    } else if (c00 == c10 && c00 == c01 && c00 == c11) {
      kind = TQuadKind::Flat;
    }
    AddQuad(Runs, kind, xs, c00);
  }
}

#if KSV_RESAMPLE_SSE2
// Four quads per step; a step of four clear quads that continues a clear run
// costs one test.
void AddQuadsSse2(const TMemPixel* R0, const TMemPixel* R1, std::int32_t Width, std::vector<TQuadRun>& Runs) {
  const __m128i zero = _mm_setzero_si128();
  std::int32_t xs = 0;
  for (; xs + 4 < Width; xs += 4) {
    const __m128i c00 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R0 + xs));
    const __m128i c10 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R0 + xs + 1));
    const __m128i c01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R1 + xs));
    const __m128i c11 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R1 + xs + 1));
    const __m128i any = _mm_or_si128(_mm_or_si128(c00, c10), _mm_or_si128(c01, c11));
    const int clear = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_srli_epi32(any, 24), zero)));
    if (clear == 0xF && !Runs.empty() && Runs.back().Kind == TQuadKind::Clear) {
      Runs.back().Last = xs + 3;
      continue;
    }
    const __m128i same =
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(c00, c10), _mm_cmpeq_epi32(c00, c01)), _mm_cmpeq_epi32(c00, c11));
    const int flat = _mm_movemask_ps(_mm_castsi128_ps(same));
    for (int i = 0; i < 4; ++i) {
      const TQuadKind kind = (clear >> i) & 1 ? TQuadKind::Clear : (flat >> i) & 1 ? TQuadKind::Flat : TQuadKind::Mixed;
      AddQuad(Runs, kind, xs + i, Word(R0[xs + i]));
    }
  }
  AddQuadsScalar(R0, R1, xs, Width, Runs);
}
#endif

void BuildQuadRuns(const TMemPixel* R0, const TMemPixel* R1, std::int32_t Width, std::vector<TQuadRun>& Runs) {
  Runs.clear();
#if KSV_RESAMPLE_SSE2
  if (gKernel != TResampleKernel::Scalar) {
    AddQuadsSse2(R0, R1, Width, Runs);
    return;
  }
#endif
  AddQuadsScalar(R0, R1, 0, Width, Runs);
}

// The interpolation as defined, for the target columns X0..X1-1 of one quad
// of one target row.
void MixedQuadScalar(const TMemPixel* R0, const TMemPixel* R1, std::int32_t Xs, const float* Wx, std::int32_t X0,
                     std::int32_t X1, float Wy, TMemPixel* Out) {
  const float* af = AlphaFractions().Value;
  const double dwy = Wy;
  const double owy = 1.0 - dwy;
  const TMemPixel c00 = R0[Xs], c10 = R0[Xs + 1], c01 = R1[Xs], c11 = R1[Xs + 1];
  const float a00 = af[c00.alpha], a10 = af[c10.alpha], a01 = af[c01.alpha], a11 = af[c11.alpha];
  for (std::int32_t x = X0; x < X1; ++x) {
    const double dwx = Wx[x];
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
    TMemPixel& p = Out[x];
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

#if KSV_RESAMPLE_SSE2
// The same arithmetic with the channels side by side in double lanes: a
// corner is (blue, green) and (red, 1), so the lane of the 1 sums the shares
// in the order the definition adds them and yields S alongside. Every lane
// performs the same IEEE operations, in the same order, as the scalar code;
// rounding to nearest with ties to even is the conversion's default mode.
struct TCornerLanes {
  __m128d Bg, R1;
};

inline TCornerLanes CornerLanes(const TMemPixel& P) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(Word(P))), zero), zero);
  return TCornerLanes{_mm_cvtepi32_pd(v), _mm_move_sd(_mm_set1_pd(1.0), _mm_cvtepi32_pd(_mm_srli_si128(v, 8)))};
}

// (1 - wx, wx) per target column: what the corner weights are made of.
void MixedQuadSse2(const TMemPixel* R0, const TMemPixel* R1, std::int32_t Xs, const double* OneMinusAndWx,
                   std::int32_t X0, std::int32_t X1, float Wy, TMemPixel* Out) {
  const float* af = AlphaFractions().Value;
  const TMemPixel& p00 = R0[Xs];
  const TMemPixel& p10 = R0[Xs + 1];
  const TMemPixel& p01 = R1[Xs];
  const TMemPixel& p11 = R1[Xs + 1];
  const TCornerLanes c00 = CornerLanes(p00), c10 = CornerLanes(p10), c01 = CornerLanes(p01), c11 = CornerLanes(p11);
  // Opaque corners have the fraction 1, and 1 * w rounds to w itself.
  const bool opaque = (p00.alpha & p10.alpha & p01.alpha & p11.alpha) == 255;
  const __m128d aTop = _mm_set_pd(af[p10.alpha], af[p00.alpha]);
  const __m128d aBottom = _mm_set_pd(af[p11.alpha], af[p01.alpha]);
  const double dwy = Wy;
  const __m128d owy = _mm_set1_pd(1.0 - dwy);
  const __m128d wy = _mm_set1_pd(dwy);
  for (std::int32_t x = X0; x < X1; ++x) {
    const __m128d od = _mm_loadu_pd(OneMinusAndWx + 2 * static_cast<std::size_t>(x));
    __m128d top = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(od, owy)));    // (w00, w10)
    __m128d bottom = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(od, wy)));  // (w01, w11)
    if (!opaque) {
      top = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(top, aTop)));  // (f00, f10)
      bottom = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(bottom, aBottom)));
    }
    const __m128d f00 = _mm_unpacklo_pd(top, top), f10 = _mm_unpackhi_pd(top, top);
    const __m128d f01 = _mm_unpacklo_pd(bottom, bottom), f11 = _mm_unpackhi_pd(bottom, bottom);
    __m128d bg = _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(c00.Bg, f00), _mm_mul_pd(c10.Bg, f10)),
                                       _mm_mul_pd(c01.Bg, f01)),
                            _mm_mul_pd(c11.Bg, f11));
    __m128d r1 = _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(c00.R1, f00), _mm_mul_pd(c10.R1, f10)),
                                       _mm_mul_pd(c01.R1, f01)),
                            _mm_mul_pd(c11.R1, f11));
    const float s = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(r1, r1)));
    if (s == 0.0f) {
      Out[x] = MemPixelTransparent;
      continue;
    }
    std::uint32_t alpha = 255;
    if (s != 1.0f) {  // a quotient by 1 is the sum itself
      const double ds = s;
      const __m128d d = _mm_set1_pd(ds);
      bg = _mm_div_pd(bg, d);
      r1 = _mm_div_pd(r1, d);
      alpha = RoundToByte(255.0 * ds);
    }
    const __m128i k = _mm_unpacklo_epi64(_mm_cvtpd_epi32(bg), _mm_cvtpd_epi32(r1));  // blue, green, red, -
    const __m128i k16 = _mm_packs_epi32(k, k);
    const auto bgr = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(k16, k16)));
    const std::uint32_t v = (bgr & 0x00FFFFFFu) | (alpha << 24);
    std::memcpy(static_cast<void*>(Out + x), &v, 4);
  }
}
#endif

#if KSV_RESAMPLE_SSE2
// The SSE2 kernel's column weights: the pair 1 - wx, wx of each target
// column.
std::vector<double> PairedColumnWeights(const TSegments& Cols) {
  std::vector<double> pairs(2 * Cols.Weight.size());
  for (std::size_t x = 0; x < Cols.Weight.size(); ++x) {
    pairs[2 * x] = 1.0 - static_cast<double>(Cols.Weight[x]);
    pairs[2 * x + 1] = Cols.Weight[x];
  }
  return pairs;
}
#endif

// One row of an enlargement, between the source rows R0 and R1 at the
// weight Wy towards R1, run by run: clear and flat runs filled, the pixels
// of mixed quads interpolated. OneMinusAndWx: the SSE2 kernel's column
// weights (PairedColumnWeights); nullptr: the scalar kernel.
void EnlargeRow(const TMemPixel* R0, const TMemPixel* R1, const std::vector<TQuadRun>& Runs, const TSegments& Cols,
                [[maybe_unused]] const double* OneMinusAndWx, float Wy, TMemPixel* Out) {
  for (const TQuadRun& run : Runs) {
    const std::int32_t x0 = Cols.Start[static_cast<std::size_t>(run.First)];
    const std::int32_t x1 = Cols.Stop[static_cast<std::size_t>(run.Last)];
    if (x1 <= x0) continue;
    switch (run.Kind) {
      case TQuadKind::Clear:
        std::memset(static_cast<void*>(Out + x0), 0, static_cast<std::size_t>(x1 - x0) * sizeof(TMemPixel));
        break;
      case TQuadKind::Flat:
        FillWords(Out + x0, x1 - x0, run.Pixel);
        break;
      case TQuadKind::Mixed:
        for (std::int32_t xs = run.First; xs <= run.Last; ++xs) {
          const std::int32_t q0 = Cols.Start[static_cast<std::size_t>(xs)];
          const std::int32_t q1 = Cols.Stop[static_cast<std::size_t>(xs)];
#if KSV_RESAMPLE_SSE2
          if (OneMinusAndWx != nullptr) {
            MixedQuadSse2(R0, R1, xs, OneMinusAndWx, q0, q1, Wy, Out);
            continue;
          }
#endif
          MixedQuadScalar(R0, R1, xs, Cols.Weight.data(), q0, q1, Wy, Out);
        }
        break;
    }
  }
}

// Below this many pixels of work (source pixels for a reduction, target
// pixels for an enlargement) a second thread costs more than it saves.
constexpr std::int64_t kBandedWork = std::int64_t{1} << 19;

// Band(From, To) over the rows 0 .. Rows - 1: the lower half beside, by the
// helper, where there is one and the work is large enough; all here
// otherwise. The helper's work is over before this returns, however the
// upper half ends.
template <class TBand>
void InBands(std::int64_t Work, std::int32_t Rows, IResampleHelper* Helper, const TBand& Band) {
  if (Helper == nullptr || Rows < 2 || Work < kBandedWork) {
    Band(0, Rows);
    return;
  }
  const std::int32_t middle = Rows / 2;
  Helper->Begin([&Band, middle, Rows] { Band(middle, Rows); });
  try {
    Band(0, middle);
  } catch (...) {
    try {
      Helper->End();
    } catch (...) {
      // The first failure is the one raised.
    }
    throw;
  }
  Helper->End();
}

}  // namespace

TResampleKernel BestResampleKernel() { return kBestKernel; }

TResampleKernel ResampleKernel() { return gKernel; }

TResampleKernel SetResampleKernel(TResampleKernel Kernel) {
  gKernel = Kernel > kBestKernel ? kBestKernel : Kernel;
  return gKernel;
}

// ---- the averaging of one target row's blocks ------------------------------------------

struct TBlockRows::TWork {
  TWork(std::int32_t Width, std::size_t Columns, bool Lanes)
      : Sums(Lanes ? static_cast<std::size_t>(Width) : 0), Exact(Columns) {}
  std::vector<TLaneSums> Sums;
  TExactRows Exact;
};

TBlockRows::TBlockRows(std::int32_t Width, const std::vector<std::int32_t>& ColEnds, bool Lanes)
    : FWidth(Width), FColEnds(ColEnds), FWork(std::make_unique<TWork>(Width, ColEnds.size(), Lanes)) {}

TBlockRows::~TBlockRows() = default;

// Rows of opaque and fully transparent pixels only take the exact integer
// sums; any other row the double sums of the definition.
void TBlockRows::Average(const TMemPixel* Rows, std::int32_t RowCount, TMemPixel* Out) {
  std::vector<TLaneSums>& sums = FWork->Sums;
  if (!sums.empty() && SumRows(Rows, FWidth, RowCount, sums.data())) {
    FinishLaneRow(sums.data(), RowCount, FColEnds, Out);
  } else {
    FWork->Exact.Run(Rows, FWidth, RowCount, FColEnds, Out);
  }
}

TMemBitmap* TMemBitmap::Resample(std::int32_t NewWidth, std::int32_t NewHeight, IResampleHelper* Helper) const {
  NewWidth = std::max(NewWidth, 0);
  NewHeight = std::max(NewHeight, 0);
  const std::int32_t w = FWidth;
  const std::int32_t h = FHeight;
  if (NewWidth == w && NewHeight == h) return Duplicate();
  if (w <= NewWidth && h <= NewHeight) return ResampleUp(NewWidth, NewHeight, Helper);
  if (w >= NewWidth && h >= NewHeight) return ResampleDown(NewWidth, NewHeight, Helper);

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


TMemBitmap* TMemBitmap::ResampleDown(std::int32_t NewWidth, std::int32_t NewHeight, IResampleHelper* Helper) const {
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

  const std::vector<std::int32_t> colEnds = BlockEnds(w, nw);
  const std::vector<std::int32_t> rowEnds = BlockEnds(h, nh);
  const bool lanes = LaneBlocks(w, h, nw, nh);
  TMemPixel* const target = result->FData;
  // Target rows From .. To - 1, with sums of their own.
  const auto band = [&, this](std::int32_t From, std::int32_t To) {
    TBlockRows blocks(w, colEnds, lanes);
    std::int32_t rowStart = From == 0 ? 0 : rowEnds[static_cast<std::size_t>(From - 1)];
    for (std::int32_t j = From; j < To; ++j) {
      const std::int32_t rowEnd = rowEnds[static_cast<std::size_t>(j)];
      blocks.Average(FData + static_cast<std::size_t>(rowStart) * static_cast<std::size_t>(w), rowEnd - rowStart,
                     target + static_cast<std::size_t>(j) * static_cast<std::size_t>(nw));
      rowStart = rowEnd;
    }
  };
  InBands(std::int64_t{w} * h, nh, Helper, band);
  return result.release();
}

TMemBitmap* TMemBitmap::ResampleUp(std::int32_t NewWidth, std::int32_t NewHeight, IResampleHelper* Helper) const {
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
    return pair.ResampleUp(NewWidth, NewHeight, Helper);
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
  const auto sw = static_cast<std::size_t>(w);
  const double* sse2Weights = nullptr;
#if KSV_RESAMPLE_SSE2
  const std::vector<double> oneMinusAndWx =
      gKernel != TResampleKernel::Scalar ? PairedColumnWeights(cols) : std::vector<double>();
  if (!oneMinusAndWx.empty()) sse2Weights = oneMinusAndWx.data();
#endif

  TMemPixel* const target = result->FData;
  // Target rows From .. To - 1, with runs of their own.
  const auto band = [&, this](std::int32_t From, std::int32_t To) {
    std::vector<TQuadRun> runs;
    std::int32_t runsFor = -1;  // the source row pair the runs describe
    for (std::int32_t y = From; y < To; ++y) {
      const std::int32_t ys = rows.Segment[static_cast<std::size_t>(y)];
      const float wy = rows.Weight[static_cast<std::size_t>(y)];
      const TMemPixel* r0 = FData + static_cast<std::size_t>(ys) * sw;
      const TMemPixel* r1 = r0 + sw;
      if (ys != runsFor) {
        BuildQuadRuns(r0, r1, w, runs);
        runsFor = ys;
      }
      TMemPixel* out = target + static_cast<std::size_t>(y) * static_cast<std::size_t>(nw);
      EnlargeRow(r0, r1, runs, cols, sse2Weights, wy, out);
    }
  };
  InBands(std::int64_t{nw} * nh, nh, Helper, band);
  return result.release();
}

}  // namespace ksv
