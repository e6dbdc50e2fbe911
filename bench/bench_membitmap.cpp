// Memory bitmap throughput: PutImage in each mode and Resample at the sizes
// the splash uses, in pixels per second, beside a plain memcpy of the same
// bytes as the yardstick.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/membitmap.h"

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

// Items are target pixels; src_px/s gives the source pixels read per second.
void BM_Resample(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0));
  const auto h = static_cast<std::int32_t>(state.range(1));
  const auto nw = static_cast<std::int32_t>(state.range(2));
  const auto nh = static_cast<std::int32_t>(state.range(3));
  auto src = MakeBitmap(w, h, 3);
  for (auto _ : state) {
    TMemBitmapRef r(src->Resample(nw, nh));
    benchmark::DoNotOptimize(r->Data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(nw) * nh);
  state.counters["src_px/s"] =
      benchmark::Counter(static_cast<double>(w) * h, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Resample)
    ->Args({550, 550, 263, 263})
    ->Args({550, 550, 132, 132})
    ->Args({550, 550, 1000, 1000})
    ->Args({1680, 1050, 864, 540})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
