// A program that links the graphics library but names nothing of the
// animated GIF still finds it registered when it starts.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/fpimage.h"
#include "base/graphic.h"
#include "base/stream.h"

namespace ksv {
namespace {

TEST(GifRegistration, ReaderAndPictureFormatAreThereAtStart) {
  const auto* reader = ImageHandlers().ByExtension("gif");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->TypeName, "Animated GIF");
  EXPECT_EQ(ImageHandlers().ByTypeName("Animated GIF"), reader);
  const auto* format = TPicture::FindFormat("gif");
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->Description, "Animated GIF");
  auto graphic = format->Create();
  ASSERT_NE(graphic, nullptr);
  EXPECT_TRUE(graphic->GetEmpty());
  EXPECT_TRUE(graphic->GetTransparent());
}

TEST(GifRegistration, AFrameworkImageLoadsAGifThroughTheRegistry) {
  // A 2 x 1 GIF: global table black and white, pixels white then black.
  const std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                                         0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x0C, 0x0A, 0, 0x3B};
  TBytesStream s(gif);
  TFPMemoryImage img(0, 0);
  img.LoadFromStream(s);
  ASSERT_EQ(img.Width(), 2);
  EXPECT_EQ(img.Colors(0, 0), (TFPColor{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
  EXPECT_EQ(img.Colors(1, 0), (TFPColor{0, 0, 0, 0xFFFF}));
}

}  // namespace
}  // namespace ksv
