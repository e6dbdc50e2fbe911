// The checks a launcher build runs on the vendor's splash pictures: what is
// refused, what is only warned about, and how ksvgif reports it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "../../tools/ksvgif/picture_check.h"

namespace {

using namespace ksv;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// An unreadable path raises nothing and gives an empty vector, so the checks see it as an empty
// file.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& P) {
  std::ifstream f(P, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// GIF stores 16-bit numbers low byte first: 300 (0x012C) becomes 2C 01. V must lie in 0 to 65535,
// since the casts drop higher bits.
void Word(std::vector<std::uint8_t>& B, int V) {
  B.push_back(static_cast<std::uint8_t>(V & 0xFF));
  B.push_back(static_cast<std::uint8_t>(V >> 8));
}

// A GIF of the given screen with one 1x1 frame per delay (hundredths of a
// second; a negative delay leaves out the graphic control extension).
std::vector<std::uint8_t> Gif(int W, int H, const std::vector<int>& Delays) {
  // The truncation tests count on these sizes: 19 bytes up to the end of the colour table, 23 per
  // frame with a control extension or 15 without, and 1 trailer byte.
  std::vector<std::uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
  Word(b, W);
  Word(b, H);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // 2-colour global table
  for (int d : Delays) {
    // Zero still writes the extension, so a stored delay of 0 and a missing one stay separate
    // cases.
    if (d >= 0) {
      b.insert(b.end(), {0x21, 0xF9, 4, 0x08});
      Word(b, d);
      b.insert(b.end(), {0, 0});
    }
    b.insert(b.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0});
    // The first 2 is the LZW code size, the second the block length, and the last 0 ends the data.
    // Codes start 3 bits wide, packed from the low bit up: 0x44 0x01 holds 4 (clear), 0 (the
    // pixel) and 5 (end).
    b.insert(b.end(), {2, 2, 0x44, 0x01, 0});  // one pixel of colour 0
  }
  b.push_back(0x3B);
  return b;
}

std::vector<std::uint8_t> Png(int W, int H) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(W) * static_cast<std::size_t>(H) * 3, 90);
  int size = 0;
  unsigned char* data = stbi_write_png_to_mem(pixels.data(), W * 3, W, H, 3, &size);
  std::vector<std::uint8_t> out(data, data + size);
  // The encoder allocates the buffer and leaves it to the caller, so it is released with the
  // library's own macro, after the copy.
  STBIW_FREE(data);
  return out;
}

TEST(PictureCheck, SplashGifAsShippedPasses) {
  const TPictureReport r = CheckSplashGif(ReadBytes(KSV_SOURCE_DIR "/resources/splash.gif"), 64u << 20);
  EXPECT_THAT(r.Errors, IsEmpty());
  EXPECT_THAT(r.Warnings, IsEmpty());
}

TEST(PictureCheck, BackgroundAsShippedPasses) {
  const TPictureReport r = CheckBackground(ReadBytes(KSV_SOURCE_DIR "/resources/background.png"));
  EXPECT_THAT(r.Errors, IsEmpty());
  EXPECT_THAT(r.Warnings, IsEmpty());
}

// An empty Errors list means that no error is expected; otherwise exactly one is, and it must
// contain all the listed substrings. Warnings instead pair up one to one by index.
struct TGifCase {
  const char* Name;
  std::vector<std::uint8_t> Bytes;
  std::uint64_t Budget;
  std::vector<std::string> Errors;    // substrings, in order
  std::vector<std::string> Warnings;  // substrings, in order
};

