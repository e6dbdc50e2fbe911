// Memory bitmap throughput: PutImage in each mode and Resample at the sizes
// the splash uses, with each resampling kernel, in pixels per second, beside
// a plain memcpy of the same bytes as the yardstick; and the background's
// way to the splash's size, whole or row by row.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "graphics/membitmap.h"
#include "graphics/resample_kernel.h"
#include "toolkit/png/png_decode.h"

namespace {

using ksv::TMemBitmap;
using ksv::TMemBitmapRef;
using ksv::TMemPixel;

// Pixels of a typical animation frame: a third transparent, a third opaque,
// the rest partly transparent.
TMemBitmapRef MakeBitmap(std::int32_t W, std::int32_t H, std::uint32_t Seed) {
  TMemBitmapRef b(new TMemBitmap(W, H));
  std::mt19937 rng(Seed);
  for (std::int32_t i = 0; i < b->PixelCount(); ++i) {
    const std::uint32_t v = rng();
    std::uint8_t a = static_cast<std::uint8_t>(v >> 24);
    if (v % 3 == 0) a = 0;
    if (v % 3 == 1) a = 255;
    b->Data()[i] = TMemPixel{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16), a};
  }
  return b;
}

void BM_Memcpy(benchmark::State& state) {
  const auto w = static_cast<std::size_t>(state.range(0));
  const auto h = static_cast<std::size_t>(state.range(1));
  std::vector<TMemPixel> src(w * h), dst(w * h);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * sizeof(TMemPixel));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w * h));
}
BENCHMARK(BM_Memcpy)->Args({550, 550})->Args({1680, 1050});

void BM_PutImage(benchmark::State& state) {
  const auto mode = static_cast<ksv::TPutImageMode>(state.range(0));
  auto src = MakeBitmap(550, 550, 1);
  auto dst = MakeBitmap(550, 550, 2);
  for (auto _ : state) {
    dst->PutImage(0, 0, *src, mode);
    benchmark::DoNotOptimize(dst->Data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * src->PixelCount());
  state.SetLabel(mode == ksv::pimCopy ? "pimCopy" : mode == ksv::pimCopyOpaque ? "pimCopyOpaque" : "pimBlend");
}
BENCHMARK(BM_PutImage)->Arg(ksv::pimCopy)->Arg(ksv::pimCopyOpaque)->Arg(ksv::pimBlend);

// Opaque noise: every pixel a different colour, as a photograph at worst.
TMemBitmapRef MakeOpaqueBitmap(std::int32_t W, std::int32_t H, std::uint32_t Seed) {
  TMemBitmapRef b(new TMemBitmap(W, H));
  std::mt19937 rng(Seed);
  for (std::int32_t i = 0; i < b->PixelCount(); ++i) {
    const std::uint32_t v = rng();
    b->Data()[i] = TMemPixel{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16), 255};
  }
  return b;
}

// Items are target pixels; src_px/s gives the source pixels read per second.
// Arguments: source and target size, the kernel (0 scalar, 1 SSE2) and the
// picture (0 the mixed alpha above, 1 opaque noise).
void BM_Resample(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0));
  const auto h = static_cast<std::int32_t>(state.range(1));
  const auto nw = static_cast<std::int32_t>(state.range(2));
  const auto nh = static_cast<std::int32_t>(state.range(3));
  const auto kernel = static_cast<ksv::TResampleKernel>(state.range(4));
  const bool opaque = state.range(5) != 0;
  if (ksv::SetResampleKernel(kernel) != kernel) {
    state.SkipWithError("this CPU or build has no such kernel");
    return;
  }
  auto src = opaque ? MakeOpaqueBitmap(w, h, 3) : MakeBitmap(w, h, 3);
  for (auto _ : state) {
    TMemBitmapRef r(src->Resample(nw, nh));
    benchmark::DoNotOptimize(r->Data());
  }
  ksv::SetResampleKernel(ksv::BestResampleKernel());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(nw) * nh);
  state.counters["src_px/s"] =
      benchmark::Counter(static_cast<double>(w) * h, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(std::string(kernel == ksv::TResampleKernel::Scalar ? "scalar" : "sse2") +
                 (opaque ? ", opaque noise" : ", mixed alpha"));
}
BENCHMARK(BM_Resample)
    ->ArgsProduct({{550}, {550}, {263}, {263}, {0, 1}, {0, 1}})
    ->ArgsProduct({{550}, {550}, {132}, {132}, {0, 1}, {0}})
    ->ArgsProduct({{550}, {550}, {1000}, {1000}, {0, 1}, {0, 1}})
    ->ArgsProduct({{1680}, {1050}, {864}, {540}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The splash background (resources/background.png, 1680 x 1050) to the
// splash's 864 x 540, two ways in the same run: decoded whole, then
// resampled; and decoded row by row straight into the reduction, the way
// a picture whose fit is known goes. Items are source pixels. Memory is
// reused from one iteration to the next, so the whole picture's first
// touch of fresh memory (about 0.3 ms a megabyte under Wine) is not in
// these figures: they give the work alone.
std::vector<std::uint8_t> Background() {
  std::FILE* f = std::fopen(KSV_SOURCE_DIR "/resources/background.png", "rb");
  std::vector<std::uint8_t> data;
  if (f == nullptr) return data;
  std::uint8_t chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) data.insert(data.end(), chunk, chunk + n);
  std::fclose(f);
  return data;
}

void BM_BackgroundWholeThenResampled(benchmark::State& state) {
  const std::vector<std::uint8_t> png = Background();
  for (auto _ : state) {
    TMemBitmapRef whole(ksv::DecodePngBitmap(png));
    if (!whole) {
      state.SkipWithError("the background does not decode");
      return;
    }
    TMemBitmapRef r(whole->Resample(864, 540));
    benchmark::DoNotOptimize(r->Data());
  }
  state.SetItemsProcessed(state.iterations() * 1680 * 1050);
}
BENCHMARK(BM_BackgroundWholeThenResampled)->Unit(benchmark::kMillisecond);

class TReducedRows final : public ksv::TPictureRows {
 public:
  bool Begin(std::int32_t Width, std::int32_t Height) override {
    Reduction = std::make_unique<ksv::TRowReduction>(Width, Height, 864, 540);
    return true;
  }
  std::uint8_t* Row(std::int32_t) override { return reinterpret_cast<std::uint8_t*>(Reduction->NextRow()); }
  void Done(std::int32_t) override { Reduction->RowDone(); }
  std::unique_ptr<ksv::TRowReduction> Reduction;
};

void BM_BackgroundRowsIntoTheReduction(benchmark::State& state) {
  const std::vector<std::uint8_t> png = Background();
  for (auto _ : state) {
    TReducedRows rows;
    if (!ksv::DecodePngRows(png, rows)) {
      state.SkipWithError("the background is not decoded row by row");
      return;
    }
    TMemBitmapRef r(rows.Reduction->Take());
    benchmark::DoNotOptimize(r->Data());
  }
  state.SetItemsProcessed(state.iterations() * 1680 * 1050);
}
BENCHMARK(BM_BackgroundRowsIntoTheReduction)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
