// Differential test: our decoder and player against giflib's decoding,
// composed with our rules, on the committed corpus and on animations made
// here; then every file of a few cut at every length.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "base/errors.h"
#include "base/stream.h"
#include "gif_builder.h"
#include "gif_oracle.h"
#include "gif_test_access.h"
#include "graphics/animated_gif.h"

namespace ksv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

std::uint32_t Word(TMemPixel P) {
  return P.blue | (P.green << 8) | (P.red << 16) | (static_cast<std::uint32_t>(P.alpha) << 24);
}

// Files where giflib's reading and ours part ways on purpose, each with why.
// Every other file of the corpus must match giflib pixel for pixel.
const std::map<std::string, std::string> kDifferences = {
    // giflib rejects the whole stream; we keep what the bytes give.
    {"conformance/no-data.gif", "image without data: giflib fails the read, we keep a transparent frame"},
    {"conformance/invalid-code.gif", "code beyond the next entry: giflib fails the read, we stop the image and keep it"},
    {"conformance/overflow-codes.gif", "codes beyond a full table: giflib fails, we keep decoding with the full table"},
    {"conformance/overflow-codes-max.gif", "codes beyond a full table: giflib fails, we keep decoding with the full table"},
    {"conformance/zero-width.gif", "zero-sized screen: giflib rejects it, we keep the frames"},
    {"conformance/zero-height.gif", "zero-sized screen: giflib rejects it, we keep the frames"},
    {"conformance/zero-size.gif", "zero-sized screen: giflib rejects it, we keep the frames"},
    {"conformance/image-zero-width.gif", "zero-sized image: giflib rejects it, we keep an empty frame"},
    {"conformance/image-zero-height.gif", "zero-sized image: giflib rejects it, we keep an empty frame"},
    {"conformance/image-zero-size.gif", "zero-sized image: giflib rejects it, we keep an empty frame"},
    {"conformance/max-codes.gif", "codes that fill the table without a clear code: giflib fails, we decode what the suite expects"},
    {"conformance/max-size.gif", "a stream without any image: giflib rejects it, we give no frame"},
    {"robustness/decoder-regressions/issue-101-infinite-empty-loop.gif", "giflib rejects an image 0 pixels wide; we refuse its 440 million pixel screen as past the pixel budget"},
    {"robustness/decoder-regressions/issue-117-out-of-range.gif", "giflib fails inside the image; we then meet an unknown block and raise"},
    {"robustness/decoder-regressions/issue-96-small-codesize.gif", "giflib fails; we meet an unknown block and raise"},
    {"robustness/decoder-regressions/issue-96-small-codesize-2.gif", "cut inside image data: giflib fails; we refuse its 143 million pixel screen as past the pixel budget"},
    {"robustness/lzw/lzwof.gif", "damaged LZW data: giflib fails the read, we keep what decoded"},
    {"robustness/lzw/lzwoob.gif", "damaged LZW data: giflib fails the read, we keep what decoded"},
};

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  const fs::path root = KSV_TESTDATA_DIR "/gif";
  for (const char* dir : {"conformance", "animations", "robustness/lzw", "robustness/decoder-regressions"})
    for (const auto& e : fs::directory_iterator(root / dir))
      if (e.path().extension() == ".gif") files.push_back(fs::relative(e.path(), root).generic_string());
  std::sort(files.begin(), files.end());
  return files;
}

