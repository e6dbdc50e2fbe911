// The decoder's pixel budget: what a load claims, what a refused load leaves
// behind, and every file of the robustness corpus loaded and shown within the
// default budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "base/errors.h"
#include "base/stream.h"
#include "gif_builder.h"
#include "gif_test_support.h"
#include "graphics/animated_gif.h"

namespace ksv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::GifBuilder;
using test::Palette;

std::vector<std::uint16_t> Seq(std::size_t N, unsigned Mod) {
  std::vector<std::uint16_t> v(N);
  for (std::size_t i = 0; i < N; ++i) v[i] = static_cast<std::uint16_t>((i * 5 + i / 3) % Mod);
  return v;
}

// "" when the load succeeds, else the error's message.
std::string LoadWith(TAnimatedGif& G, const Bytes& B, std::uint64_t Budget) {
  G.SetMaxPixels(Budget);
  TBytesStream s(B);
  try {
    G.LoadFromStream(s);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

// The smallest budget under which B loads; every budget below it must be
// refused with the budget's message.
std::uint64_t SmallestBudget(const Bytes& B) {
  std::uint64_t lo = 0, hi = std::uint64_t{1} << 32;  // lo fails, hi loads
  TAnimatedGif g;
  EXPECT_EQ(LoadWith(g, B, hi), "");
  EXPECT_EQ(LoadWith(g, B, lo), "Image too big");
  while (hi - lo > 1) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    const std::string r = LoadWith(g, B, mid);
    if (r.empty()) {
      hi = mid;
    } else {
      EXPECT_EQ(r, "Image too big") << "budget " << mid;
      lo = mid;
    }
  }
  return hi;
}

// Each GIF needs at least its screen, frames and the decoder's output (a
// pixel per value of the largest image), and the screen once more where a
// frame restores the previous one; and not much more: what else is claimed
// per frame and for the output buffer's margins stays small.
TEST(GifBudget, ALoadNeedsItsScreenFramesAndDecodedValues) {
  const auto pal = Palette(4);
  constexpr std::uint64_t kPerFrameSlack = 256;   // bookkeeping, in pixels
  constexpr std::uint64_t kPerBufferSlack = 4300;  // the output buffer's margins (some 4200 values), in pixels
  struct Case {
    const char* what;
    Bytes gif;
    std::uint64_t pixels;  // screen(s) and frames
    std::uint64_t output;  // values of the largest decoded image
    int frames, buffers;
  } cases[] = {
      {"screen only", GifBuilder().Screen(300, 200, pal).Trailer().Get(), 60000, 0, 0, 0},
      {"one frame", GifBuilder().Screen(30, 20, pal).Image(0, 0, 30, 20, Seq(600, 4), 2).Trailer().Get(), 600 + 600, 600, 1, 1},
      {"frames larger than the screen, the largest sets the output buffer",
       GifBuilder().Screen(10, 10, pal).Image(0, 0, 40, 50, Seq(2000, 4), 2).Image(5, 5, 20, 20, Seq(400, 4), 2).Trailer().Get(),
       100 + 2000 + 400, 2000, 2, 1},
      {"wide codes", GifBuilder().Screen(40, 40, pal).Image(0, 0, 40, 40, Seq(1600, 4), 10).Trailer().Get(), 1600 + 1600, 1600, 1, 1},
      {"narrow and wide codes share one buffer",
       GifBuilder().Screen(40, 40, pal).Image(0, 0, 40, 40, Seq(1600, 4), 10).Image(0, 0, 40, 40, Seq(1600, 4), 3).Trailer().Get(),
       1600 + 3200, 1600, 2, 1},
      {"a frame that restores the previous screen claims the screen's copy",
       GifBuilder().Screen(50, 40, pal).Gce(3, 5).Image(0, 0, 2, 2, Seq(4, 4), 2).Image(0, 0, 2, 2, Seq(4, 4), 2).Trailer().Get(),
       2 * 2000 + 8, 4, 2, 1},
      {"zero-sized frames still count", GifBuilder().Screen(1, 1, pal).Image(0, 0, 0, 9, {}, 2).Image(0, 0, 0, 9, {}, 2).Trailer().Get(),
       1, 0, 2, 0},
  };
  for (const Case& c : cases) {
    const std::uint64_t least = c.pixels + c.output;
    const std::uint64_t need = SmallestBudget(c.gif);
    EXPECT_GE(need, least) << c.what;
    EXPECT_LE(need, least + c.frames * kPerFrameSlack + c.buffers * kPerBufferSlack) << c.what;
    if (c.frames > 0) {
      EXPECT_GT(need, c.pixels) << c.what << ": frames cost more than their pixels";
    }
  }
}

// Past the budget the load fails as any failed load does: the reset is
// done, the image keeps the frames it had, and what was read of the screen
// stays; frames decoded before the refusal are not kept.
TEST(GifBudget, ARefusedLoadLeavesTheImageAsAFailedLoadDoes) {
  const auto pal = Palette(4);
  const Bytes before = GifBuilder().Screen(3, 2, pal).Image(0, 0, 3, 2, Seq(6, 4), 2).Trailer().Get();
  struct Case {
    const char* what;
    Bytes gif;
    std::uint64_t budget;
  } cases[] = {
      {"the screen alone", GifBuilder().Screen(1000, 1000, pal, 2).Image(0, 0, 1, 1, {1}, 2).Trailer().Get(), 999999},
      {"the second frame", GifBuilder().Screen(1000, 1000, pal, 2).Image(0, 0, 10, 10, Seq(100, 4), 2)
                                .Image(0, 0, 1000, 1000, Seq(10, 4), 2).Trailer().Get(), 1500000},
      {"a header asking for 65535 x 65535 under the default budget",
       GifBuilder().Screen(1000, 1000, pal, 2).Trailer().Get(), 999999},
  };
  // The last case is the same refusal with a header's largest sizes.
  cases[2].gif[6] = cases[2].gif[7] = cases[2].gif[8] = cases[2].gif[9] = 0xFF;
  cases[2].budget = TAnimatedGif::kDefaultMaxPixels;
  for (const Case& c : cases) {
    TAnimatedGif g;
    ASSERT_EQ(LoadWith(g, before, TAnimatedGif::kDefaultMaxPixels), "");
    test::ManualClock clock;
    clock.Drive(g);
    ASSERT_NE(g.CurrentBitmap(), nullptr);
    EXPECT_EQ(LoadWith(g, c.gif, c.budget), "Image too big") << c.what;
    EXPECT_EQ(g.FrameCount(), 1) << c.what;
    EXPECT_EQ(g.Frames()[0].FrameBitmap->Width(), 3) << c.what;
    EXPECT_EQ(g.GetWidth(), c.gif[6] | c.gif[7] << 8) << c.what;
    EXPECT_EQ(g.GifBackground(), MemPixelToColor(TMemPixel{pal[2].b, pal[2].g, pal[2].r, 255})) << c.what;
    EXPECT_EQ(g.ComposedScreen(), nullptr) << c.what;
    EXPECT_EQ(g.MaxPixels(), c.budget) << c.what << ": a load does not change the budget";
    if (g.GetWidth() > 1000) continue;  // a screen this large cannot be shown
    // Playback starts again from the kept frame 0, on the screen as read.
    const TMemBitmap* shown = g.CurrentBitmap();
    ASSERT_NE(shown, nullptr) << c.what;
    const auto values = Seq(6, 4);
    for (int i = 0; i < 6; ++i) {
      const auto& rgb = pal[values[static_cast<std::size_t>(i)]];
      EXPECT_EQ(shown->GetMemPixel(i % 3, i / 3), (TMemPixel{rgb.b, rgb.g, rgb.r, 255})) << c.what << " pixel " << i;
    }
    EXPECT_EQ(shown->GetMemPixel(999, 999), MemPixelTransparent) << c.what;
  }
}

TEST(GifBudget, TheDefaultLeavesRoomForRealAnimationsAndConstructorsUseIt) {
  TAnimatedGif g;
  EXPECT_EQ(g.MaxPixels(), TAnimatedGif::kDefaultMaxPixels);
  g.Reset();
  EXPECT_EQ(g.MaxPixels(), TAnimatedGif::kDefaultMaxPixels);
  // The splash's animation: 7 frames of 550 x 550 on a screen of that size.
  const Bytes splash = test::ReadFileBytes(KSV_SOURCE_DIR "/resources/splash.gif");
  const std::uint64_t need = SmallestBudget(splash);
  EXPECT_GE(need, 8u * 550 * 550);
  EXPECT_LE(need * 20, TAnimatedGif::kDefaultMaxPixels);
  // A 32-bit process must be able to hold what the default lets through.
  EXPECT_LE(TAnimatedGif::kDefaultMaxPixels * 4, std::uint64_t{512} << 20);
  TBytesStream s(splash);
  TAnimatedGif created(s);
  EXPECT_EQ(created.MaxPixels(), TAnimatedGif::kDefaultMaxPixels);
}

// Every file of the robustness corpus loads or fails with one of the fixed
// messages under the default budget; the ones that ask for more than it are
// exactly those listed. What loads fits the budget, and its first frame can
// be composed at its natural size.
TEST(GifRobustness, EveryFileLoadsOrFailsWithAFixedMessageWithinTheBudget) {
  // Screens of these sizes would take from 0.4 to 1.8 GB for the composed
  // screen alone, before any frame.
  const std::set<std::string> kOverBudget = {
      "afl/id_000041,orig_id_000472,src_000005,op_havoc,rep_16.gif",
      "afl/id_000086,orig_id_000561,src_000097,op_havoc,rep_32.gif",
      "afl/id_000252,sync_gif_fuzz03,src_000242.gif",
      "afl/id_000536,sync_gif_fuzz03,src_000524.gif",
      "afl/id_000549,sync_gif_fuzz03,src_000533.gif",
      "afl/id_000632,sync_gif_fuzz03,src_000623.gif",
      "afl/id_000646,sync_gif_fuzz03,src_000639.gif",
      "afl/id_000649,src_000580+000621,op_splice,rep_4.gif",
      "afl/id_000651,src_000542,op_havoc,rep_2.gif",
      "afl/id_000652,src_000651,op_havoc,rep_2.gif",
      "afl/id_000661,src_000641,op_havoc,rep_4.gif",
      "afl/id_000662,src_000661,op_havoc,rep_2.gif",
      "afl/id_000668,src_000663,op_havoc,rep_4.gif",
      "afl/id_000672,sync_gif_fuzz03,src_000665.gif",
      "decoder-regressions/issue-101-infinite-empty-loop.gif",
      "decoder-regressions/issue-96-small-codesize-2.gif",
  };
  const fs::path root = KSV_TESTDATA_DIR "/gif/robustness";
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.path().extension() == ".gif") files.push_back(fs::relative(e.path(), root).generic_string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files.size(), 303u) << "the corpus is 281 fuzzer-made files, 3 LZW cases and 19 regressions";

  std::map<std::string, int> outcomes;
  std::set<std::string> refused;
  for (const std::string& name : files) {
    const Bytes bytes = test::ReadFileBytes((root / name).string());
    TAnimatedGif g;
    const std::string error = LoadWith(g, bytes, TAnimatedGif::kDefaultMaxPixels);
    ++outcomes[error];
    if (error == "Image too big") refused.insert(name);
    if (!error.empty()) {
      EXPECT_TRUE(error == "Image too big" || error == "TAnimatedGif: invalid header" ||
                  error == "TAnimatedGif: unexpected block type")
          << name << ": " << error;
      continue;
    }
    std::uint64_t pixels = std::uint64_t(g.GetWidth()) * std::uint64_t(g.GetHeight());
    for (const TGifSubImage& f : g.Frames()) pixels += std::uint64_t(f.FrameBitmap->PixelCount());
    EXPECT_LE(pixels, TAnimatedGif::kDefaultMaxPixels) << name;
    test::ManualClock clock;
    clock.Drive(g);
    const TMemBitmap* shown = g.CurrentBitmap();
    if (g.FrameCount() == 0) {
      EXPECT_EQ(shown, nullptr) << name;
    } else {
      ASSERT_NE(shown, nullptr) << name;
      EXPECT_EQ(shown->Width(), g.GetWidth()) << name;
      EXPECT_EQ(shown->Height(), g.GetHeight()) << name;
    }
  }
  EXPECT_EQ(refused, kOverBudget);
  EXPECT_GT(outcomes[""], 200) << "most files load";
}

}  // namespace
}  // namespace ksv
