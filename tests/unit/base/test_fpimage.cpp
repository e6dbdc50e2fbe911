/*
 * Checks palettes, in-memory images, the choice of an image reader, and the TPicture format
 * registry. Colours can be reached directly or, once a palette is in use, through palette indices,
 * and positions outside the image raise EFPImageException. For loading, small fake readers are
 * registered in the shared handler list and picked by the stream's first byte. Entries registered
 * by these tests are not removed afterwards, so their extensions and tag bytes should stay
 * distinct from those of other tests.
 */
#include <gtest/gtest.h>

#include <array>

#include "base/errors.h"
#include "base/fpimage.h"
#include "base/graphic.h"

namespace ksv {
namespace {

TEST(FPPalette, IndexOfAddsAMissingColour) {
  TFPPalette p;
  const TFPColor red{0xFFFF, 0, 0, 0xFFFF};
  const TFPColor blue{0, 0, 0xFFFF, 0xFFFF};
  EXPECT_EQ(p.Add(red), 0);
  EXPECT_EQ(p.IndexOf(red), 0);
  EXPECT_EQ(p.Count(), 1);
  // The lookup itself changes the palette: blue is missing, so it is appended and its new index
  // returned.
  EXPECT_EQ(p.IndexOf(blue), 1);
  EXPECT_EQ(p.Count(), 2);
  EXPECT_EQ(p.Color(1), blue);
  EXPECT_THROW(p.Color(2), EFPImageException);
  EXPECT_THROW(p.Color(-1), EFPImageException);
  // Unlike reading, writing past the end grows the palette: index 4 makes 5 entries.
  p.SetColor(4, red);
  EXPECT_EQ(p.Count(), 5);
}

TEST(FPCustomImage, ColorsAndPixelsAreBoundsChecked) {
  TFPMemoryImage img(3, 2);
  EXPECT_EQ(img.Width(), 3);
  EXPECT_EQ(img.Height(), 2);
  const TFPColor c{1, 2, 3, 4};
  img.SetColors(2, 1, c);
  EXPECT_EQ(img.Colors(2, 1), c);
  // Each position lies one step beyond a different edge of the 3 x 2 image.
  for (auto [x, y] : std::array<std::pair<int, int>, 4>{{{-1, 0}, {3, 0}, {0, -1}, {0, 2}}}) {
    EXPECT_THROW(img.Colors(x, y), EFPImageException) << x << "," << y;
    EXPECT_THROW(img.SetColors(x, y, c), EFPImageException) << x << "," << y;
    EXPECT_THROW(img.Pixels(x, y), EFPImageException) << x << "," << y;
  }
  try {
    img.Colors(5, 0);
  } catch (const EFPImageException& e) {
    EXPECT_NE(e.Message().find("(5, 0)"), std::string::npos) << e.Message();
  }
}

TEST(FPCustomImage, PaletteIndicesNeedAPalette) {
  TFPMemoryImage img(2, 1);
  EXPECT_THROW(img.SetPixels(0, 0, 0), EFPImageException);
  img.SetUsePalette(true);
  ASSERT_NE(img.Palette(), nullptr);
  const TFPColor green{0, 0xFFFF, 0, 0xFFFF};
  // Green becomes entry 0, so storing index 0 at (1, 0) below gives that pixel the colour green.
  img.Palette()->Add(green);
  img.SetPixels(1, 0, 0);
  EXPECT_EQ(img.Colors(1, 0), green);
  EXPECT_EQ(img.Pixels(1, 0), 0);
  EXPECT_EQ(img.Pixels(0, 0), 1);  // the unset colour is added on lookup
  img.SetUsePalette(false);
  EXPECT_FALSE(img.UsePalette());
}

// A reader accepting streams that start with a given byte and storing it
// as the image's width.
class TByteReader : public TFPCustomImageReader {
 public:
  explicit TByteReader(std::uint8_t Tag) : FTag(Tag) {}

 protected:
  // Expects the stream at the tag byte: b[0] is the tag again and b[1] the width. Starting one
  // byte later would leave too little to read.
  void InternalRead(TStream& Stream, TFPCustomImage& Img) override {
    std::uint8_t b[2];
    Stream.ReadBuffer(b, 2);
    Img.SetSize(b[1], 1);
  }
  // Uses Read rather than ReadBuffer, so an empty stream is simply not accepted instead of
  // raising. It consumes the tag byte.
  bool InternalCheck(TStream& Stream) override {
    std::uint8_t b = 0;
    return Stream.Read(&b, 1) == 1 && b == FTag;
  }

 private:
  std::uint8_t FTag;
};

TEST(ImageHandlers, FindReadersAndLoadByContents) {
  // The list is split at semicolons; a leading dot and letter case do not matter in a lookup.
  ImageHandlers().RegisterImageReader("Test A", "tsa;.TSB", [] { return std::make_unique<TByteReader>(0xA1); });
  ImageHandlers().RegisterImageReader("Test B", "tsc", [] { return std::make_unique<TByteReader>(0xB2); });
  ASSERT_NE(ImageHandlers().ByExtension("TSB"), nullptr);
  EXPECT_EQ(ImageHandlers().ByExtension(".tsb")->TypeName, "Test A");
  EXPECT_EQ(ImageHandlers().ByExtension("tsc")->TypeName, "Test B");
  // A mere prefix of a registered extension must not match.
  EXPECT_EQ(ImageHandlers().ByExtension("ts"), nullptr);
  EXPECT_EQ(ImageHandlers().ByTypeName("test b")->Extensions, "tsc");

  const std::array<std::uint8_t, 2> b{0xB2, 7};
  TBytesStream s(b);
  TFPMemoryImage img(0, 0);
  img.LoadFromStream(s);  // the check moved the position; the read starts over
  EXPECT_EQ(img.Width(), 7);

  const std::array<std::uint8_t, 2> unknown{0x00, 7};
  TBytesStream u(unknown);
  EXPECT_THROW(img.LoadFromStream(u), EFPImageException);
}

class TDummyGraphic : public TGraphic {
 public:
  void Draw(TCanvas&, const TRect&) override {}
  bool GetEmpty() const override { return true; }
  int GetHeight() const override { return 0; }
  int GetWidth() const override { return 0; }
  void SetHeight(int) override {}
  void SetWidth(int) override {}
  void LoadFromStream(TStream&) override {}
  void SaveToStream(TStream&) override {}
};

TEST(Picture, RegistryFindsFormatsCaseInsensitively) {
  TPicture::RegisterFileFormat("xyz", "First", [] { return std::make_unique<TDummyGraphic>(); });
  ASSERT_NE(TPicture::FindFormat("XYZ"), nullptr);
  EXPECT_EQ(TPicture::FindFormat(".xyz")->Description, "First");
  // The same extension in other case: the later registration is the one found.
  TPicture::RegisterFileFormat("XYZ", "Second", [] { return std::make_unique<TDummyGraphic>(); });
  EXPECT_EQ(TPicture::FindFormat("xyz")->Description, "Second");
  EXPECT_NE(TPicture::FindFormat("xyz")->Create(), nullptr);
  EXPECT_EQ(TPicture::FindFormat("abc"), nullptr);
}

}  // namespace
}  // namespace ksv
