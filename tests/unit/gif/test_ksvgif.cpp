// The preview tool, run as a program: its JSON, its frame files and its
// contact sheets agree with the decoder and the player, and its errors are
// messages with exit code 1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "base/stream.h"
#include "gif_builder.h"
#include "gif_test_support.h"
#include "graphics/animated_gif.h"

namespace ksv {
namespace {

namespace fs = std::filesystem;

struct Result {
  int code = -1;
  std::string out, err;
};

Result RunTool(const std::string& Args) {
  const fs::path errFile = fs::temp_directory_path() / ("ksvgif_err_" + std::to_string(::getpid()));
  const std::string cmd = std::string(KSVGIF_EXE) + " " + Args + " 2>" + errFile.string();
  Result r;
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream e(errFile);
  std::stringstream ss;
  ss << e.rdbuf();
  r.err = ss.str();
  fs::remove(errFile);
  return r;
}

// Runs the tool with Args (no shell), stdout and stderr to files; gives its
// exit code (-1 when a signal ended it), its stderr and its peak resident
// memory in KB.
struct DirectRun {
  int code = -1;
  std::string err;
  long maxRssKb = 0;
};

DirectRun RunDirect(const std::vector<std::string>& Args) {
  const fs::path errFile = fs::temp_directory_path() / ("ksvgif_direct_err_" + std::to_string(::getpid()));
  std::vector<char*> argv;
  std::string exe = KSVGIF_EXE;
  argv.push_back(exe.data());
  std::vector<std::string> args = Args;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open("/dev/null", O_WRONLY);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  DirectRun r;
  int status = 0;
  struct rusage usage {};
  if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.maxRssKb = usage.ru_maxrss;
  }
  std::ifstream e(errFile);
  std::stringstream ss;
  ss << e.rdbuf();
  r.err = ss.str();
  fs::remove(errFile);
  return r;
}

fs::path TempDir(const std::string& Name) {
  const fs::path d = fs::temp_directory_path() / ("ksvgif_test_" + Name + "_" + std::to_string(::getpid()));
  fs::remove_all(d);
  return d;
}

// Reads a PAM file written by the tool: its size and RGBA bytes.
bool ReadPam(const fs::path& P, int& W, int& H, std::vector<std::uint8_t>& Rgba) {
  std::ifstream f(P, std::ios::binary);
  std::string line, tupl;
  int depth = 0, maxval = 0;
  std::getline(f, line);
  if (line != "P7") return false;
  while (std::getline(f, line) && line != "ENDHDR") {
    std::istringstream l(line);
    std::string key;
    l >> key;
    if (key == "WIDTH") l >> W;
    if (key == "HEIGHT") l >> H;
    if (key == "DEPTH") l >> depth;
    if (key == "MAXVAL") l >> maxval;
    if (key == "TUPLTYPE") l >> tupl;
  }
  if (depth != 4 || maxval != 255 || tupl != "RGB_ALPHA") return false;
  Rgba.resize(static_cast<std::size_t>(W) * static_cast<std::size_t>(H) * 4);
  f.read(reinterpret_cast<char*>(Rgba.data()), static_cast<std::streamsize>(Rgba.size()));
  return f.gcount() == static_cast<std::streamsize>(Rgba.size()) && f.peek() == EOF;
}

// A small animation with offsets, local tables, transparency and disposals.
test::Bytes Sample() {
  using test::GifBuilder;
  const auto pal = test::Palette(8);
  return GifBuilder()
      .Screen(5, 4, pal, 6)
      .Gce(1, 12, 2).Image(0, 0, 5, 4, std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 2, 2, 2, 2}, 3)
      .Gce(3, 0).Image(1, 1, 2, 2, {1, 0, 1, 0}, 2, {{1, 2, 3}, {250, 240, 230}})
      .Gce(2, 7, 5).Image(3, 2, 4, 4, std::vector<std::uint16_t>(16, 4), 3)
      .Trailer()
      .Get();
}

