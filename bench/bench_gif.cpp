// Animated GIF benchmarks, all on the same bytes in one run:
// - decoding the splash animation, and decoding plus composing all its
//   frames to 32-bit screens, against giflib's DGifSlurp (when giflib is
//   there); the run ends with the ratio;
// - PrepareFrame with a frame change at the splash's usual target sizes;
// - AdvanceAndPaint when no frame is due;
// - for reference, allocating and writing once the memory that the
//   decoded frames take, which every decode pays for (with --cold, it is
//   mostly the system's page faults).
#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/canvas.h"
#include "base/stream.h"
#include "graphics/animated_gif.h"
#include "graphics/gif_clock.h"

#if KSV_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace ksv {

// Reaches the player's private frame preparation.
struct TAnimatedGifTestAccess {
  static void PrepareFrame(TAnimatedGif& G, int W, int H) { G.PrepareFrame(W, H); }
};

}  // namespace ksv

namespace {

using namespace ksv;

const std::vector<std::uint8_t>& SplashBytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::ifstream f(KSV_SOURCE_DIR "/resources/splash.gif", std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

double gClockMs = 0;
TDateTime FakeNow() { return DaysFromMs(gClockMs); }

void BM_Decode(benchmark::State& state) {
  const auto& bytes = SplashBytes();
  for (auto _ : state) {
    TBytesStream s(bytes);
    TAnimatedGif g;
    g.LoadFromStream(s);
    benchmark::DoNotOptimize(g.FrameCount());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_DecodeAndCompose(benchmark::State& state) {
  const auto& bytes = SplashBytes();
  for (auto _ : state) {
    TBytesStream s(bytes);
    TAnimatedGif g;
    g.LoadFromStream(s);
    for (int i = 0; i < g.FrameCount(); ++i) g.ComposeNextFrame();
    benchmark::DoNotOptimize(g.ComposedScreen()->Data()[0]);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeAndCompose)->Unit(benchmark::kMillisecond);

#if KSV_HAVE_GIFLIB
struct MemReader {
  const std::uint8_t* data;
  std::size_t size, pos;
};

int ReadMem(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<MemReader*>(gif->UserData);
  const std::size_t k = std::min(static_cast<std::size_t>(n), r->size - r->pos);
  std::memcpy(out, r->data + r->pos, k);
  r->pos += k;
  return static_cast<int>(k);
}

void BM_GiflibSlurp(benchmark::State& state) {
  const auto& bytes = SplashBytes();
  for (auto _ : state) {
    MemReader r{bytes.data(), bytes.size(), 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&r, ReadMem, &err);
    if (!gif || DGifSlurp(gif) != GIF_OK) state.SkipWithError("giflib failed");
    benchmark::DoNotOptimize(gif->ImageCount);
    DGifCloseFile(gif, &err);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_GiflibSlurp)->Unit(benchmark::kMillisecond);
#endif

// Seven 550 x 550 32-bit frames, as separate blocks like the decoded ones,
// each written in full once.
void BM_FreshFrameMemory(benchmark::State& state) {
  constexpr std::size_t kFrames = 7, kBytes = std::size_t{550} * 550 * 4;
  for (auto _ : state) {
    std::vector<std::unique_ptr<std::uint8_t[]>> frames;
    for (std::size_t i = 0; i < kFrames; ++i) {
      frames.emplace_back(new std::uint8_t[kBytes]);
      std::memset(frames.back().get(), 0, kBytes);
      benchmark::DoNotOptimize(frames.back().get());
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FreshFrameMemory)->Unit(benchmark::kMillisecond);

void BM_PrepareFrameWithChange(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  TBytesStream s(SplashBytes());
  TAnimatedGif g(s);
  g.SetClock(FakeNow);
  TAnimatedGifTestAccess::PrepareFrame(g, size, size);
  for (auto _ : state) {
    gClockMs += 51;  // one frame is due at every call
    TAnimatedGifTestAccess::PrepareFrame(g, size, size);
  }
}
BENCHMARK(BM_PrepareFrameWithChange)->Arg(132)->Arg(263)->Unit(benchmark::kMicrosecond);

void BM_AdvanceAndPaintNothingDue(benchmark::State& state) {
  TBytesStream s(SplashBytes());
  TAnimatedGif g(s);
  g.SetClock(FakeNow);
  TSurface surface;
  surface.SetSize(800, 600);
  TCanvas canvas(&surface);
  const TRect rect{100, 100, 363, 363};
  g.PaintInto(canvas, rect);
  for (auto _ : state) {
    gClockMs += 0.001;  // time passes, but far less than a frame's delay
    g.AdvanceAndPaint(canvas, rect);
  }
}
BENCHMARK(BM_AdvanceAndPaintNothingDue)->Unit(benchmark::kMicrosecond);

// Keeps the real time per iteration of each run, for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Single runs by name; with repetitions, their medians.
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.repetitions <= 1)
        times[r.benchmark_name()] = r.GetAdjustedCPUTime();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        times[r.run_name.function_name] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
#if defined(__GLIBC__)
  // Keep freed memory in the process. Otherwise every load hands its frames
  // back to the system and the next one pays a page fault per 4 KB again,
  // which on this kind of virtual machine costs more than the decoding
  // itself. Run with --cold to measure with the allocator's defaults.
  bool cold = false;
  for (int i = 1; i < argc; ++i) cold = cold || std::strcmp(argv[i], "--cold") == 0;
  if (!cold) {
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
  }
#endif
  if (SplashBytes().empty()) {
    std::fprintf(stderr, "resources/splash.gif is missing\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& t = reporter.times;
  if (t.count("BM_GiflibSlurp") && t.count("BM_DecodeAndCompose") && t.count("BM_Decode")) {
    std::printf("CPU time ratios in this run:\n");
    std::printf("  decode / giflib DGifSlurp: %.3f\n", t.at("BM_Decode") / t.at("BM_GiflibSlurp"));
    std::printf("  decode and compose / giflib DGifSlurp: %.3f (goal: at most 0.25)\n",
                t.at("BM_DecodeAndCompose") / t.at("BM_GiflibSlurp"));
    if (t.count("BM_FreshFrameMemory"))
      std::printf("  of which fresh frame memory, written once (reference): %.3f\n",
                  t.at("BM_FreshFrameMemory") / t.at("BM_GiflibSlurp"));
  }
  return 0;
}
