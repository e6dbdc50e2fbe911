// The image framework's GIF reader.
#include <gtest/gtest.h>

#include <cstring>

#include "base/errors.h"
#include "base/fpimage.h"
#include "base/stream.h"
#include "gif_builder.h"
#include "gif_test_support.h"
#include "graphics/animated_gif.h"
#include "graphics/gif_reader.h"
#include "graphics/membitmap.h"

namespace ksv {
namespace {

using test::Bytes;
using test::GifBuilder;

// Reaches the reader's protected operations.
struct Reader : TFPReaderGIF {
  using TFPReaderGIF::InternalCheck;
  using TFPReaderGIF::InternalRead;
};

// The leading 'x' lies before the read position and must not count. From position 1, exactly "GIF"
// is enough, while "GI" or nothing at all gives false rather than an error.
TEST(GifReader, CheckAnswersByTheFirstThreeBytesAndKeepsThePosition) {
  struct Case {
    Bytes bytes;
    bool want;
  } cases[] = {{{'x', 'G', 'I', 'F', '8', '9', 'a'}, true},
               {{'x', 'G', 'I', 'F'}, true},
               {{'x', 'G', 'I', 'X', '8', '9', 'a'}, false},
               {{'x', 'G', 'I'}, false},
               {{'x'}, false}};
  for (const Case& c : cases) {
    TMemoryStream s;
    s.WriteBuffer(c.bytes.data(), c.bytes.size());
    // Writing left the position at the end. A check that looked from the stream's start instead
    // would see "xGI" and fail the first two cases.
    s.SetPosition(1);
    Reader r;
    EXPECT_EQ(r.InternalCheck(s), c.want) << c.bytes.size();
    // This also holds for the refused and too short inputs.
    EXPECT_EQ(s.Position(), 1);
  }
}

TEST(GifReader, SplashIntoAMemoryBitmapAndIntoAnotherImage) {
  const Bytes bytes = test::ReadFileBytes(KSV_SOURCE_DIR "/resources/splash.gif");
  ASSERT_FALSE(bytes.empty());
  test::ManualClock clock;
  TBytesStream s1(bytes);
  TAnimatedGif gif(s1);
  clock.Drive(gif);
  gif.ComposeNextFrame();
  const TMemBitmap& first = *gif.ComposedScreen();

  // Starts at 1 x 1, so the size checks below prove that the reader resizes its target. They also
  // stop the test before memcmp could run past a smaller buffer.
  TMemBitmap mem(1, 1);
  TBytesStream s2(bytes);
  Reader().InternalRead(s2, mem);
  ASSERT_EQ(mem.Width(), 550);
  ASSERT_EQ(mem.Height(), 550);
  EXPECT_EQ(std::memcmp(mem.Data(), first.Data(), 550 * 550 * 4), 0);

  TFPMemoryImage other(0, 0);
  TBytesStream s3(bytes);
  Reader().InternalRead(s3, other);
  ASSERT_EQ(other.Width(), 550);
  // Samples 79 rows of 184 pixels, enough to catch a shifted or swapped row or channel.
  for (int y = 0; y < 550; y += 7)
    for (int x = 0; x < 550; x += 3) {
      const TMemPixel p = first.GetMemPixel(x, y);
      // Times 257 widens 8 bits to 16 by repeating the byte: 255 becomes 65535 and 0x80 becomes
      // 0x8080.
      ASSERT_EQ(other.Colors(x, y), (TFPColor{static_cast<std::uint16_t>(p.red * 257), static_cast<std::uint16_t>(p.green * 257),
                                              static_cast<std::uint16_t>(p.blue * 257),
                                              static_cast<std::uint16_t>(p.alpha * 257)}));
    }
}

TEST(GifReader, AStreamWithoutFramesGivesTheBackgroundColour) {
  const Bytes bytes = GifBuilder().Screen(3, 2, test::Palette(4), 1).Trailer().Get();
  TBytesStream s(bytes);
  TMemBitmap mem(0, 0);
  Reader().InternalRead(s, mem);
  ASSERT_EQ(mem.Width(), 3);
  // (2, 1) is the far corner of the 3 x 2 screen.
  EXPECT_EQ(mem.GetMemPixel(2, 1), (TMemPixel{7, 254, 1, 255}));
}

TEST(GifReader, ErrorsPassOnToTheCaller) {
  // 14 bytes are more than the 13 of a header and screen descriptor, so the signature is what
  // fails, not the length.
  const Bytes bytes = {'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  TBytesStream s(bytes);
  TMemBitmap mem(2, 2);
  try {
    Reader().InternalRead(s, mem);
    // Reached only when nothing was thrown.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TAnimatedGif: invalid header");
  }
}

}  // namespace
}  // namespace ksv