fs::path WriteSample() {
  const fs::path p = fs::temp_directory_path() / ("ksvgif_sample_" + std::to_string(::getpid()) + ".gif");
  const auto b = Sample();
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return p;
}

TEST(Ksvgif, InfoPrintsTheStreamAsTheDecoderReadsIt) {
  const fs::path gif = WriteSample();
  const Result r = RunTool("info " + gif.string());
  ASSERT_EQ(r.code, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["width"], 5);
  EXPECT_EQ(j["height"], 4);
  EXPECT_EQ(j["background"], nlohmann::json::parse("[6, 249, 42]"));
  ASSERT_EQ(j["frames"].size(), 3u);
  EXPECT_EQ(j["frames"][0], nlohmann::json::parse(
                                R"({"left":0,"top":0,"width":5,"height":4,"delay_ms":120,"disposal":1,"transparent":[2,253,14,255]})"));
  EXPECT_EQ(j["frames"][1], nlohmann::json::parse(
                                R"({"left":1,"top":1,"width":2,"height":2,"delay_ms":120,"disposal":3,"transparent":[0,0,0,0]})"));
  EXPECT_EQ(j["frames"][2], nlohmann::json::parse(
                                R"({"left":3,"top":2,"width":4,"height":4,"delay_ms":70,"disposal":2,"transparent":[5,250,35,255]})"));
  fs::remove(gif);
}

// Reads a PNG written by the tool as RGBA.
bool ReadPng(const fs::path& P, int& W, int& H, std::vector<std::uint8_t>& Rgba) {
  int channels = 0;
  unsigned char* data = stbi_load(P.c_str(), &W, &H, &channels, 4);
  if (!data) return false;
  Rgba.assign(data, data + static_cast<std::size_t>(W) * static_cast<std::size_t>(H) * 4);
  stbi_image_free(data);
  return true;
}

TEST(Ksvgif, ComposeWritesEachScreenOfTheFirstCycle) {
  const fs::path gif = WriteSample();
  for (const std::string format : {"", "pam", "png"})
  for (const std::string size : {"", "9x3"}) {
    const std::string ext = format == "png" ? "png" : "pam";
    const fs::path dir = TempDir("compose" + format + size);
    const Result r = RunTool("compose " + gif.string() + " " + dir.string() + (size.empty() ? "" : " --size " + size) +
                             (format.empty() ? "" : " --format " + format));
    ASSERT_EQ(r.code, 0) << r.err;
    const auto bytes = Sample();
    TBytesStream s(bytes);
    TAnimatedGif g(s);
    for (int i = 0; i < 3; ++i) {
      g.ComposeNextFrame();
      TMemBitmapRef want(size.empty() ? g.ComposedScreen()->Duplicate() : g.ComposedScreen()->Resample(9, 3));
      int w = 0, h = 0;
      std::vector<std::uint8_t> rgba;
      char name[32];
      std::snprintf(name, sizeof name, "frame_%03d.%s", i, ext.c_str());
      ASSERT_TRUE(ext == "png" ? ReadPng(dir / name, w, h, rgba) : ReadPam(dir / name, w, h, rgba)) << name;
      ASSERT_EQ(w, want->Width());
      ASSERT_EQ(h, want->Height());
      for (int k = 0; k < w * h; ++k) {
        const TMemPixel p = want->Data()[k];
        ASSERT_EQ(rgba[static_cast<std::size_t>(k) * 4 + 0], p.red) << name << " pixel " << k;
        ASSERT_EQ(rgba[static_cast<std::size_t>(k) * 4 + 1], p.green);
        ASSERT_EQ(rgba[static_cast<std::size_t>(k) * 4 + 2], p.blue);
        ASSERT_EQ(rgba[static_cast<std::size_t>(k) * 4 + 3], p.alpha);
      }
    }
    EXPECT_FALSE(fs::exists(dir / ("frame_003." + ext)));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
    fs::remove_all(dir);
  }
  fs::remove(gif);
}

