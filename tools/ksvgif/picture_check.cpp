#include "picture_check.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iterator>
#include <span>

#include "base/errors.h"
#include "base/graphic.h"
#include "base/stream.h"
#include "graphics/animated_gif.h"
#include "toolkit/png/png_decode.h"

namespace ksv {

namespace {

// A bounded reader over the GIF's bytes: every read past the end fails.
class TBlockCursor {
 public:
  explicit TBlockCursor(const std::vector<std::uint8_t>& Bytes) : FBytes(Bytes) {}
  bool Skip(std::size_t N) {
    // Compares with the bytes left instead of adding N to FPos, so a huge N cannot wrap around.
    // This relies on FPos never passing the size; a skip that fails moves nothing.
    if (N > FBytes.size() - FPos) return false;
    FPos += N;
    return true;
  }
  // -1 marks the end of the data and differs from every byte value, 0 included.
  int Byte() { return FPos < FBytes.size() ? FBytes[FPos++] : -1; }
  // Skips a run of sub-blocks up to and including the empty one.
  bool SkipSubBlocks() {
    for (;;) {
      // The length byte counts the 1 to 255 data bytes after it.
      const int n = Byte();
      if (n < 0) return false;
      if (n == 0) return true;
      if (!Skip(static_cast<std::size_t>(n))) return false;
    }
  }
  // Does not check the range: test Left() before reading through the pointer.
  const std::uint8_t* At() const { return FBytes.data() + FPos; }
  std::size_t Left() const { return FBytes.size() - FPos; }

