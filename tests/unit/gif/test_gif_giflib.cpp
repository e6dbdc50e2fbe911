// Differential test: our decoder and player against giflib's decoding,
// composed with our rules, on the committed corpus and on animations made
// here.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "base/errors.h"
#include "base/stream.h"
#include "gif_builder.h"
#include "gif_oracle.h"
#include "gif_test_support.h"
#include "graphics/animated_gif.h"
#include "random_animation.h"

namespace ksv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Packs a pixel with blue in the lowest byte and alpha in the highest, so our pixels can be
// compared with the oracle's 32-bit values in one step: opaque red gives 0xFFFF0000.
std::uint32_t Word(TMemPixel P) {
  // Alpha is widened to unsigned before the shift: as a promoted int, 255 << 24 would not fit in
  // 31 value bits.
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

// Returns paths relative to the corpus root with forward slashes on every platform, because they
// are looked up as keys in kDifferences.
std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  const fs::path root = KSV_TESTDATA_DIR "/gif";
  // The iteration does not descend into subdirectories, so a new folder has to be named here. A
  // missing folder throws instead of quietly shrinking the corpus.
  for (const char* dir : {"conformance", "animations", "robustness/lzw", "robustness/decoder-regressions"})
    for (const auto& e : fs::directory_iterator(root / dir))
      if (e.path().extension() == ".gif") files.push_back(fs::relative(e.path(), root).generic_string());
  // Directory order is unspecified; sorting keeps the order of reported failures stable between
  // machines.
  std::sort(files.begin(), files.end());
  return files;
}

// Compares our decoding and first cycle with the oracle's; "" when equal.
std::string Compare(const Bytes& B, const test::OracleGif& O) {
  TBytesStream s(B);
  TAnimatedGif g;
  try {
    // Only loading is guarded. An exception while composing further down leaves this function and
    // fails the calling test.
    g.LoadFromStream(s);
  } catch (const Exception& e) {
    return "we raised: " + e.Message();
  }
  // The first mismatch ends the comparison. The frame count has to agree before the loop below,
  // which indexes our frames by the oracle's count.
  if (g.GetWidth() != O.width || g.GetHeight() != O.height) return "screen size";
  if (g.GifBackground() != O.background) return "background";
  if (g.FrameCount() != static_cast<int>(O.frames.size()))
    return "frame count " + std::to_string(g.FrameCount()) + " vs " + std::to_string(O.frames.size());
  // Decoded frames are checked before anything is composed, so a decoding error is reported by its
  // frame and field and not as a wrong screen.
  for (std::size_t i = 0; i < O.frames.size(); ++i) {
    const TGifSubImage& f = g.Frames()[i];
    const test::OracleFrame& o = O.frames[i];
    const std::string at = "frame " + std::to_string(i) + ": ";
    if (f.Offset.X != o.left || f.Offset.Y != o.top) return at + "offset";
    // Must come before the pixel loop, which reads our bitmap up to the oracle's pixel count.
    if (f.FrameBitmap->Width() != o.width || f.FrameBitmap->Height() != o.height) return at + "size";
    if (f.DelayMs != o.delayMs) return at + "delay";
    if (f.Disposal != o.disposal) return at + "disposal";
    if (Word(f.TransparentPixel) != o.transparent) return at + "transparent colour";
    for (std::size_t k = 0; k < o.pixels.size(); ++k)
      if (Word(f.FrameBitmap->Data()[k]) != o.pixels[k]) return at + "pixel " + std::to_string(k);
  }
  // Each call moves the player on by one frame, so it is made exactly once per expected screen, in
  // order: screen 0 is checked after the first call, screen 1 after the second.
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
    // Without an oracle the giflib error text stays in place and counts as a difference, which
    // passes for a listed file and fails for an unlisted one.
    if (oracle) ours = Compare(bytes, *oracle);
    if (listed != kDifferences.end()) {
      seenDifferences.insert(name);
      // A listed file has to keep differing, so an outdated entry fails here. It is not counted in
      // compared.
      EXPECT_FALSE(ours.empty()) << name << " is listed as different but matches giflib: take it off the list";
      continue;
    }
    EXPECT_EQ(ours, "") << name;
    ++compared;
  }
  // Names enter the set only when found in both places, so the sizes are equal exactly when every
  // listed file was seen.
  EXPECT_EQ(seenDifferences.size(), kDifferences.size()) << "a listed file is missing from the corpus";
  // Keeps the test from passing on an empty or cut-down corpus: at least 81 unlisted files must
  // have been compared.
  EXPECT_GT(compared, 80);
}

TEST(GifGiflib, RandomAnimationsMatchGiflib) {
  // The fixed seed makes every run draw the same sequence. One generator serves all the
  // animations, so reproducing animation 17 means generating 0 to 16 first.
  std::mt19937 rng(20261215);
  for (int i = 0; i < 300; ++i) {
    const Bytes bytes = test::RandomAnimation(rng);
    std::string error;
    const auto oracle = test::OracleDecode(bytes, &error);
    // An assertion and not an expectation, since the next line dereferences the oracle. It also
    // requires giflib to accept every generated stream.
    ASSERT_TRUE(oracle) << "animation " << i << ": giflib: " << error;
    ASSERT_EQ(Compare(bytes, *oracle), "") << "animation " << i;
  }
}

}  // namespace
}  // namespace ksv
