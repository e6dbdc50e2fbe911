// The PNG decoder every backend uses: the same pixels as an independent
// decoder for every colour type, bit depth, transparency, interlacing and
// filter; clear refusals for damaged, truncated and oversized files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include "toolkit/png/png_decode.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes TestPng(const std::string& Name) { return ReadFile(std::string(KSV_TESTDATA_DIR) + "/png/" + Name); }

// stb_image's reading of the file, in the surface's layout.
bool Oracle(const Bytes& Data, ksv::TSurface& Out) {
  int w = 0, h = 0, channels = 0;
  stbi_uc* rgba = stbi_load_from_memory(Data.data(), static_cast<int>(Data.size()), &w, &h, &channels, 4);
  if (rgba == nullptr) return false;
  Out.SetSize(w, h);
  for (std::size_t i = 0; i < Out.Pixels.size(); ++i) {
    const stbi_uc* p = rgba + 4 * i;
    Out.Pixels[i] = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
  stbi_image_free(rgba);
  return true;
}

ksv::TSurface Decoded(const Bytes& Data) {
  ksv::TSurface out;
  EXPECT_TRUE(ksv::DecodePng(Data, out));
  return out;
}

// The first differing pixel, for a readable failure.
std::string FirstDifference(const ksv::TSurface& A, const ksv::TSurface& B) {
  if (A.Width != B.Width || A.Height != B.Height)
    return "size " + std::to_string(A.Width) + "x" + std::to_string(A.Height) + " vs " + std::to_string(B.Width) + "x" +
           std::to_string(B.Height);
  for (std::size_t i = 0; i < A.Pixels.size(); ++i)
    if (A.Pixels[i] != B.Pixels[i]) {
      char text[96];
      std::snprintf(text, sizeof text, "pixel %zu,%zu: %08X vs %08X", i % static_cast<std::size_t>(A.Width),
                    i / static_cast<std::size_t>(A.Width), A.Pixels[i], B.Pixels[i]);
      return text;
    }
  return "";
}

// ---- agreement with an independent decoder -------------------------------------------

const char* const kFiles[] = {
    "grey1.png",
    "grey2.png",
    "grey4.png",
    "grey8.png",
    "grey16.png",
    "grey2_trns.png",
    "grey4_trns.png",
    "grey8_trns.png",
    "grey16_trns.png",
    "greyalpha8.png",
    "greyalpha16.png",
    "rgb8.png",
    "rgb16.png",
    "rgb8_trns.png",
    "rgb16_trns.png",
    "rgba8.png",
    "rgba16.png",
    "palette1.png",
    "palette2.png",
    "palette4.png",
    "palette8.png",
    "palette4_trns.png",
    "palette8_trns.png",
    "rgba8_interlaced.png",
    "palette2_interlaced.png",
    "grey16_interlaced.png",
    "one_pixel.png",
    "one_by_ten_interlaced.png",
    "rgba8_many_idat.png",
    "rgb8_filter_none.png",
    "rgb8_filter_sub.png",
    "rgb8_filter_up.png",
    "rgb8_filter_average.png",
    "rgb8_filter_paeth.png",
    "rgb8_gamma.png",
};

class AgreesWithOracle : public ::testing::TestWithParam<const char*> {};

TEST_P(AgreesWithOracle, SamePixels) {
  const Bytes data = TestPng(GetParam());
  ASSERT_FALSE(data.empty()) << "missing test file";
  ksv::TSurface expected;
  ASSERT_TRUE(Oracle(data, expected));
  const ksv::TSurface got = Decoded(data);
  EXPECT_EQ(FirstDifference(got, expected), "");
}

INSTANTIATE_TEST_SUITE_P(Files, AgreesWithOracle, ::testing::ValuesIn(kFiles), [](const auto& Info) {
  std::string name = Info.param;
  name = name.substr(0, name.find('.'));
  return name;
});

// Where the decoder goes through the rows in order, it keeps its work in the
// pixels' own memory and asks for only the bytes by which the last work row
// reaches beyond them; an interlaced picture, or one of fewer than 8 bits a
// sample, has a work buffer of its own and asks for none. Either way the
// pixels are the oracle's, whatever the room held before.
TEST(PngDecode, WorksInThePixelsMemoryWhereTheRowsComeInOrder) {
  struct Case {
    const char* File;
    std::size_t (*Spare)(std::size_t W, std::size_t H);
  };
  const Case cases[] = {
      {"rgb8.png", [](std::size_t W, std::size_t) { return 3 * W + 1; }},  // the last work row ends there
      {"rgb8_filter_paeth.png", [](std::size_t W, std::size_t) { return 3 * W + 1; }},
      {"grey8.png", [](std::size_t W, std::size_t) { return W + 1; }},
      {"rgba8_many_idat.png", [](std::size_t W, std::size_t H) { return 4 * W + H; }},  // rows wider than the pixels'
      {"rgb16.png", [](std::size_t W, std::size_t H) { return 4 * W + H * (6 * W + 1) - 4 * W * H; }},
      {"rgba8_interlaced.png", [](std::size_t, std::size_t) { return std::size_t{0}; }},
      {"grey2.png", [](std::size_t, std::size_t) { return std::size_t{0}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    const Bytes data = TestPng(c.File);
    ASSERT_FALSE(data.empty());
    ksv::TSurface expected;
    ASSERT_TRUE(Oracle(data, expected));
    std::vector<std::uint8_t> room;
    std::size_t asked = ~std::size_t{0};
    ASSERT_TRUE(ksv::DecodePng(data, [&](std::uint32_t W, std::uint32_t H, std::size_t Spare) {
      asked = Spare;
      room.assign(std::size_t{W} * H * 4 + Spare, 0xCD);
      return room.data();
    }));
    EXPECT_EQ(asked, c.Spare(static_cast<std::size_t>(expected.Width), static_cast<std::size_t>(expected.Height)));
    ksv::TSurface got;
    got.SetSize(expected.Width, expected.Height);
    std::memcpy(got.Pixels.data(), room.data(), got.Pixels.size() * 4);
    EXPECT_EQ(FirstDifference(got, expected), "");
  }
}

// The splash background as the launcher carries it: opaque, and the same
// pixels as the oracle.
TEST(PngDecode, SplashBackground) {
  const Bytes data = ReadFile(std::string(KSV_SOURCE_DIR) + "/resources/background.png");
  ASSERT_FALSE(data.empty());
  ksv::TSurface expected;
  ASSERT_TRUE(Oracle(data, expected));
  const ksv::TSurface got = Decoded(data);
  EXPECT_EQ(got.Width, 1680);
  EXPECT_EQ(got.Height, 1050);
  EXPECT_EQ(FirstDifference(got, expected), "");
}

// ---- what the pixels mean, independent of any oracle ---------------------------------

// Row filters, data split over many chunks and ancillary colour chunks
// (gAMA, cHRM) change nothing: each file holds the same picture as rgb8.png.
TEST(PngDecode, EncodingsOfOnePictureDecodeAlike) {
  const ksv::TSurface reference = Decoded(TestPng("rgb8.png"));
  ASSERT_GT(reference.Width, 0);
  for (const char* name : {"rgb8_filter_none.png", "rgb8_filter_sub.png", "rgb8_filter_up.png",
                           "rgb8_filter_average.png", "rgb8_filter_paeth.png", "rgb8_gamma.png"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FirstDifference(Decoded(TestPng(name)), reference), "");
  }
}

struct TChannelCase {
  const char* File;
  std::set<std::uint32_t> Greys;   // the grey levels a grey picture may hold (empty: any colour)
  std::set<std::uint32_t> Alphas;  // the alpha values that must all occur
};

// Low bit depths spread over 0..255; grey and colour pictures without a
// transparency chunk are opaque; a tRNS colour is fully transparent and
// everything else opaque; palette alphas come from tRNS, missing entries opaque.
TEST(PngDecode, SampleScalingAndTransparency) {
  const TChannelCase cases[] = {
      {"grey1.png", {0x00, 0xFF}, {0xFF}},
      {"grey2.png", {0x00, 0x55, 0xAA, 0xFF}, {0xFF}},
      {"grey4.png",
       {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
       {0xFF}},
      {"grey2_trns.png", {0x00, 0x55, 0xAA, 0xFF}, {0x00, 0xFF}},
      {"rgb8.png", {}, {0xFF}},
      {"rgb16.png", {}, {0xFF}},
      {"palette8.png", {}, {0xFF}},
      {"rgb8_trns.png", {}, {0x00, 0xFF}},
      {"palette4_trns.png", {}, {0x00, 0x80, 0xFF, 0x07}},
  };
  for (const TChannelCase& c : cases) {
    SCOPED_TRACE(c.File);
    const ksv::TSurface s = Decoded(TestPng(c.File));
    std::set<std::uint32_t> alphas;
    for (const std::uint32_t p : s.Pixels) {
      alphas.insert(p >> 24);
      if (!c.Greys.empty()) {
        const std::uint32_t b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
        ASSERT_TRUE(r == g && g == b) << std::hex << p;
        ASSERT_TRUE(c.Greys.count(b) == 1) << std::hex << p;
      }
    }
    EXPECT_EQ(alphas, c.Alphas);
  }
  // The tRNS colour of rgb8_trns.png is (223, 20, 73): exactly the pixels of
  // that colour are transparent, and keep their colour (straight alpha).
  const ksv::TSurface s = Decoded(TestPng("rgb8_trns.png"));
  for (const std::uint32_t p : s.Pixels) ASSERT_EQ(p >> 24, (p & 0xFFFFFF) == 0xDF1449 ? 0u : 0xFFu) << std::hex << p;
}

// ---- refusals ------------------------------------------------------------------------

// A PNG built here, so that each refusal below differs from a valid file in
// one respect only.
std::uint32_t Crc32(const std::uint8_t* Data, std::size_t Count, std::uint32_t Crc = 0) {
  Crc = ~Crc;
  for (std::size_t i = 0; i < Count; ++i) {
    Crc ^= Data[i];
    for (int k = 0; k < 8; ++k) Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
  }
  return ~Crc;
}

void Put32(Bytes& Out, std::uint32_t V) {
  for (int s = 24; s >= 0; s -= 8) Out.push_back(static_cast<std::uint8_t>(V >> s));
}

void Chunk(Bytes& Out, const char* Type, const Bytes& Data) {
  Put32(Out, static_cast<std::uint32_t>(Data.size()));
  const std::size_t start = Out.size();
  Out.insert(Out.end(), Type, Type + 4);
  Out.insert(Out.end(), Data.begin(), Data.end());
  Put32(Out, Crc32(Out.data() + start, Out.size() - start));
}

// A zlib stream of stored (uncompressed) blocks.
Bytes Zlib(const Bytes& Raw) {
  Bytes out{0x78, 0x01};
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(Raw.size() - at, 65535);
    out.push_back(at + n == Raw.size() ? 1 : 0);
    out.push_back(static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(~n));
    out.push_back(static_cast<std::uint8_t>(~n >> 8));
    out.insert(out.end(), Raw.begin() + static_cast<std::ptrdiff_t>(at),
               Raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < Raw.size());
  std::uint32_t a = 1, b = 0;
  for (const std::uint8_t v : Raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  Put32(out, (b << 16) | a);
  return out;
}

// An RGBA 8-bit picture of Width x Height, every pixel (1, 2, 3, 4).
Bytes RgbaPng(std::uint32_t Width, std::uint32_t Height) {
  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  Put32(header, Width);
  Put32(header, Height);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  Chunk(out, "IHDR", header);
  Bytes raw;
  for (std::uint32_t y = 0; y < Height; ++y) {
    raw.push_back(0);
    for (std::uint32_t x = 0; x < Width; ++x) raw.insert(raw.end(), {1, 2, 3, 4});
  }
  Chunk(out, "IDAT", Zlib(raw));
  Chunk(out, "IEND", {});
  return out;
}

// The offset of a chunk's type field.
std::size_t FindChunk(const Bytes& Png, const char* Type) {
  const auto it = std::search(Png.begin(), Png.end(), Type, Type + 4);
  return static_cast<std::size_t>(it - Png.begin());
}

TEST(PngDecode, BuiltPictureDecodes) {
  const ksv::TSurface s = Decoded(RgbaPng(3, 2));
  ASSERT_EQ(s.Width, 3);
  ASSERT_EQ(s.Height, 2);
  for (const std::uint32_t p : s.Pixels) EXPECT_EQ(p, 0x04010203u);
}

struct TBadCase {
  const char* Name;
  Bytes Data;
};

std::vector<TBadCase> BadCases() {
  const Bytes good = RgbaPng(5, 4);
  std::vector<TBadCase> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"signature_only", Bytes(good.begin(), good.begin() + 8)});
  cases.push_back({"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}});
  cases.push_back({"cut_in_header", Bytes(good.begin(), good.begin() + 20)});
  const std::size_t idat = FindChunk(good, "IDAT");
  cases.push_back({"cut_in_image_data", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(idat + 30))});
  Bytes crc = good;
  crc[FindChunk(crc, "IEND") - 5] ^= 0x01;  // the last byte of IDAT's CRC
  cases.push_back({"chunk_crc", crc});
  Bytes adler = good;
  adler[FindChunk(adler, "IEND") - 9] ^= 0x01;  // the last byte of the zlib checksum
  // Keep the chunk's CRC right, so that only the zlib checksum is wrong.
  {
    const std::size_t type = FindChunk(adler, "IDAT");
    const std::uint32_t length = (std::uint32_t{adler[type - 4]} << 24) | (std::uint32_t{adler[type - 3]} << 16) |
                                 (std::uint32_t{adler[type - 2]} << 8) | adler[type - 1];
    const std::uint32_t c = Crc32(adler.data() + type, 4 + length);
    for (int k = 0; k < 4; ++k)
      adler[type + 4 + length + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(c >> (24 - 8 * k));
  }
  cases.push_back({"zlib_checksum", adler});
  cases.push_back({"zero_width", RgbaPng(0, 4)});
  cases.push_back({"wider_than_32768", RgbaPng(32769, 1)});
  cases.push_back({"taller_than_32768", RgbaPng(1, 32769)});
  return cases;
}

TEST(PngDecode, DamagedTruncatedAndOversizedFilesAreRefused) {
  for (const TBadCase& c : BadCases()) {
    SCOPED_TRACE(c.Name);
    ksv::TSurface out;
    out.SetSize(2, 2);  // a failure leaves nothing behind
    EXPECT_FALSE(ksv::DecodePng(c.Data, out));
    EXPECT_EQ(out.Width, 0);
    EXPECT_EQ(out.Height, 0);
    EXPECT_TRUE(out.Pixels.empty());
  }
}

// The limit is inclusive: a picture of 32768 pixels a side is decoded.
TEST(PngDecode, LargestSideIsAccepted) {
  const ksv::TSurface s = Decoded(RgbaPng(32768, 1));
  EXPECT_EQ(s.Width, 32768);
  EXPECT_EQ(s.Height, 1);
}

// Every cut of a picture before its image data ends is refused, without
// reading past the end (the sanitizer builds check that).
TEST(PngDecode, EveryTruncationIsRefused) {
  const Bytes good = TestPng("rgba8_interlaced.png");
  ASSERT_FALSE(good.empty());
  const std::size_t end = FindChunk(good, "IEND") - 4;  // just after the last IDAT's CRC
  for (std::size_t n = 0; n < end; ++n) {
    ksv::TSurface out;
    EXPECT_FALSE(ksv::DecodePng(std::span<const std::uint8_t>(good.data(), n), out)) << "cut at " << n;
  }
}

}  // namespace

// ---- row by row ------------------------------------------------------------------------

namespace {

// Collects the rows a decoding gives into a surface, checking their order.
class TCollectedRows final : public ksv::TPictureRows {
 public:
  bool Begin(std::int32_t Width, std::int32_t Height) override {
    EXPECT_EQ(Surface.Width, 0) << "Begin twice";
    Surface.SetSize(Width, Height);
    return !RefuseAll;
  }
  std::uint8_t* Row(std::int32_t Y) override {
    EXPECT_EQ(Y, Next) << "rows out of order";
    if (Y == StopAt) return nullptr;
    return reinterpret_cast<std::uint8_t*>(Surface.Row(Y));
  }
  void Done(std::int32_t Y) override {
    EXPECT_EQ(Y, Next);
    ++Next;
  }
  ksv::TSurface Surface;
  std::int32_t Next = 0;
  std::int32_t StopAt = -1;
  bool RefuseAll = false;
};

}  // namespace

// The pictures taken row by row (8-bit RGB and RGBA, not interlaced, with
// nothing besides the header and the pixels that a decoding reads) give
// every row once, in order, with the whole decoding's pixels; every other
// file is left to the whole decoding.
TEST(PngRows, TheCommonPicturesComeRowByRowAsTheyDecode) {
  const std::set<std::string> taken = {"rgb8.png",
                                       "one_pixel.png",
                                       "rgba8.png",
                                       "rgba8_many_idat.png",
                                       "rgb8_filter_none.png",
                                       "rgb8_filter_sub.png",
                                       "rgb8_filter_up.png",
                                       "rgb8_filter_average.png",
                                       "rgb8_filter_paeth.png",
                                       "rgb8_gamma.png"};
  for (const char* name : kFiles) {
    SCOPED_TRACE(name);
    const Bytes data = TestPng(name);
    TCollectedRows rows;
    const bool ok = ksv::DecodePngRows(data, rows);
    EXPECT_EQ(ok, taken.count(name) == 1);
    if (!ok) continue;
    EXPECT_EQ(rows.Next, rows.Surface.Height);
    EXPECT_EQ(FirstDifference(rows.Surface, Decoded(data)), "");
  }
  const Bytes background = ReadFile(std::string(KSV_SOURCE_DIR) + "/resources/background.png");
  TCollectedRows rows;
  ASSERT_TRUE(ksv::DecodePngRows(background, rows));
  EXPECT_EQ(FirstDifference(rows.Surface, Decoded(background)), "");
}

// Rows of any bytes under every filter, ties of the Paeth predictor among
// them: the whole decoding's pixels, for RGB and RGBA.
TEST(PngRows, EveryFilterOverAnyBytesGivesTheWholeDecodingsPixels) {
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  for (const std::uint8_t colourType : {std::uint8_t{2}, std::uint8_t{6}}) {
    const std::uint32_t width = 37, height = 40, channels = colourType == 2 ? 3 : 4;
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    Put32(header, width);
    Put32(header, height);
    header.insert(header.end(), {8, colourType, 0, 0, 0});
    Chunk(png, "IHDR", header);
    Bytes raw;
    for (std::uint32_t y = 0; y < height; ++y) {
      raw.push_back(static_cast<std::uint8_t>(y % 5));
      // Few distinct values, so that the predictor's ties come often.
      for (std::uint32_t i = 0; i < width * channels; ++i) raw.push_back(static_cast<std::uint8_t>(next() % 3 * 64));
    }
    Chunk(png, "IDAT", Zlib(raw));
    Chunk(png, "IEND", {});
    SCOPED_TRACE(int{colourType});
    TCollectedRows rows;
    ASSERT_TRUE(ksv::DecodePngRows(png, rows));
    EXPECT_EQ(FirstDifference(rows.Surface, Decoded(png)), "");
  }
}

// Whatever is done to a file, a decoding row by row that succeeds gives
// what the whole decoding gives: every cut, and every byte changed in turn,
// of pictures of both kinds and of one whose data is in many chunks. A cut
// or a change before the pixels end (in the header, the chunks' lengths and
// checksums, the zlib stream and the filter bytes) is never taken; past
// them, where no decoding looks, it may be.
TEST(PngRows, ADamagedFileIsNeverTaken) {
  const auto agrees = [](const Bytes& Data, bool PixelsWhole, const std::string& What) {
    TCollectedRows rows;
    const bool taken = ksv::DecodePngRows(Data, rows);
    if (!PixelsWhole) {
      EXPECT_FALSE(taken) << What;
      return;
    }
    if (!taken) return;
    ksv::TSurface whole;
    ASSERT_TRUE(ksv::DecodePng(Data, whole)) << What << ": taken, but refused whole";
    EXPECT_EQ(FirstDifference(rows.Surface, whole), "") << What;
  };
  for (const char* name : {"rgb8_filter_paeth.png", "rgba8_many_idat.png"}) {
    const Bytes good = TestPng(name);
    const std::size_t pixelsEnd = FindChunk(good, "IEND") - 4;  // after the last IDAT's checksum
    for (std::size_t n = 0; n < good.size(); ++n)
      agrees(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)), n >= pixelsEnd,
             std::string(name) + " cut at " + std::to_string(n));
    for (std::size_t i = 8; i < good.size(); ++i) {
      Bytes changed = good;
      changed[i] ^= 0x5A;
      agrees(changed, i >= pixelsEnd, std::string(name) + " byte " + std::to_string(i));
    }
  }
  // Right checksums around wrong contents: a filter byte out of range, the
  // pixels one row short and one row long, and a chunk the decoding reads.
  const auto rgba = [](std::uint32_t Rows, std::uint8_t Filter, const char* Extra) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    Put32(header, 3);
    Put32(header, 2);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    Chunk(out, "IHDR", header);
    if (Extra != nullptr) Chunk(out, Extra, {0, 0, 0, 1});
    Bytes raw;
    for (std::uint32_t y = 0; y < Rows; ++y) {
      raw.push_back(Filter);
      for (int x = 0; x < 3; ++x) raw.insert(raw.end(), {1, 2, 3, 4});
    }
    Chunk(out, "IDAT", Zlib(raw));
    Chunk(out, "IEND", {});
    return out;
  };
  // Chunks that change no pixel: one nothing reads, one the whole decoding
  // reads and sets aside, and a tRNS where a picture with its own alpha
  // needs none (the whole decoding passes over it).
  for (const char* ancillary : {"pHYs", "gAMA", "tRNS"}) {
    TCollectedRows rows;
    EXPECT_TRUE(ksv::DecodePngRows(rgba(2, 0, ancillary), rows)) << ancillary;
    EXPECT_EQ(FirstDifference(rows.Surface, Decoded(rgba(2, 0, ancillary))), "") << ancillary;
  }
  for (const auto& [what, data] : {std::pair{"filter 5", rgba(2, 5, nullptr)}, {"a row short", rgba(1, 0, nullptr)},
                                   {"a row long", rgba(3, 0, nullptr)},
                                   {"an unknown critical chunk", rgba(2, 0, "KSVX")}}) {
    TCollectedRows rows;
    EXPECT_FALSE(ksv::DecodePngRows(data, rows)) << what;
  }
}

TEST(PngRows, TheRowsMayRefuseThePicture) {
  const Bytes data = TestPng("rgb8.png");
  TCollectedRows refusing;
  refusing.RefuseAll = true;
  EXPECT_FALSE(ksv::DecodePngRows(data, refusing));
  EXPECT_EQ(refusing.Next, 0);
  TCollectedRows stopping;
  stopping.StopAt = 3;
  EXPECT_FALSE(ksv::DecodePngRows(data, stopping));
  EXPECT_EQ(stopping.Next, 3);
}
