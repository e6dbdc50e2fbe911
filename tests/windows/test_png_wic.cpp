// The launcher's PNG decoder gives exactly the pixels the system's decoder
// (WIC, converted to straight 32-bit BGRA) gives, for the splash background
// and for every colour type, bit depth, transparency and interlacing of the
// test pictures. Also prints both decoders' time for the background.
#include <windows.h>

#include <wincodec.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "toolkit/png/png_decode.h"
#include "win_test_util.h"

using namespace ksv::wintest;

namespace {

// The iterator pair copies every byte, zero bytes included, so the picture's binary data comes
// through at its full length.
std::vector<std::uint8_t> ReadBytes(const std::string& Path) {
  const std::string text = ReadFileText(Widen(Path));
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The pointer is taken by reference and set to null, so a second call does nothing and an
// interface that was never obtained is skipped.
template <typename T>
void Release(T*& P) {
  if (P != nullptr) P->Release();
  P = nullptr;
}

// One factory serves the whole suite: COM is started on the test thread before the factory is
// created, since CoCreateInstance needs it.
class WicPng : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IWICImagingFactory, reinterpret_cast<void**>(&Factory))));
  }
  static void TearDownTestSuite() {
    // The factory goes before CoUninitialize, because no COM interface may be used once COM is
    // shut down.
    Release(Factory);
    CoUninitialize();
  }

  // The system's decoding, converted to straight BGRA as the launcher used to.
  static bool Wic(const std::vector<std::uint8_t>& Data, ksv::TSurface& Out) {
    // All four start as null so that the releases at the end are right whichever step of the chain
    // failed.
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICBitmapSource* converted = nullptr;
    bool ok = false;
    UINT w = 0, h = 0;
    // The chain stops at the first step that fails. The stream reads straight from Data's memory
    // without a copy, so Data must outlive it; everything is released before the return.
    if (SUCCEEDED(Factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromMemory(const_cast<BYTE*>(Data.data()), static_cast<DWORD>(Data.size()))) &&
        SUCCEEDED(Factory->CreateDecoderFromStream(stream, &GUID_ContainerFormatPng, WICDecodeMetadataCacheOnDemand,
                                                   &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) &&
        SUCCEEDED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame, &converted)) &&
        SUCCEEDED(converted->GetSize(&w, &h))) {
      Out.SetSize(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
      // A row is w * 4 bytes, with no padding: a 3 x 1 picture has a stride of 12 and a buffer of
      // 12. BGRA bytes read as a little-endian number give 0xAARRGGBB.
      ok = SUCCEEDED(converted->CopyPixels(nullptr, w * 4, w * h * 4, reinterpret_cast<BYTE*>(Out.Pixels.data())));
    }
    Release(converted);
    Release(frame);
    Release(decoder);
    Release(stream);
    return ok;
  }

  // An empty result means equal. Sizes are compared first because the loop indexes B by A's
  // length. With a width of 10, index 23 is reported as pixel 3,2.
  static std::string FirstDifference(const ksv::TSurface& A, const ksv::TSurface& B) {
    if (A.Width != B.Width || A.Height != B.Height) return "sizes differ";
    for (std::size_t i = 0; i < A.Pixels.size(); ++i)
      if (A.Pixels[i] != B.Pixels[i]) {
        char text[96];
        std::snprintf(text, sizeof text, "pixel %zu,%zu: %08X vs %08X", i % static_cast<std::size_t>(A.Width),
                      i / static_cast<std::size_t>(A.Width), A.Pixels[i], B.Pixels[i]);
        return text;
      }
    return "";
  }

  static inline IWICImagingFactory* Factory = nullptr;
};

TEST_F(WicPng, SplashBackgroundIsPixelIdentical) {
  const std::vector<std::uint8_t> data = ReadBytes(KSV_SOURCE_DIR "/resources/background.png");
  ASSERT_FALSE(data.empty());
  ksv::TSurface system, ours;
  ASSERT_TRUE(Wic(data, system));
  ASSERT_TRUE(ksv::DecodePng(data, ours));
  EXPECT_EQ(FirstDifference(ours, system), "");

  // Information only (never asserted): medians of 7 decodes each, interleaved.
  std::vector<double> wic, wuffs;
  for (int i = 0; i < 7; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    Wic(data, system);
    auto t1 = std::chrono::steady_clock::now();
    ksv::DecodePng(data, ours);
    auto t2 = std::chrono::steady_clock::now();
    wic.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    wuffs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  std::sort(wic.begin(), wic.end());
  std::sort(wuffs.begin(), wuffs.end());
  // After sorting, index 3 of the seven has three times on either side of it, so one slow run does
  // not distort the figure.
  std::printf("[ measure ] background.png: WIC %.1f ms, ours %.1f ms (ratio %.2f)\n", wic[3], wuffs[3],
              wuffs[3] / wic[3]);
}

TEST_F(WicPng, EveryTestPictureIsPixelIdentical) {
  WIN32_FIND_DATAW found{};
  const std::string folder = KSV_TESTDATA_DIR "/png/";
  HANDLE search = FindFirstFileW(Widen(folder + "*.png").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  int compared = 0;
  // FindFirstFileW has already filled in the first match, so the body runs before FindNextFileW is
  // asked for another.
  do {
    const std::string name = Narrow(found.cFileName);
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> data = ReadBytes(folder + name);
    ksv::TSurface system, ours;
    ASSERT_TRUE(Wic(data, system));
    ASSERT_TRUE(ksv::DecodePng(data, ours));
    EXPECT_EQ(FirstDifference(ours, system), "");
    ++compared;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // Guards against a nearly empty folder, with which the loop would pass after comparing next to
  // nothing.
  EXPECT_GE(compared, 30) << "the test pictures were not found";
}

}  // namespace