 private:
  // Held by reference, so the bytes must outlive the cursor.
  const std::vector<std::uint8_t>& FBytes;
  std::size_t FPos = 0;
};

std::string Size(std::int64_t W, std::int64_t H) { return std::to_string(W) + "x" + std::to_string(H); }

}  // namespace

std::vector<int> StoredGifDelays(const std::vector<std::uint8_t>& Bytes) {
  std::vector<int> delays;
  TBlockCursor cur(Bytes);
  if (!cur.Skip(10)) return delays;  // signature, version, screen size
  const int flags = cur.Byte();
  if (flags < 0 || !cur.Skip(2)) return delays;
  // Bit 7 announces a colour table of 2^(n+1) entries, three bytes each, with n in the low three
  // bits: n = 7 gives 3 << 8 = 768 bytes.
  if ((flags & 0x80) && !cur.Skip(std::size_t{3} << ((flags & 7) + 1))) return delays;
  int pending = -1;  // delay of the last control extension not yet used
  for (;;) {
    const int block = cur.Byte();
    if (block == 0x21) {
      const int label = cur.Byte();
      // Only peeks: At()[0] is the sub-block's length, which SkipSubBlocks must still find unread.
      // The delay is stored low byte first, so 0x0A 0x00 is 10 hundredths, or 100 ms.
      if (label == 0xF9 && cur.Left() >= 5 && cur.At()[0] >= 4) pending = cur.At()[2] | (cur.At()[3] << 8);
      if (label < 0 || !cur.SkipSubBlocks()) return delays;
    } else if (block == 0x2C) {
      // The image's left, top, width and height, two bytes each.
      if (!cur.Skip(8)) return delays;
      const int imageFlags = cur.Byte();
      if (imageFlags < 0) return delays;
      if ((imageFlags & 0x80) && !cur.Skip(std::size_t{3} << ((imageFlags & 7) + 1))) return delays;
      // Recorded before the image data is walked, so an image cut short still has its entry.
      // Clearing pending keeps one control extension from serving two images.
      delays.push_back(pending);
      pending = -1;
      // The single byte before the sub-blocks is the LZW minimum code size.
      if (cur.Byte() < 0 || !cur.SkipSubBlocks()) return delays;
    } else {
      return delays;  // the trailer, the end of the data or a stray byte
    }
  }
}

TPictureReport CheckSplashGif(const std::vector<std::uint8_t>& Bytes, std::uint64_t MaxPixels) {
  TPictureReport report;
  TAnimatedGif gif;
  gif.SetMaxPixels(MaxPixels);
  TBytesStream stream(Bytes);
  try {
    gif.LoadFromStream(stream);
  } catch (const EOutOfMemory& e) {
    report.Errors.push_back(e.Message() + ": it needs more than the player's pixel budget of " +
                            std::to_string(MaxPixels) + " pixels");
    return report;
  } catch (const std::exception& e) {
    report.Errors.push_back(e.what());
    return report;
  }
  if (gif.GetWidth() <= 0 || gif.GetHeight() <= 0) {
    report.Errors.push_back("its screen is " + Size(gif.GetWidth(), gif.GetHeight()) +
                            " pixels: there is nothing to stretch into the animation rectangle");
    return report;
  }
  if (gif.FrameCount() == 0) {
    report.Errors.push_back("it holds no frame: the splash would show no animation");
    return report;
  }
  const std::vector<int> delays = StoredGifDelays(Bytes);
  // The two lists come from separate readers and may differ in length, so the loop ends with the
  // shorter one. A stored 0 and a missing extension (-1) both count as no delay.
  for (std::size_t i = 0; i < delays.size() && i < static_cast<std::size_t>(gif.FrameCount()); ++i) {
    if (delays[i] > 0) continue;
    report.Warnings.push_back("frame " + std::to_string(i) + " gives no delay; the player shows it for " +
                              std::to_string(gif.Frames()[i].DelayMs) + " ms");
  }
  // 256 / 2 = 128: a side of 128 passes and one of 127 warns.
  constexpr int small = kCheckAnimationSize / 2;
  if (gif.GetWidth() < small || gif.GetHeight() < small)
    report.Warnings.push_back("its screen of " + Size(gif.GetWidth(), gif.GetHeight()) +
                              " pixels is less than half of the " + Size(kCheckAnimationSize, kCheckAnimationSize) +
                              " animation rectangle it is stretched into at the design size; it will look blurred");
  return report;
}

namespace {

// Why a PNG the decoder refused cannot be used: its header's size when that
// is beyond the decoder's limits, else damage.
std::string PngRefusal(const std::vector<std::uint8_t>& Bytes) {
  if (Bytes.size() >= 24 && std::equal(Bytes.begin() + 12, Bytes.begin() + 16, "IHDR")) {
    auto word = [&](std::size_t At) {
      return (std::uint64_t{Bytes[At]} << 24) | (std::uint64_t{Bytes[At + 1]} << 16) |
             (std::uint64_t{Bytes[At + 2]} << 8) | Bytes[At + 3];
    };
    const std::uint64_t w = word(16), h = word(20);
    if (w > kPngMaxSide || h > kPngMaxSide || w * h > kPngMaxPixels)
      return "Image too big: " + Size(static_cast<std::int64_t>(w), static_cast<std::int64_t>(h)) +
             " pixels are more than the launcher decodes (at most " + std::to_string(kPngMaxSide) + " a side and " +
             std::to_string(kPngMaxPixels) + " in all)";
  }
  return "the PNG data is damaged or incomplete";
}

std::string Upper(std::string S) {
  for (char& c : S) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return S;
}

// The formats a picture may have, by extension in alphabetical order.
std::string FormatNames() {
  std::vector<std::string> extensions;
  for (const TPicture::FileFormat& f : TPicture::Formats()) {
    if (f.Codec.Decode) extensions.push_back(Upper(f.Extension));
  }
  std::sort(extensions.begin(), extensions.end());
  std::string names;
  for (const std::string& e : extensions) names += (names.empty() ? "" : ", ") + e;
  return names;
}

}  // namespace

TPictureReport CheckBackground(const std::vector<std::uint8_t>& Bytes) {
  TPictureReport report;
  const std::span<const std::uint8_t> data(Bytes.data(), Bytes.size());
  const TPicture::FileFormat* format = TPicture::FindFormatOf(data);
  if (format == nullptr) {
    report.Errors.push_back("it is not a picture the launcher reads (" + FormatNames() + ")");
    return report;
  }
  TMemBitmapRef decoded;
  try {
    decoded.reset(format->Codec.Decode(data));
  } catch (const std::exception& e) {
    const std::string extension = Upper(format->Extension);
    report.Errors.push_back(extension == "PNG" ? PngRefusal(Bytes)
                                               : "the " + extension + " data cannot be decoded: " + e.what());
    return report;
  }
  const std::int32_t width = decoded->Width(), height = decoded->Height();
  if (width <= 0 || height <= 0) {
    report.Errors.push_back("it is " + Size(width, height) + " pixels: there is nothing to show");
    return report;
  }
  // Fit-and-centre into the design window: the drawn share of each side.
  const double aspect = static_cast<double>(width) / height;
  constexpr double design = static_cast<double>(kCheckDesignWidth) / kCheckDesignHeight;
  const std::string size = Size(width, height);
  char ratio[32];
  std::snprintf(ratio, sizeof ratio, "%.2f", aspect);
  if (aspect < design / 2 || aspect > design * 2) {
    report.Errors.push_back("its size of " + size + " pixels (aspect ratio " + ratio +
                            ") would cover less than half of the " + Size(kCheckDesignWidth, kCheckDesignHeight) +
                            " splash; use an aspect ratio from 0.8 to 3.2, best 1.6");
  } else if (std::abs(aspect - design) > design / 100) {
    report.Warnings.push_back("its size of " + size + " pixels is not in the splash's aspect ratio of 1.6 (" +
                              Size(kCheckDesignWidth, kCheckDesignHeight) + "): bands of the form's colour show " +
                              (aspect < design ? "left and right of it" : "above and below it"));
  }
  return report;
}

}  // namespace ksv
