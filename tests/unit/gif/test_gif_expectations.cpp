// The corpora's own expectations. They follow browser conventions; the
// player's rules differ on purpose in places, and the files where that shows
// are listed with the reason. Every other file must give exactly the
// expected screens, sizes and delays.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "base/errors.h"
#include "base/stream.h"
#include "gif_test_support.h"
#include "graphics/animated_gif.h"

namespace ksv {
namespace {

namespace fs = std::filesystem;

const std::string kRoot = KSV_TESTDATA_DIR "/gif/";

// Files whose expectations our rules do not give, and why.
const std::map<std::string, std::string> kDifferences = {
    // Disposal 2 clears the whole logical screen; browsers clear only the
    // frame's own area, so the first frame's picture survives there.
    {"animations/animated_transparent_loop.gif", "disposal 2 clears the whole screen, not only the frame's area"},
    {"animations/animated_transparent_frame_restorebackground_loop.gif",
     "disposal 2 clears the whole screen, not only the frame's area"},
    // Every image is a frame of its own. Browsers join images that have no
    // delay of their own into one displayed frame; we give each image the
    // delay in force (100 ms before any control block) and, before any
    // control block, disposal 2, which clears the screen between them.
    {"conformance/animation-multi-image.gif", "every image is a frame; browsers join zero-delay images into one"},
    {"conformance/animation-multi-image-explicit-zero-delay.gif",
     "every image is a frame; browsers join zero-delay images into one"},
    {"conformance/dispose-restore-previous.gif", "the first image, without a control block, is a frame of its own"},
    {"conformance/high-color.gif", "every image is a frame (disposal 2 by default); browsers join them into one picture"},
    {"conformance/images-combine.gif", "every image is a frame (disposal 2 by default); browsers join them into one picture"},
    {"conformance/images-overlap.gif", "every image is a frame (disposal 2 by default); browsers join them into one picture"},
    // Damaged data: the suite expects nothing to be shown; we keep what
    // decoded, with values outside the table left transparent.
    {"conformance/invalid-code.gif", "a code beyond the next entry ends the image, which keeps its pixels"},
    {"conformance/invalid-colors.gif", "values outside the colour table are transparent pixels, not an error"},
    {"conformance/overflow-codes.gif", "the image keeps the pixels decoded before the codes ran past the table"},
    {"conformance/overflow-codes-max.gif", "the image keeps the pixels decoded before the codes ran past the table"},
    {"conformance/plain-text.gif", "the plain-text extension is skipped and the image after it is a frame"},
    // A stream without an image has no frame; the player then paints nothing.
    {"conformance/no-data.gif", "a stream without any image has no frame, where browsers show an empty one"},
    // The player composes into a screen of the header's size: 4.3 billion
    // pixels here, far past the default pixel budget.
    {"conformance/max-size.gif", "a 65535 x 65535 screen is past the pixel budget: the load fails with Image too big"},
};

struct Expected {
  int width = 0, height = 0;
  std::vector<std::vector<std::uint8_t>> frames;  // RGBA, screen size
  std::vector<int> delays;                        // -1 where not given
};

std::map<std::string, std::map<std::string, std::string>> ParseConf(const fs::path& P) {
  std::map<std::string, std::map<std::string, std::string>> out;
  std::ifstream f(P);
  std::string line, section;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto trim = [](std::string s) {
      s.erase(0, s.find_first_not_of(' '));
      s.erase(s.find_last_not_of(' ') + 1);
      return s;
    };
    out[section][trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  return out;
}

// Compares our first cycle with the expected screens; "" when equal.
std::string CompareScreens(const std::vector<std::uint8_t>& Gif, const Expected& E) {
  TBytesStream s(Gif);
  TAnimatedGif g;
  try {
    g.LoadFromStream(s);
  } catch (const Exception& e) {
    return "raised " + e.Message();
  }
  if (g.GetWidth() != E.width || g.GetHeight() != E.height) return "screen size";
  if (static_cast<std::size_t>(g.FrameCount()) != E.frames.size())
    return "frames: " + std::to_string(g.FrameCount()) + " instead of " + std::to_string(E.frames.size());
  for (std::size_t i = 0; i < E.frames.size(); ++i) {
    g.ComposeNextFrame();
    if (E.delays[i] >= 0 && g.Frames()[i].DelayMs != E.delays[i]) return "delay of frame " + std::to_string(i);
    const TMemBitmap& screen = *g.ComposedScreen();
    for (int k = 0; k < screen.PixelCount(); ++k) {
      const TMemPixel p = screen.Data()[k];
      const std::uint8_t* e = &E.frames[i][static_cast<std::size_t>(k) * 4];
      const bool same = (p.alpha == 0 && e[3] == 0) || (p.red == e[0] && p.green == e[1] && p.blue == e[2] && p.alpha == e[3]);
      if (!same) return "frame " + std::to_string(i) + " pixel " + std::to_string(k);
    }
  }
  return "";
}

std::vector<std::uint8_t> ReadRgba(const fs::path& P) { return test::ReadFileBytes(P.string()); }

std::vector<std::uint8_t> ReadPng(const fs::path& P, int& W, int& H) {
  int n = 0;
  unsigned char* data = stbi_load(P.string().c_str(), &W, &H, &n, 4);
  if (!data) return {};
  std::vector<std::uint8_t> out(data, data + static_cast<std::size_t>(W) * static_cast<std::size_t>(H) * 4);
  stbi_image_free(data);
  return out;
}

TEST(GifExpectations, ConformanceAndAnimationCorpora) {
  std::map<std::string, std::string> results;
  // The conformance tests: each .conf names its input, size, frames, delays.
  for (const auto& e : fs::directory_iterator(kRoot + "conformance")) {
    if (e.path().extension() != ".conf") continue;
    auto conf = ParseConf(e.path());
    Expected x;
    x.width = std::stoi(conf["config"]["width"]);
    x.height = std::stoi(conf["config"]["height"]);
    std::stringstream frames(conf["config"]["frames"]);
    std::string name;
    bool ok = true;
    while (std::getline(frames, name, ',')) {
      if (name.empty()) continue;
      auto& sec = conf[name];
      const fs::path pixels = e.path().parent_path() / sec["pixels"];
      x.frames.push_back(ReadRgba(pixels));
      ok = ok && x.frames.back().size() == static_cast<std::size_t>(x.width) * static_cast<std::size_t>(x.height) * 4;
      x.delays.push_back(sec.count("delay") ? std::stoi(sec["delay"]) * 10 : -1);  // hundredths
    }
    ASSERT_TRUE(ok) << e.path();
    const std::string input = "conformance/" + conf["config"]["input"];
    results[input] = CompareScreens(test::ReadFileBytes(kRoot + input), x);
  }
  // The animations: expected-frames/<name>-<k>.png for the first frames.
  for (const auto& e : fs::directory_iterator(kRoot + "animations")) {
    if (e.path().extension() != ".gif") continue;
    const std::string stem = e.path().stem().string();
    Expected x;
    for (int k = 0;; ++k) {
      const fs::path png = kRoot + "animations/expected-frames/" + stem + "-" + std::to_string(k) + ".png";
      if (!fs::exists(png)) break;
      x.frames.push_back(ReadPng(png, x.width, x.height));
      x.delays.push_back(-1);
    }
    if (x.frames.empty()) continue;
    // Only the frames that have pictures are compared.
    const auto bytes = test::ReadFileBytes(e.path().string());
    TBytesStream s(bytes);
    TAnimatedGif g(s);
    std::string r;
    if (static_cast<std::size_t>(g.FrameCount()) < x.frames.size()) {
      r = "frames: " + std::to_string(g.FrameCount()) + " instead of " + std::to_string(x.frames.size());
    } else if (g.GetWidth() != x.width || g.GetHeight() != x.height) {
      r = "screen size";
    } else {
      for (std::size_t i = 0; i < x.frames.size() && r.empty(); ++i) {
        g.ComposeNextFrame();
        const TMemBitmap& screen = *g.ComposedScreen();
        for (int k = 0; k < screen.PixelCount(); ++k) {
          const TMemPixel p = screen.Data()[k];
          const std::uint8_t* q = &x.frames[i][static_cast<std::size_t>(k) * 4];
          const bool same = (p.alpha == 0 && q[3] == 0) || (p.red == q[0] && p.green == q[1] && p.blue == q[2] && p.alpha == q[3]);
          if (!same) {
            r = "frame " + std::to_string(i) + " pixel " + std::to_string(k);
            break;
          }
        }
      }
    }
    results["animations/" + e.path().filename().string()] = r;
  }

  int matched = 0;
  for (const auto& [file, diff] : results) {
    const auto listed = kDifferences.find(file);
    if (listed == kDifferences.end()) {
      EXPECT_EQ(diff, "") << file;
      ++matched;
    } else {
      EXPECT_NE(diff, "") << file << " is listed (" << listed->second << ") but now matches: take it off the list";
    }
  }
  for (const auto& [file, why] : kDifferences) EXPECT_TRUE(results.count(file)) << file << " is listed but not in the corpus";
  EXPECT_GT(matched, 50);
}

}  // namespace
}  // namespace ksv