// Compares our decoding and first cycle with the oracle's; "" when equal.
std::string Compare(const Bytes& B, const test::OracleGif& O) {
  TBytesStream s(B);
  TAnimatedGif g;
  try {
    g.LoadFromStream(s);
  } catch (const Exception& e) {
    return "we raised: " + e.Message();
  }
  if (g.GetWidth() != O.width || g.GetHeight() != O.height) return "screen size";
  if (g.GifBackground() != O.background) return "background";
  if (g.FrameCount() != static_cast<int>(O.frames.size()))
    return "frame count " + std::to_string(g.FrameCount()) + " vs " + std::to_string(O.frames.size());
  for (std::size_t i = 0; i < O.frames.size(); ++i) {
    const TGifSubImage& f = g.Frames()[i];
    const test::OracleFrame& o = O.frames[i];
    const std::string at = "frame " + std::to_string(i) + ": ";
    if (f.Offset.X != o.left || f.Offset.Y != o.top) return at + "offset";
    if (f.FrameBitmap->Width() != o.width || f.FrameBitmap->Height() != o.height) return at + "size";
    if (f.DelayMs != o.delayMs) return at + "delay";
    if (f.Disposal != o.disposal) return at + "disposal";
    if (Word(f.TransparentPixel) != o.transparent) return at + "transparent colour";
    for (std::size_t k = 0; k < o.pixels.size(); ++k)
      if (Word(f.FrameBitmap->Data()[k]) != o.pixels[k]) return at + "pixel " + std::to_string(k);
  }
  for (std::size_t i = 0; i < O.screens.size(); ++i) {
    g.ComposeNextFrame();
    const TMemBitmap& screen = *g.ComposedScreen();
    for (std::size_t k = 0; k < O.screens[i].size(); ++k)
      if (Word(screen.Data()[k]) != O.screens[i][k]) return "screen after frame " + std::to_string(i) + ": pixel " + std::to_string(k);
  }
  return "";
}

TEST(GifGiflib, CorpusMatchesGiflibExceptTheListedDifferences) {
  int compared = 0;
  std::set<std::string> seenDifferences;
  for (const std::string& name : CorpusFiles()) {
    const Bytes bytes = test::ReadFileBytes(KSV_TESTDATA_DIR "/gif/" + name);
    std::string error;
    const auto oracle = test::OracleDecode(bytes, &error);
    const auto listed = kDifferences.find(name);
    // Whatever giflib says, we decode without crashing (errors are
    // exceptions with the fixed messages).
    std::string ours = "giflib: " + error;
    if (oracle) ours = Compare(bytes, *oracle);
    if (listed != kDifferences.end()) {
      seenDifferences.insert(name);
      EXPECT_FALSE(ours.empty()) << name << " is listed as different but matches giflib: take it off the list";
      continue;
    }
    EXPECT_EQ(ours, "") << name;
    ++compared;
  }
  EXPECT_EQ(seenDifferences.size(), kDifferences.size()) << "a listed file is missing from the corpus";
  EXPECT_GT(compared, 80);
}

// Random animations made here: frames at offsets (some outside the screen),
// odd sizes, delays including 0, all disposal methods, interlace, local
// tables, transparency, all minimum code sizes, and encoders that clear a
// full table or keep using it.
Bytes RandomAnimation(std::mt19937& Rng, bool MayEndWithoutTrailer = false) {
  auto r = [&](int N) { return static_cast<int>(Rng() % static_cast<unsigned>(N)); };
  const auto table = [&](int Bits) {
    std::vector<test::Rgb> t(std::size_t{1} << Bits);
    for (auto& c : t) c = test::Rgb{static_cast<std::uint8_t>(Rng()), static_cast<std::uint8_t>(Rng()), static_cast<std::uint8_t>(Rng())};
    return t;
  };
  const int sw = 1 + r(70), sh = 1 + r(50);
  test::GifBuilder b(r(2) ? "GIF89a" : "GIF87a");
  const bool global = r(4) != 0;
  b.Screen(static_cast<std::uint16_t>(sw), static_cast<std::uint16_t>(sh), global ? table(1 + r(8)) : std::vector<test::Rgb>{},
           static_cast<std::uint8_t>(r(256)));
  if (r(2)) b.Netscape();
  const int frames = 1 + r(6);
  for (int i = 0; i < frames; ++i) {
    if (r(3)) b.Gce(r(8), static_cast<std::uint16_t>(r(4) ? r(30) : 0), r(3) ? r(256) : -1);
    if (r(5) == 0) b.Comment("frame " + std::to_string(i));
    const int w = 1 + r(60), h = 1 + r(45);
    const bool local = !global || r(4) == 0;
    const int bits = 1 + r(8);
    const std::vector<test::Rgb> lt = local ? table(bits) : std::vector<test::Rgb>{};
    const unsigned m = static_cast<unsigned>(std::max(2, bits));
    std::vector<std::uint16_t> v(static_cast<std::size_t>(w * h));
    int run = 0;
    std::uint16_t last = 0;
    for (auto& x : v) {
      if (run-- <= 0) {
        last = static_cast<std::uint16_t>(r(1 << bits));
        run = r(3) ? r(12) : 0;
      }
      x = last;
    }
    test::LzwOptions opt;
    opt.ClearWhenFull = r(3) != 0;
    b.Image(static_cast<std::uint16_t>(r(sw + 10)), static_cast<std::uint16_t>(r(sh + 10)), static_cast<std::uint16_t>(w),
            static_cast<std::uint16_t>(h), v, m, lt, r(2) != 0, opt);
  }
  if (!MayEndWithoutTrailer || r(6)) b.Trailer();  // giflib needs the trailer
  return b.Get();
}

