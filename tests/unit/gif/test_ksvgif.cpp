// The preview tool, run as a program: its JSON and its PAM files agree with
// the decoder and the player, and its errors are messages with exit code 1.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "base/stream.h"
#include "gif_builder.h"
#include "gif_test_access.h"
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

TEST(Ksvgif, ComposeWritesEachScreenOfTheFirstCycle) {
  const fs::path gif = WriteSample();
  for (const std::string size : {"", "9x3"}) {
    const fs::path dir = TempDir("compose" + size);
    const Result r = RunTool("compose " + gif.string() + " " + dir.string() + (size.empty() ? "" : " --size " + size));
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
      std::snprintf(name, sizeof name, "frame_%03d.pam", i);
      ASSERT_TRUE(ReadPam(dir / name, w, h, rgba)) << name;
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
    EXPECT_FALSE(fs::exists(dir / "frame_003.pam"));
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

}  // namespace
}  // namespace ksv