TEST(Ksvgif, ErrorsAreMessagesWithExitCode1) {
  const fs::path notGif = fs::temp_directory_path() / ("ksvgif_notgif_" + std::to_string(::getpid()));
  std::ofstream(notGif) << "PNG and more";
  const fs::path gif = WriteSample();
  struct Case {
    std::string args, message;
  } cases[] = {
      {"info " + notGif.string(), "TAnimatedGif: invalid header"},
      {"info /nonexistent/x.gif", "cannot open /nonexistent/x.gif"},
      {"", "no command given"},
      {"show " + gif.string(), "invalid arguments"},
      {"compose " + gif.string() + " " + TempDir("e").string() + " --size 0x5", "invalid size 0x5"},
      {"compose " + gif.string() + " " + TempDir("e").string() + " --size 12", "invalid size 12"},
      {"compose " + gif.string() + " " + TempDir("e").string() + " --scale 2", "unknown option --scale"},
      {"compose " + gif.string() + " " + TempDir("e").string() + " --format jpg", "invalid format jpg: expected pam or png"},
      {"compose " + gif.string() + " " + TempDir("e").string() + " --size", "option --size needs a value"},
      {"compose " + gif.string() + " " + TempDir("e").string() + " --size 3x3 --size 4x4", "option --size given twice"},
      {"info " + gif.string() + " --size 3x3", "option --size does not apply to info"},
      {"compose " + gif.string() + " x --background " + gif.string(), "option --background does not apply to compose"},
      {"info " + gif.string() + " --max-pixels 0", "invalid pixel budget 0: expected a whole number above 0"},
      {"info " + gif.string() + " --max-pixels -5", "invalid pixel budget -5"},
      {"info " + gif.string() + " --max-pixels 99999999999999999999", "invalid pixel budget 99999999999999999999"},
      {"preview " + gif.string(), "invalid arguments"},
      {"preview " + gif.string() + " /nonexistent/x.png", "cannot create /nonexistent/x.png"},
      {"preview " + gif.string() + " " + TempDir("e").string() + ".png --background " + gif.string(),
       "cannot read picture " + gif.string() + ": not a PNG file"},
      {"preview " + gif.string() + " " + TempDir("e").string() + ".png --background /nonexistent/b.png",
       "cannot open /nonexistent/b.png"},
      // Three frames of 25 million pixels are more than the default budget.
      {"compose " + gif.string() + " " + TempDir("e").string() + " --size 5000x5000",
       "Image too big: 3 frames of 5000x5000 pixels on a 5x4 screen are more than the pixel budget of 67108864"},
  };
  for (const Case& c : cases) {
    const Result r = RunTool(c.args);
    EXPECT_EQ(r.code, 1) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_TRUE(r.out.empty()) << c.args;
  }
  fs::remove(notGif);
  fs::remove(gif);
}

