// A picture scaled on its decoding's thread (TPictureData::ScaleWhenDecoded):
// the copy is the resampler's own at the size the image draws it, kept as
// the picture's one scaled copy, none is made when the picture already has
// that size, and a broken picture fails
// once, with no copy. Run with real threads, the headless backend's, none,
// and threads that work only when joined (the decoding then always takes
// the fit and scales on its own thread; a second fit comes too late for
// that and takes a job of its own).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "base/errors.h"
#include "base/graphic.h"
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
      {"stretched larger", {81, 61, true, false, false}, 81, 61},
      {"one side larger", {80, 20, true, false, false}, 80, 20},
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

// A format made row by row, for the test alone: "TSR1", the width and the
// height as bytes, then the pixels (blue, green, red, alpha). Its rows wait
// at row HoldAt until the test lets them go on; the whole decodings are
// counted.
struct TRowFormat {
  static inline std::atomic<int> Wholes{0};
  static inline std::int32_t HoldAt = -1;
  static inline std::mutex Lock;
  static inline std::condition_variable Changed;
  static inline bool Reached = false, Released = false;

  static bool Sniff(std::span<const std::uint8_t> Data) {
    return Data.size() >= 6 && std::memcmp(Data.data(), "TSR1", 4) == 0;
  }
  static TMemBitmap* Decode(std::span<const std::uint8_t> Data) {
    ++Wholes;
    TMemBitmapRef b(new TMemBitmap(Data[4], Data[5]));
    std::memcpy(b->Data(), Data.data() + 6, std::size_t(b->PixelCount()) * 4);
    return b.release();
  }
  static bool DecodeRows(std::span<const std::uint8_t> Data, TPictureRows& Rows) {
    const std::int32_t w = Data[4], h = Data[5];
    if (!Rows.Begin(w, h)) return false;
    for (std::int32_t y = 0; y < h; ++y) {
      if (y == HoldAt) {
        std::unique_lock<std::mutex> guard(Lock);
        Reached = true;
        Changed.notify_all();
        Changed.wait(guard, [] { return Released; });
      }
      std::memcpy(Rows.Row(y), Data.data() + 6 + std::size_t(y) * std::size_t(w) * 4, std::size_t(w) * 4);
      Rows.Done(y);
    }
    return true;
  }
};

std::vector<std::uint8_t> RowFormatPicture(std::uint8_t Width, std::uint8_t Height) {
  std::vector<std::uint8_t> data{'T', 'S', 'R', '1', Width, Height};
  std::uint32_t seed = 7;
  for (int i = 0; i < Width * Height; ++i) {
    seed = seed * 1664525u + 1013904223u;
    data.insert(data.end(), {std::uint8_t(seed >> 8), std::uint8_t(seed >> 16), std::uint8_t(seed >> 24),
                             std::uint8_t(i % 3 == 0 ? 255 : seed >> 4)});
  }
  return data;
}

// A fit left while the rows come: the rows in by then and the rest all go
// into the reduction, which is the resampler's copy of the whole picture;
// the whole picture is made only when it is asked for. A fit that does not
// shrink it keeps the whole, scaled after.
TEST(PictureRows, AFitLeftWhileTheRowsComeTakesTheRestStraightToTheCopy) {
  JobPlatform p;
  p.Mode = Threads::Real;
  platform::SetCurrent(&p);
  TPicture::RegisterFileFormat("tsr", "Row test pictures", nullptr,
                               {TRowFormat::Sniff, TRowFormat::Decode, TRowFormat::DecodeRows});
  const std::vector<std::uint8_t> data = RowFormatPicture(90, 70);
  const TMemBitmapRef whole(TRowFormat::Decode(data));
  struct Case {
    TPictureData::TFit Fit;
    std::int32_t Width, Height;
    bool Straight;  // no whole picture made for the copy
  } cases[] = {{{45, 31, true, false, false}, 45, 31, true}, {{200, 70, true, true, false}, 90, 70, false},
               {{120, 80, true, false, false}, 120, 80, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height);
    TRowFormat::Wholes = 0;
    TRowFormat::HoldAt = 33;
    TRowFormat::Reached = TRowFormat::Released = false;
    TPictureData picture;
    picture.BeginLoad(data);
    {
      std::unique_lock<std::mutex> guard(TRowFormat::Lock);
      TRowFormat::Changed.wait(guard, [] { return TRowFormat::Reached; });
    }
    picture.ScaleWhenDecoded(c.Fit);
    {
      const std::lock_guard<std::mutex> guard(TRowFormat::Lock);
      TRowFormat::Released = true;
    }
    TRowFormat::Changed.notify_all();
    picture.Settle();
    EXPECT_EQ(picture.Width(), 90);
    EXPECT_EQ(picture.Height(), 70);
    EXPECT_FALSE(picture.Empty());
    EXPECT_EQ(TRowFormat::Wholes, 0) << "decoded whole";
    const TMemBitmap* copy = picture.ScaledTo(c.Width, c.Height);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(TRowFormat::Wholes, 0) << "decoded whole for the copy it has";
    EXPECT_EQ(picture.Scaled() != nullptr, c.Width != 90 || c.Height != 70);
    const TMemBitmapRef expected(whole->Resample(c.Width, c.Height));
    EXPECT_TRUE(std::equal(copy->Data(), copy->Data() + std::size_t(c.Width) * std::size_t(c.Height),
                           expected->Data()))
        << "not the resampler's pixels";
    ASSERT_NE(picture.Bitmap(), nullptr);
    EXPECT_EQ(TRowFormat::Wholes, c.Straight ? 1 : 0) << "the whole picture when asked for";
    EXPECT_TRUE(std::equal(whole->Data(), whole->Data() + whole->PixelCount(), picture.Bitmap()->Data()));
  }
  TRowFormat::HoldAt = -1;
  platform::SetCurrent(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Threads, PictureScalingTest,
                         ::testing::Values(Threads::Real, Threads::AtOnce, Threads::None, Threads::OnJoin),
                         [](const ::testing::TestParamInfo<Threads>& Info) { return ThreadsName(Info.param); });

}  // namespace
}  // namespace ksv