TEST(PictureCheck, SplashGifTable) {
  std::vector<std::uint8_t> truncated = Gif(200, 200, {5});
  // Nine bytes hold the 6-byte signature, the width and only the low byte of the height.
  truncated.resize(9);
  // Some rows sit right at a limit: 300x300 is 90000 pixels against a budget of 89999, and a width
  // of 127 draws a warning where 128 does not. In the zero-delay row the 50 ms equal the 5
  // hundredths stored for frame 0.
  const std::vector<TGifCase> cases = {
      {"fine", Gif(200, 200, {5, 7}), 64u << 20, {}, {}},
      {"not a GIF", {'P', 'K', 3, 4, 0, 0}, 64u << 20, {"invalid header"}, {}},
      {"cut in the header", truncated, 64u << 20, {"TAnimatedGif"}, {}},
      {"over the budget", Gif(300, 300, {5}), 300 * 300 - 1, {"Image too big", "pixel budget of 89999"}, {}},
      {"no frame", Gif(200, 200, {}), 64u << 20, {"no frame"}, {}},
      {"empty screen", Gif(0, 0, {5}), 64u << 20, {"0x0"}, {}},
      {"zero delay", Gif(200, 200, {5, 0}), 64u << 20, {}, {"frame 1 gives no delay; the player shows it for 50 ms"}},
      {"no control extension", Gif(200, 200, {-1}), 64u << 20, {}, {"frame 0 gives no delay; the player shows it for 100 ms"}},
      {"narrow screen", Gif(127, 300, {5}), 64u << 20, {}, {"127x300 pixels is less than half"}},
      {"half the rectangle", Gif(128, 128, {5}), 64u << 20, {}, {}},
  };
  for (const TGifCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TPictureReport r = CheckSplashGif(c.Bytes, c.Budget);
    // Checking the counts with ASSERT keeps the indexing below in range; a failure here also ends
    // the test, so later rows do not run.
    ASSERT_EQ(r.Errors.size(), c.Errors.empty() ? 0u : 1u);
    for (const std::string& e : c.Errors) EXPECT_THAT(r.Errors[0], HasSubstr(e));
    ASSERT_EQ(r.Warnings.size(), c.Warnings.size());
    for (std::size_t i = 0; i < c.Warnings.size(); ++i) EXPECT_THAT(r.Warnings[i], HasSubstr(c.Warnings[i]));
  }
}

TEST(PictureCheck, StoredDelaysFollowTheBlocks) {
  EXPECT_THAT(StoredGifDelays(Gif(10, 10, {3, -1, 0, 65535})), ElementsAre(3, -1, 0, 65535));
  // Cut inside the second frame's data: the first frame is still reported.
  std::vector<std::uint8_t> cut = Gif(10, 10, {3, 4});
  // Of 19 + 23 + 23 + 1 = 66 bytes 62 remain, ending just after the block length in the second
  // frame's data.
  cut.resize(cut.size() - 4);
  EXPECT_THAT(StoredGifDelays(cut), ElementsAre(3, 4));
  // The 50 bytes left end right after the second control extension. Its delay of 4 is not
  // reported, as no image descriptor follows it.
  cut.resize(cut.size() - 12);
  EXPECT_THAT(StoredGifDelays(cut), ElementsAre(3));
  EXPECT_THAT(StoredGifDelays({}), IsEmpty());
}