// A sheet as the test reads it: RGBA pixels.
struct Sheet {
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgba;
  std::array<int, 4> At(int X, int Y) const {
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(Y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(X)) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

// Five opaque frames of one colour each, 64 x 64, with delays 100 to 500 ms.
test::Bytes FiveColours() {
  test::GifBuilder b;
  b.Screen(64, 64, test::Palette(8));
  for (int i = 0; i < 5; ++i)
    b.Gce(1, static_cast<std::uint16_t>(10 * (i + 1))).Image(0, 0, 64, 64, std::vector<std::uint16_t>(4096, static_cast<std::uint16_t>(i + 1)), 3);
  return b.Trailer().Get();
}

fs::path WriteBytes(const std::string& Name, const test::Bytes& B) {
  const fs::path p = fs::temp_directory_path() / ("ksvgif_" + Name + "_" + std::to_string(::getpid()));
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(B.data()), static_cast<std::streamsize>(B.size()));
  return p;
}

// Frames 64 wide with captions narrower than that: slots of 64 + 8 pixels
// across and 64 + 12 (caption) + 8 down, in ceil(sqrt(5)) = 3 columns, after
// a gap of 8.
TEST(KsvgifPreview, TheSheetHoldsEveryFrameInPlayOrderWithItsCaption) {
  const fs::path gif = WriteBytes("five.gif", FiveColours());
  const fs::path out = fs::temp_directory_path() / ("ksvgif_five_" + std::to_string(::getpid()) + ".png");
  const Result r = RunTool("preview " + gif.string() + " " + out.string());
  ASSERT_EQ(r.code, 0) << r.err;
  Sheet sheet;
  ASSERT_TRUE(ReadPng(out, sheet.w, sheet.h, sheet.rgba));
  EXPECT_EQ(sheet.w, 8 + 3 * 72);
  EXPECT_EQ(sheet.h, 8 + 2 * 84);
  const std::array<int, 4> background{48, 48, 48, 255}, text{224, 224, 224, 255};
  EXPECT_EQ(sheet.At(0, 0), background);
  const auto pal = test::Palette(8);
  std::vector<std::vector<std::array<int, 4>>> captions;
  for (int i = 0; i < 6; ++i) {
    const int left = 8 + (i % 3) * 72, top = 8 + (i / 3) * 84;
    if (i < 5) {
      const test::Rgb c = pal[static_cast<std::size_t>(i) + 1];
      EXPECT_EQ(sheet.At(left + 32, top + 32), (std::array<int, 4>{c.r, c.g, c.b, 255})) << "frame " << i;
      EXPECT_EQ(sheet.At(left, top), (std::array<int, 4>{c.r, c.g, c.b, 255})) << "frame " << i;
      EXPECT_EQ(sheet.At(left + 63, top + 63), (std::array<int, 4>{c.r, c.g, c.b, 255})) << "frame " << i;
    } else {
      EXPECT_EQ(sheet.At(left + 32, top + 32), background) << "the slot after the last frame is empty";
    }
    // The caption band under the picture.
    std::vector<std::array<int, 4>> band;
    int lit = 0;
    for (int y = top + 64; y < top + 76; ++y)
      for (int x = left; x < left + 64; ++x) {
        band.push_back(sheet.At(x, y));
        if (band.back() == text) ++lit;
        else EXPECT_EQ(band.back(), background) << "caption " << i << " at " << x << "," << y;
      }
    if (i < 5) {
      EXPECT_GT(lit, 20) << "caption " << i;
    } else {
      EXPECT_EQ(lit, 0);
    }
    captions.push_back(band);
  }
  // "0: 100 ms" ... "4: 500 ms": every caption differs from the others.
  for (std::size_t i = 0; i < 5; ++i)
    for (std::size_t j = i + 1; j < 5; ++j) EXPECT_NE(captions[i], captions[j]) << i << " " << j;
  fs::remove(gif);
  fs::remove(out);
}

// A background twice as wide as high, red on the left and blue on the right:
// at 128 x 128 it is scaled by 128/256 to 256 x 128, and the centred part
// under the animation is red on its left half and blue on its right. Where
// the frame is transparent the background shows; without one, a
// checkerboard of 8-pixel squares.
TEST(KsvgifPreview, FramesLieOverThePartOfTheBackgroundUnderTheAnimation) {
  std::vector<std::uint8_t> bg(512 * 256 * 4);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 512; ++x) {
      std::uint8_t* p = &bg[(static_cast<std::size_t>(y) * 512 + static_cast<std::size_t>(x)) * 4];
      p[0] = x < 256 ? 255 : 0;
      p[1] = 0;
      p[2] = x < 256 ? 0 : 255;
      p[3] = 255;
    }
  const fs::path bgFile = fs::temp_directory_path() / ("ksvgif_bg_" + std::to_string(::getpid()) + ".png");
  ASSERT_NE(stbi_write_png(bgFile.c_str(), 512, 256, 4, bg.data(), 512 * 4), 0);
  // 32 x 32, transparent but for a green square in the middle.
  std::vector<std::uint16_t> v(32 * 32, 0);
  for (int y = 12; y < 20; ++y)
    for (int x = 12; x < 20; ++x) v[static_cast<std::size_t>(y * 32 + x)] = 1;
  const fs::path gif = WriteBytes("bg.gif", test::GifBuilder()
                                                .Screen(32, 32, {{0, 0, 0}, {0, 255, 0}})
                                                .Gce(1, 10, 0)
                                                .Image(0, 0, 32, 32, v, 2)
                                                .Trailer()
                                                .Get());
  const fs::path out = fs::temp_directory_path() / ("ksvgif_bg_sheet_" + std::to_string(::getpid()) + ".png");
  const std::array<int, 4> red{255, 0, 0, 255}, blue{0, 0, 255, 255}, green{0, 255, 0, 255};
  const std::array<int, 4> light{176, 176, 176, 255}, dark{128, 128, 128, 255};

