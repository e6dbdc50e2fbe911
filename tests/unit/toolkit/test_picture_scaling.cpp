// A picture scaled on its decoding's thread (TPictureData::ScaleWhenDecoded):
// the copy is the resampler's own at the size the image draws it, kept as
// the picture's one scaled copy, none is made when the picture already has
// that size, and a broken picture fails
// once, with no copy. Run with real threads, the headless backend's, none,
// and threads that work only when joined (the decoding then always takes
// the fit and scales on its own thread; a second fit comes too late for
// that and takes a job of its own).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "base/errors.h"
#include "toolkit/controls.h"
#include "job_platform.h"

namespace ksv {
namespace {

std::vector<std::uint8_t> ReadFile(const char* Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PictureScalingTest : public ::testing::TestWithParam<Threads> {
 protected:
  void SetUp() override {
    P.Mode = GetParam();
    platform::SetCurrent(&P);
    Png = ReadFile(KSV_TESTDATA_DIR "/png/rgba8_many_idat.png");  // 40 x 30
    ASSERT_FALSE(Png.empty());
  }
  void TearDown() override { platform::SetCurrent(nullptr); }

  JobPlatform P;
  std::vector<std::uint8_t> Png;
};

TEST_P(PictureScalingTest, TheCopyIsTheResamplersAtTheDrawnSize) {
  struct Case {
    const char* Name;
    TPictureData::TFit Fit;
    std::int32_t Width, Height;  // the copy's size
  };
  const Case cases[] = {
      {"stretched", {17, 23, true, false, false}, 17, 23},
      {"proportional, wider room", {100, 30, true, true, true}, 40, 30},  // its own size: no copy
      {"proportional, taller room", {20, 50, true, true, false}, 20, 15},
      {"not stretched", {10, 10, false, false, false}, 40, 30},  // drawn at its own size
      {"empty room", {0, 12, true, false, false}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPictureData picture;
    picture.BeginLoad(Png);
    ASSERT_TRUE(picture.Decoding());
    picture.ScaleWhenDecoded(c.Fit);
    picture.Settle();
    EXPECT_FALSE(picture.Decoding());
    const TMemBitmap* source = picture.Bitmap();
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->Width(), 40);
    const TMemBitmap* copy = picture.Scaled();
    const bool scaled = c.Width > 0 && (c.Width != 40 || c.Height != 30);
    ASSERT_EQ(copy != nullptr, scaled);
    if (!scaled) continue;
    EXPECT_EQ(copy->Width(), c.Width);
    EXPECT_EQ(copy->Height(), c.Height);
    const std::unique_ptr<TMemBitmap> expected(source->Resample(c.Width, c.Height));
    EXPECT_TRUE(std::equal(copy->Data(), copy->Data() + std::size_t(c.Width) * std::size_t(c.Height),
                           expected->Data()))
        << "not the resampler's pixels";
    EXPECT_EQ(picture.ScaledTo(c.Width, c.Height), copy) << "scaled again at the same size";
  }
}

TEST_P(PictureScalingTest, ABrokenPictureFailsOnceAndHasNoCopy) {
  std::vector<std::uint8_t> broken(Png.begin(), Png.begin() + 60);  // cut inside its first IDAT
  TPictureData picture;
  picture.BeginLoad(broken);
  picture.ScaleWhenDecoded({17, 23, true, false, false});
  try {
    picture.Settle();
    ADD_FAILURE() << "no error";
  } catch (const EFPImageException& e) {
    EXPECT_EQ(e.Message(), "Invalid PNG picture");
  }
  EXPECT_NO_THROW(picture.Settle()) << "raised the first time only";
  EXPECT_TRUE(picture.Empty());
  EXPECT_EQ(picture.Scaled(), nullptr);
}

TEST_P(PictureScalingTest, ClearedOrLoadedAgainTheOldCopyIsGone) {
  TPictureData picture;
  picture.BeginLoad(Png);
  picture.ScaleWhenDecoded({17, 23, true, false, false});
  picture.Clear();  // while the work may still be under way
  EXPECT_FALSE(picture.Decoding());
  EXPECT_TRUE(picture.Empty());
  EXPECT_EQ(picture.Scaled(), nullptr);

  // A copy settled but not taken goes with its picture.
  picture.BeginLoad(Png);
  picture.ScaleWhenDecoded({17, 23, true, false, false});
  picture.Settle();
  picture.Clear();
  EXPECT_EQ(picture.Scaled(), nullptr);

  picture.BeginLoad(Png);
  picture.ScaleWhenDecoded({17, 23, true, false, false});
  picture.Settle();
  picture.BeginLoad(Png);  // a new picture, not scaled
  picture.Settle();
  EXPECT_EQ(picture.Width(), 40);
  EXPECT_EQ(picture.Scaled(), nullptr);
}

TEST_P(PictureScalingTest, TheLastFitGivesTheCopy) {
  TPictureData picture;
  picture.BeginLoad(Png);
  picture.ScaleWhenDecoded({17, 23, true, false, false});
  picture.ScaleWhenDecoded({20, 50, true, true, false});
  picture.Settle();
  const TMemBitmap* copy = picture.Scaled();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Width(), 20);
  EXPECT_EQ(copy->Height(), 15);
  const std::unique_ptr<TMemBitmap> expected(picture.Bitmap()->Resample(20, 15));
  EXPECT_TRUE(std::equal(copy->Data(), copy->Data() + 20 * 15, expected->Data()));
}

INSTANTIATE_TEST_SUITE_P(Threads, PictureScalingTest,
                         ::testing::Values(Threads::Real, Threads::AtOnce, Threads::None, Threads::OnJoin),
                         [](const ::testing::TestParamInfo<Threads>& Info) { return ThreadsName(Info.param); });

}  // namespace
}  // namespace ksv