TEST(PictureCheck, BackgroundTable) {
  const std::vector<std::uint8_t> good = Png(160, 100);
  std::vector<std::uint8_t> cut = good;
  cut.resize(cut.size() / 2);
  std::vector<std::uint8_t> huge = Png(1, 1);
  huge[16] = 0x00, huge[17] = 0x01, huge[18] = 0x00, huge[19] = 0x00;  // 65536 wide
  struct TCase {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    const char* Error;
    const char* Warning;
  };
  const std::vector<TCase> cases = {
      {"16:10", good, nullptr, nullptr},
      {"16:10 within a per cent", Png(161, 100), nullptr, nullptr},
      {"4:3", Png(160, 120), nullptr, "left and right"},
      {"wide", Png(300, 100), nullptr, "above and below"},
      {"widest usable", Png(320, 100), nullptr, "above and below"},
      {"too wide", Png(321, 100), "aspect ratio 3.21", nullptr},
      {"tallest usable", Png(80, 100), nullptr, "left and right"},
      {"too tall", Png(79, 100), "cover less than half", nullptr},
      {"a line", Png(1680, 1), "1680x1", nullptr},
      {"cut short", cut, "damaged or incomplete", nullptr},
      // The form reads a GIF background as well, as its first frame.
      {"a GIF", Gif(16, 10, {5}), nullptr, nullptr},
      {"a GIF cut short", std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a', 1}, "the GIF data cannot be decoded",
       nullptr},
      {"not a picture", {'B', 'M', 0, 0}, "not a picture the launcher reads (GIF, PNG)", nullptr},
      {"empty file", {}, "not a picture the launcher reads", nullptr},
      {"beyond the decoder's limits", huge, "Image too big: 65536x1", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TPictureReport r = CheckBackground(c.Bytes);
    if (c.Error) {
      ASSERT_EQ(r.Errors.size(), 1u);
      EXPECT_THAT(r.Errors[0], HasSubstr(c.Error));
    } else {
      EXPECT_THAT(r.Errors, IsEmpty());
    }
    if (c.Warning) {
      ASSERT_EQ(r.Warnings.size(), 1u);
      EXPECT_THAT(r.Warnings[0], HasSubstr(c.Warning));
    } else {
      EXPECT_THAT(r.Warnings, IsEmpty());
    }
  }
}

#ifdef KSVGIF_EXE
}  // namespace
#include <sys/wait.h>
namespace {

// The tool as the build runs it: exit code, and every finding on stderr
// naming the file.
struct TRun {
  int Code;
  std::string Err;
};

TRun RunTool(const std::string& Args) {
  const std::filesystem::path err = std::filesystem::temp_directory_path() / "ksv_picture_check_stderr.txt";
  // Args reaches the shell unchanged, so callers must quote their paths; one test file has a blank
  // in its name.
  const std::string cmd = std::string("\"") + KSVGIF_EXE + "\" " + Args + " 2>\"" + err.string() + "\"";
  const int status = std::system(cmd.c_str());
  const std::vector<std::uint8_t> text = ReadBytes(err);
  std::filesystem::remove(err);
  // On POSIX std::system gives a wait status, from which the exit code has to be extracted.
  return {WEXITSTATUS(status), std::string(text.begin(), text.end())};
}

TEST(PictureCheck, ToolNamesTheFileAndFails) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "ksv_picture_check";
  std::filesystem::create_directories(dir);
  auto write = [&](const char* Name, const std::vector<std::uint8_t>& B) {
    const std::filesystem::path p = dir / Name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(B.data()), static_cast<std::streamsize>(B.size()));
    return p.string();
  };
  const std::string broken = write("broken.gif", {'G', 'I', 'F', '8', '9', 'a', 1});
  const std::string slow = write("no delay.gif", Gif(200, 200, {0}));
  const std::string line = write("line.png", Png(500, 2));
  const std::string square = write("square.png", Png(100, 100));

  TRun r = RunTool("check \"" + broken + "\"");
  EXPECT_EQ(r.Code, 1);
  EXPECT_THAT(r.Err, AllOf(HasSubstr(broken + ": error: TAnimatedGif"), ::testing::Not(HasSubstr("usage"))));
  r = RunTool("check \"" + slow + "\"");
  EXPECT_EQ(r.Code, 0);
  EXPECT_THAT(r.Err, HasSubstr(slow + ": warning: frame 0 gives no delay"));
  r = RunTool("check-background \"" + line + "\"");
  EXPECT_EQ(r.Code, 1);
  EXPECT_THAT(r.Err, HasSubstr(line + ": error: its size of 500x2 pixels"));
  for (const char* command : {"check-background", "check-png"}) {
    r = RunTool(std::string(command) + " \"" + square + "\"");
    EXPECT_EQ(r.Code, 0) << command;
    EXPECT_THAT(r.Err, HasSubstr(square + ": warning: its size of 100x100")) << command;
  }
  r = RunTool("check-png \"" + (dir / "absent.png").string() + "\"");
  EXPECT_EQ(r.Code, 1);
  EXPECT_THAT(r.Err, HasSubstr("absent.png: error: cannot read the file"));
  r = RunTool("check-png \"" + square + "\" --max-pixels 5");
  EXPECT_EQ(r.Code, 1);
  EXPECT_THAT(r.Err, HasSubstr("does not apply to check-png"));
  std::filesystem::remove_all(dir);
}
#endif

}  // namespace