  Result r = RunTool("preview " + gif.string() + " " + out.string() + " --size 128x128 --background " + bgFile.string());
  ASSERT_EQ(r.code, 0) << r.err;
  Sheet sheet;
  ASSERT_TRUE(ReadPng(out, sheet.w, sheet.h, sheet.rgba));
  ASSERT_EQ(sheet.w, 8 + 136);
  EXPECT_EQ(sheet.At(8 + 4, 8 + 4), red);
  EXPECT_EQ(sheet.At(8 + 60, 8 + 120), red);
  EXPECT_EQ(sheet.At(8 + 68, 8 + 4), blue);
  EXPECT_EQ(sheet.At(8 + 124, 8 + 124), blue);
  EXPECT_EQ(sheet.At(8 + 64, 8 + 64), green);

  r = RunTool("preview " + gif.string() + " " + out.string() + " --size 128x128");
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_TRUE(ReadPng(out, sheet.w, sheet.h, sheet.rgba));
  EXPECT_EQ(sheet.At(8 + 1, 8 + 1), light);
  EXPECT_EQ(sheet.At(8 + 9, 8 + 1), dark);
  EXPECT_EQ(sheet.At(8 + 9, 8 + 9), light);
  EXPECT_EQ(sheet.At(8 + 64, 8 + 64), green);
  fs::remove(gif);
  fs::remove(out);
  fs::remove(bgFile);
}