TEST(GifGiflib, RandomAnimationsMatchGiflib) {
  std::mt19937 rng(20261215);
  for (int i = 0; i < 300; ++i) {
    const Bytes bytes = RandomAnimation(rng);
    std::string error;
    const auto oracle = test::OracleDecode(bytes, &error);
    ASSERT_TRUE(oracle) << "animation " << i << ": giflib: " << error;
    ASSERT_EQ(Compare(bytes, *oracle), "") << "animation " << i;
  }
}

// Cuts each file at every length: no crash or leak; a cut stream yields the
// frames whose image descriptor is complete, or "invalid header" when even
// the screen descriptor is cut; and every pixel of a cut frame is either
// transparent or the pixel of the whole file's frame.
TEST(GifTruncation, EveryLengthOfAFewFiles) {
  std::vector<Bytes> files;
  for (const char* name : {"animations/animated_transparent_frame_restoreprev_loop.gif", "conformance/interlace.gif",
                           "conformance/local-color-table.gif", "robustness/decoder-regressions/anim-gr.gif"})
    files.push_back(test::ReadFileBytes(std::string(KSV_TESTDATA_DIR "/gif/") + name));
  std::mt19937 rng(5);
  files.push_back(RandomAnimation(rng, true));
  for (const Bytes& whole : files) {
    ASSERT_FALSE(whole.empty());
    TBytesStream ws(whole);
    TAnimatedGif full(ws);
    // Where each image descriptor ends, by walking the blocks.
    std::vector<std::size_t> descriptorEnds;
    {
      std::size_t p = 13;
      if (whole[10] & 0x80) p += 3u << ((whole[10] & 7) + 1);
      auto skipBlocks = [&] {
        while (p < whole.size() && whole[p] != 0) p += whole[p] + 1u;
        ++p;
      };
      while (p < whole.size() && whole[p] != 0x3B) {
        if (whole[p] == 0x21) {
          p += 2;
          skipBlocks();
        } else {
          const std::uint8_t flags = whole[p + 9];
          p += 10;
          descriptorEnds.push_back(p);
          if (flags & 0x80) p += 3u << ((flags & 7) + 1);
          p += 1;
          skipBlocks();
        }
      }
    }
    ASSERT_EQ(descriptorEnds.size(), full.Frames().size());
    for (std::size_t len = 0; len < whole.size(); ++len) {
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(len));
      TBytesStream s(cut);
      TAnimatedGif g;
      if (len < 13) {
        EXPECT_THROW(g.LoadFromStream(s), Exception) << len;
        continue;
      }
      g.LoadFromStream(s);
      const auto want = static_cast<std::size_t>(
          std::count_if(descriptorEnds.begin(), descriptorEnds.end(), [&](std::size_t e) { return e <= len; }));
      ASSERT_EQ(g.Frames().size(), want) << "cut at " << len;
      EXPECT_EQ(s.Position(), static_cast<std::int64_t>(len));
      for (std::size_t i = 0; i < want; ++i) {
        const TMemBitmap& a = *g.Frames()[i].FrameBitmap;
        const TMemBitmap& b = *full.Frames()[i].FrameBitmap;
        ASSERT_EQ(a.Width(), b.Width());
        ASSERT_EQ(a.Height(), b.Height());
        for (int k = 0; k < a.PixelCount(); ++k)
          ASSERT_TRUE(a.Data()[k] == MemPixelTransparent || a.Data()[k] == b.Data()[k]) << "cut at " << len << " frame " << i;
      }
      test::ManualClock clock;
      g.CurrentBitmap();
    }
  }
}

}  // namespace
}  // namespace ksv