// --max-pixels sets the decoder's budget, and bounds what composing and the
// sheet take. The splash's GIF needs some 2.5 million pixels to load; its
// seven frames compose within 3 million, its sheet at 550 x 550 does not.
TEST(KsvgifPreview, ThePixelBudgetRefusesWithExitCode1AndWritesNothing) {
  const std::string splash = KSV_SOURCE_DIR "/resources/splash.gif";
  const std::string background = KSV_SOURCE_DIR "/resources/background.png";
  const fs::path dir = TempDir("budget");
  const fs::path png = dir.string() + ".png";
  const fs::path small = WriteBytes("small.gif", FiveColours());
  struct Case {
    std::string args;
    int code;
    std::string message;
  } cases[] = {
      {"info " + splash + " --max-pixels 2000000", 1,
       "Image too big: " + splash + " needs more than the pixel budget of 2000000 pixels (see --max-pixels)"},
      {"compose " + splash + " " + dir.string() + " --max-pixels 2000000", 1, "needs more than the pixel budget of 2000000"},
      {"preview " + splash + " " + png.string() + " --max-pixels 2000000", 1, "needs more than the pixel budget of 2000000"},
      {"preview " + splash + " " + png.string() + " --max-pixels 3000000", 1,
       "Image too big: 7 frames of 550x550 pixels on a 550x550 screen with the sheet are more than the pixel budget of 3000000"},
      {"preview " + splash + " " + png.string() + " --size 2000x2000 --background " + background, 1,
       "with the sheet and the background are more than the pixel budget of 67108864"},
      {"preview " + small.string() + " " + png.string() + " --background " + background + " --max-pixels 1000000", 1,
       "Image too big: picture " + background + " of 1680x1050 pixels is more than the pixel budget of 1000000"},
      {"compose " + splash + " " + dir.string() + " --max-pixels 3000000", 0, ""},
      {"preview " + splash + " " + png.string() + " --max-pixels 6000000", 0, ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::remove(png);
    const Result r = RunTool(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << ": " << r.err;
    if (c.code == 0) {
      EXPECT_TRUE(fs::exists(dir) || fs::exists(png)) << c.args;
      continue;
    }
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_FALSE(fs::exists(dir)) << c.args;
    EXPECT_FALSE(fs::exists(png)) << c.args;
  }
  fs::remove_all(dir);
  fs::remove(png);
  fs::remove(small);
}

// Every file of the robustness corpus through `ksvgif compose`: it ends
// with code 0 and one frame file per frame, or with code 1, a message and
// no frame file; none takes more than 1 GB. The corpus once made the tool
// write 8 to 12 GB of frames from files of 10 KB. The files are composed at a
// small output size, which costs the same work per frame as the natural
// size (every frame is composed on the whole screen) without writing
// screens to disk; the budget check counts the larger of screen and output.
// Split in shards so that the parts run side by side. Sanitizer builds,
// where every composition costs several times more, run the first shard
// only: every fourth file.
class KsvgifRobustness : public ::testing::TestWithParam<int> {};
constexpr int kShards = 4;
#if defined(__SANITIZE_ADDRESS__)
constexpr int kShardsRun = 1;
#else
constexpr int kShardsRun = kShards;
#endif

TEST_P(KsvgifRobustness, EveryFileComposesOrFailsWithAMessageWithin1GB) {
  const fs::path root = KSV_TESTDATA_DIR "/gif/robustness";
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.path().extension() == ".gif") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 303u);
  const fs::path dir = TempDir("robustness" + std::to_string(GetParam()));
  for (std::size_t i = static_cast<std::size_t>(GetParam()); i < files.size(); i += kShards) {
    const std::string name = fs::relative(files[i], root).generic_string();
    fs::remove_all(dir);
    const DirectRun r = RunDirect({"compose", files[i].string(), dir.string(), "--size", "16x16"});
    EXPECT_LT(r.maxRssKb, 1L << 20) << name;
    std::size_t written = 0;
    if (fs::exists(dir))
      for (const auto& e : fs::directory_iterator(dir)) {
        ++written;
        EXPECT_EQ(fs::file_size(e.path()), 67u + 16 * 16 * 4) << name << " " << e.path().filename();
      }
    if (r.code == 0) {
      // As many frames as the decoder reads.
      const auto bytes = test::ReadFileBytes(files[i].string());
      TBytesStream s(bytes);
      TAnimatedGif g(s);
      EXPECT_EQ(written, static_cast<std::size_t>(g.FrameCount())) << name;
      EXPECT_EQ(r.err, "") << name;
    } else {
      EXPECT_EQ(r.code, 1) << name << " " << r.err;
      EXPECT_FALSE(r.err.empty()) << name;
      EXPECT_EQ(written, 0u) << name;
    }
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Shards, KsvgifRobustness, ::testing::Range(0, kShardsRun));

// The files that made the tool write gigabytes: refused at once, at the
// natural size too, with the budget named, and nothing written.
TEST(Ksvgif, InputsPastThePixelBudgetAreRefusedBeforeAnythingIsWritten) {
  const std::string root = KSV_TESTDATA_DIR "/gif/robustness/";
  for (const char* name : {"afl/id_000672,sync_gif_fuzz03,src_000665.gif",  // 106 Mpx screen, 36 frames
                           "decoder-regressions/issue-101-infinite-empty-loop.gif"}) {  // 440 Mpx screen, 40 bytes
    const fs::path dir = TempDir("refused");
    const DirectRun r = RunDirect({"compose", root + name, dir.string()});
    EXPECT_EQ(r.code, 1) << name;
    EXPECT_NE(r.err.find("Image too big: " + root + name + " needs more than the pixel budget of 67108864 pixels"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir)) << name;
    EXPECT_LT(r.maxRssKb, 64L << 10) << name << ": refused before the screen is allocated";
  }
}

}  // namespace
}  // namespace ksv
