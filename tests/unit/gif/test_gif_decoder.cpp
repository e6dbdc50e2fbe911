// The GIF stream decoder: block structure, graphic control state, colour
// tables, interlace, LZW edge cases and damaged or cut streams.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "base/errors.h"
#include "base/stream.h"
#include "gif_builder.h"
#include "gif_test_support.h"
#include "graphics/animated_gif.h"
#include "reference_decoder.h"
#include "short_read_stream.h"

namespace ksv {
namespace {

using test::Bytes;
using test::GifBuilder;
using test::Palette;
using test::Rgb;

// Loads B through a local stream and hands back the filled object. An exception from
// LoadFromStream passes straight to the caller. The stream is gone on return, so tests can only
// read what the object itself holds.
std::unique_ptr<TAnimatedGif> Decode(const Bytes& B) {
  auto g = std::make_unique<TAnimatedGif>();
  TBytesStream s(B);
  g->LoadFromStream(s);
  return g;
}

// TMemPixel lists its channels blue first, so Rgb {200, 10, 20} becomes {20, 10, 200, 255}. Alpha
// 255 makes each expected table colour opaque.
TMemPixel Px(const Rgb& C) { return TMemPixel{C.b, C.g, C.r, 255}; }

// Repeatable test values below Mod, which must not be 0. The i / 5 term shifts the pattern every
// five values: Seq(9, 4) is 0 3 2 1 0 0 3 2 1. A value depends only on its index, so a shorter
// sequence is the start of a longer one with the same Mod.
std::vector<std::uint16_t> Seq(std::size_t N, unsigned Mod) {
  std::vector<std::uint16_t> v(N);
  for (std::size_t i = 0; i < N; ++i) v[i] = static_cast<std::uint16_t>((i * 7 + i / 5) % Mod);
  return v;
}

// Each pixel of Frame is the table entry of its value, or transparent.
void ExpectFrame(const TMemBitmap& Frame, const std::vector<int>& Values, const std::vector<Rgb>& Table,
                 int Transparent = -1) {
  // Checked first because the loop below indexes Values by the frame's own size. A failing ASSERT
  // leaves only this helper, and the calling test runs on unless it asks HasFatalFailure.
  ASSERT_EQ(static_cast<std::size_t>(Frame.Width()) * static_cast<std::size_t>(Frame.Height()), Values.size());
  for (int y = 0; y < Frame.Height(); ++y)
    for (int x = 0; x < Frame.Width(); ++x) {
      // Values are in row order: in a frame 6 wide, pixel (2, 1) is value 8.
      const int v = Values[static_cast<std::size_t>(y * Frame.Width() + x)];
      // The sign is tested before v is cast to an unsigned index. Negative values mark pixels the
      // data never reached, and values past the table's end name no colour, so both are expected
      // to be transparent.
      const TMemPixel want = (v < 0 || v == Transparent || static_cast<std::size_t>(v) >= Table.size())
                                 ? MemPixelTransparent
                                 : Px(Table[static_cast<std::size_t>(v)]);
      ASSERT_EQ(Frame.GetMemPixel(x, y), want) << "at " << x << "," << y << " value " << v;
    }
}

TEST(GifHeader, AnySignatureStartingWithGifIsAccepted) {
  // The last signature has neither a known version number nor a known letter, so only the first
  // three characters can decide.
  for (const char* sig : {"GIF87a", "GIF89a", "GIF00z"}) {
    auto g = Decode(GifBuilder(sig).Screen(3, 2, Palette(2)).Image(0, 0, 3, 2, Seq(6, 2), 2).Trailer().Get());
    EXPECT_EQ(g->GetWidth(), 3) << sig;
    EXPECT_EQ(g->GetHeight(), 2) << sig;
    EXPECT_EQ(g->FrameCount(), 1) << sig;
  }
}

TEST(GifHeader, BadOrShortHeadersRaiseAndKeepTheFormerFrames) {
  const Bytes good = GifBuilder().Screen(4, 4, Palette(4)).Image(0, 0, 4, 4, Seq(16, 4), 2).Trailer().Get();
  // Signature and screen descriptor take 6 + 7 = 13 bytes, so 12 bytes end one short of a complete
  // header.
  Bytes shortDescriptor(good.begin(), good.begin() + 12);
  // The first entry has the full 13 bytes and fails on its third letter alone; the others start
  // correctly, as far as they go, but are cut after 0, 2 and 12 bytes.
  const std::vector<Bytes> bad = {Bytes{'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0},
                                  Bytes{}, Bytes{'G', 'I'}, shortDescriptor};
  for (const Bytes& b : bad) {
    // Each bad header meets a newly loaded object, so no round sees what an earlier failed load
    // left behind.
    auto g = Decode(good);
    test::ManualClock clock;
    // The object must be showing a picture before the failing load, or the null ComposedScreen at
    // the end would prove nothing about the reset.
    clock.Drive(*g);
    ASSERT_NE(g->CurrentBitmap(), nullptr);
    TBytesStream s(b);
    try {
      g->LoadFromStream(s);
      FAIL() << "no exception for " << b.size() << " bytes";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "TAnimatedGif: invalid header");
    }
    EXPECT_EQ(g->FrameCount(), 1);  // the frames it had
    EXPECT_EQ(g->GetWidth(), 0);    // the reset was done
    EXPECT_EQ(g->ComposedScreen(), nullptr);
  }
}

TEST(GifBlocks, UnexpectedBlockTypeRaisesAfterTheScreenWasRead) {
  auto g = Decode(GifBuilder().Screen(2, 2, Palette(2)).Image(0, 0, 2, 2, Seq(4, 2), 2).Trailer().Get());
  // 0x99 stands where the next block's introducer is due, after a complete image. The 7 x 9 screen
  // differs from the first stream's 2 x 2, so the size checked below can only come from this
  // header.
  const Bytes b = GifBuilder().Screen(7, 9, Palette(4), 1).Image(0, 0, 2, 2, Seq(4, 2), 2).Byte(0x99).Get();
  TBytesStream s(b);
  try {
    g->LoadFromStream(s);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TAnimatedGif: unexpected block type");
  }
  EXPECT_EQ(g->FrameCount(), 1);
  EXPECT_EQ(g->Frames()[0].FrameBitmap->Width(), 2);  // the old frame, not the new one
  EXPECT_EQ(g->GetWidth(), 7);
  EXPECT_EQ(g->GetHeight(), 9);
  // GifBackground gives a colour value rather than a pixel, so the expected table entry, index 1,
  // is converted first.
  EXPECT_EQ(g->GifBackground(), MemPixelToColor(Px(Palette(4)[1])));
}

TEST(GifBlocks, CreateFromAFailingStreamRaises) {
  // The wrong signature makes the load inside the constructor raise. The exception must leave the
  // constructor, so no half-loaded object comes into being.
  const Bytes b = {'N', 'O', 'P', 'E', 0, 0};
  TBytesStream s(b);
  EXPECT_THROW(TAnimatedGif g(s), Exception);
}

TEST(GifBlocks, GraphicControlStateCarriesFromImageToImage) {
  const auto pal = Palette(4);
  // The Gce arguments are disposal, delay in hundredths of a second and, if given, the transparent
  // index. Gce(3, 7) thus means disposal 3 and 70 ms. A delay of 0 leaves the delay in force
  // alone, while disposal and transparency are replaced.
  const Bytes b = GifBuilder()
                      .Screen(2, 1, pal)
                      .Image(0, 0, 2, 1, {0, 1}, 2)  // no control block yet
                      .Gce(1, 0, 3)                  // delay 0 keeps 100 ms
                      .Image(0, 0, 2, 1, {3, 1}, 2)
                      .Comment("between")
                      .Image(0, 0, 2, 1, {3, 2}, 2)  // same state carried on
                      .Gce(3, 7)                     // no transparency now
                      .Image(0, 0, 2, 1, {3, 2}, 2)
                      .Gce(0, 0, 9)                  // delay 0 keeps 70 ms; index 9 outside the table
                      .Image(0, 0, 2, 1, {3, 2}, 2)
                      .Trailer()
                      .Get();
  auto g = Decode(b);
  ASSERT_EQ(g->FrameCount(), 5);
  // The first row holds the starting state: 100 ms, disposal 2 and no transparent colour. Each
  // later row follows from the last control block before that image.
  struct Want {
    int delay, disposal;
    TMemPixel transparent;
  } want[] = {{100, 2, MemPixelTransparent},
              {100, 1, Px(pal[3])},
              {100, 1, Px(pal[3])},
              {70, 3, MemPixelTransparent},
              {70, 0, MemPixelTransparent}};
  for (int i = 0; i < 5; ++i) {
    const TGifSubImage& f = g->Frames()[static_cast<std::size_t>(i)];
    EXPECT_EQ(f.DelayMs, want[i].delay) << i;
    EXPECT_EQ(f.Disposal, want[i].disposal) << i;
    EXPECT_EQ(f.TransparentPixel, want[i].transparent) << i;
  }
  // Index 3 is transparent in frames 1 and 2 only.
  EXPECT_EQ(g->Frames()[1].FrameBitmap->GetMemPixel(0, 0), MemPixelTransparent);
  // This image has no control block of its own, so its transparent index 3 is still the one set
  // before the previous image.
  EXPECT_EQ(g->Frames()[2].FrameBitmap->GetMemPixel(0, 0), MemPixelTransparent);
  EXPECT_EQ(g->Frames()[3].FrameBitmap->GetMemPixel(0, 0), Px(pal[3]));
  // Index 9 replaced the former state but names nothing in a 4-entry table, so value 3 stays
  // opaque.
  EXPECT_EQ(g->Frames()[4].FrameBitmap->GetMemPixel(0, 0), Px(pal[3]));
}

TEST(GifBlocks, ShortGraphicControlBlockChangesNothing) {
  // A graphic control block carries 4 data bytes. If the 3-byte one were applied, 0x1D would set
  // disposal 7 and the 5 a delay of 50 ms, instead of the 3 and 200 ms checked below. Its
  // terminator must be consumed as well, or the image after it would not be found.
  const Bytes b = GifBuilder()
                      .Screen(1, 1, Palette(2))
                      .Gce(3, 20, 1)
                      .Raw({0x21, 0xF9, 3, 0x1D, 5, 0, 0})  // size 3: skipped whole
                      .Image(0, 0, 1, 1, {1}, 2)
                      .Trailer()
                      .Get();
  auto g = Decode(b);
  ASSERT_EQ(g->FrameCount(), 1);
  EXPECT_EQ(g->Frames()[0].DelayMs, 200);
  EXPECT_EQ(g->Frames()[0].Disposal, 3);
}

TEST(GifBlocks, LocalTableAppliesToItsOwnImageOnly) {
  const auto global = Palette(4);
  std::vector<Rgb> local = {{200, 10, 20}, {30, 40, 50}};
  // Both images hold the same values, so only the table in use can make their pixels differ. The
  // image with the local table comes first, so a table that stayed in force would show in the
  // second.
  const Bytes b = GifBuilder()
                      .Screen(2, 1, global)
                      .Image(0, 0, 2, 1, {0, 1}, 2, local)
                      .Image(0, 0, 2, 1, {0, 1}, 2)
                      .Trailer()
                      .Get();
  auto g = Decode(b);
  ASSERT_EQ(g->FrameCount(), 2);
  EXPECT_EQ(g->Frames()[0].FrameBitmap->GetMemPixel(1, 0), Px(local[1]));
  EXPECT_EQ(g->Frames()[1].FrameBitmap->GetMemPixel(1, 0), Px(global[1]));
}

TEST(GifBlocks, BackgroundColourAndTablesAtTheirEdges) {
  const auto pal = Palette(4);
  // Index 3 is the last entry of the table, and index 4 in the next check is one past it. An index
  // without an entry, or a screen without a table, gives background 0.
  EXPECT_EQ(Decode(GifBuilder().Screen(1, 1, pal, 3).Trailer().Get())->GifBackground(), MemPixelToColor(Px(pal[3])));
  EXPECT_EQ(Decode(GifBuilder().Screen(1, 1, pal, 4).Trailer().Get())->GifBackground(), 0u);
  EXPECT_EQ(Decode(GifBuilder().Screen(1, 1, {}, 0).Trailer().Get())->GifBackground(), 0u);
  // No table at all: every pixel stays transparent.
  auto g = Decode(GifBuilder().Screen(2, 2).Image(0, 0, 2, 2, {0, 1, 2, 3}, 2).Trailer().Get());
  ASSERT_EQ(g->FrameCount(), 1);
  // Value i lies at (i % 2, i / 2), so the four values cover the 2 x 2 image row by row.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g->Frames()[0].FrameBitmap->GetMemPixel(i % 2, i / 2), MemPixelTransparent);
  // Values beyond a 4-entry table are transparent too.
  auto h = Decode(GifBuilder().Screen(3, 1, pal).Image(0, 0, 3, 1, {3, 4, 7}, 3).Trailer().Get());
  // Minimum code size 3 allows values up to 7, which lets the data name entries that a 4-entry
  // table lacks.
  EXPECT_EQ(h->Frames()[0].FrameBitmap->GetMemPixel(0, 0), Px(pal[3]));
  EXPECT_EQ(h->Frames()[0].FrameBitmap->GetMemPixel(1, 0), MemPixelTransparent);
  EXPECT_EQ(h->Frames()[0].FrameBitmap->GetMemPixel(2, 0), MemPixelTransparent);
}

TEST(GifBlocks, StreamWithoutTrailerYieldsAllFrames) {
  // The stream ends exactly where another block could start, which counts as a normal end and
  // raises nothing.
  const Bytes b = GifBuilder().Screen(2, 2, Palette(4)).Image(0, 0, 2, 2, Seq(4, 4), 2).Image(1, 1, 1, 1, {2}, 2).Get();
  auto g = Decode(b);
  ASSERT_EQ(g->FrameCount(), 2);
  // A frame keeps its place on the screen in Offset; its bitmap covers only the image's own 1 x 1
  // area.
  EXPECT_EQ(g->Frames()[1].Offset, (TPoint{1, 1}));
}

TEST(GifBlocks, BytesAfterTheTrailerStayUnreadInEveryKindOfStream) {
  Bytes prefix = {'x', 'y', 'z'};
  const Bytes gif = GifBuilder().Screen(2, 2, Palette(4)).Image(0, 0, 2, 2, Seq(4, 4), 2).Trailer().Get();
  Bytes all = prefix;
  all.insert(all.end(), gif.begin(), gif.end());
  // The tail begins like another GIF, so a reader that carried on past the trailer would find
  // plausible bytes there.
  all.insert(all.end(), {'G', 'I', 'F', 1, 2, 3});
  const std::int64_t end = static_cast<std::int64_t>(prefix.size() + gif.size());

  TMemoryStream mem;
  mem.WriteBuffer(all.data(), all.size());
  TBytesStream view(all);
  test::ShortReadStream plain(all);
  for (TStream* s : std::vector<TStream*>{&mem, &view, &plain}) {
    // Loading starts at the current position, not at the beginning of the stream, so each stream
    // is first set just past the 3 prefix bytes.
    s->SetPosition(3);
    TAnimatedGif g;
    g.LoadFromStream(*s);
    EXPECT_EQ(g.FrameCount(), 1);
    // A decoder that reads ahead must set the position back to just after the trailer, so that a
    // caller can go on reading its own data.
    EXPECT_EQ(s->Position(), end);
  }
}

TEST(GifImage, InterlacedRowsArriveInPassOrder) {
  // Interlaced data holds rows 0, 8, ... first, then 4, 12, ..., then 2, 6, ..., then 1, 3, ....
  // Height 9 gives 0 8 | 4 | 2 6 | 1 3 5 7. At height 2 the middle passes are empty, and data row
  // 1 is frame row 1.
  const auto pal = Palette(8);
  struct Case {
    int height;
    std::vector<int> dataRowToFrameRow;
  } cases[] = {{5, {0, 4, 2, 1, 3}}, {1, {0}}, {2, {0, 1}}, {9, {0, 8, 4, 2, 6, 1, 3, 5, 7}}};
  for (const Case& c : cases) {
    // Data row i holds value i (mod 8), two pixels wide.
    std::vector<std::uint16_t> v;
    for (int r = 0; r < c.height; ++r) v.insert(v.end(), 2, static_cast<std::uint16_t>(r % 8));
    auto g = Decode(GifBuilder().Screen(2, static_cast<std::uint16_t>(c.height), pal)
                        .Image(0, 0, 2, static_cast<std::uint16_t>(c.height), v, 3, {}, true)
                        .Trailer()
                        .Get());
    ASSERT_EQ(g->FrameCount(), 1);
    // Neighbouring data rows have different colours, so a misplaced row shows up. At height 9,
    // data row 8 wraps to value 0 and belongs in frame row 7.
    for (int r = 0; r < c.height; ++r)
      EXPECT_EQ(g->Frames()[0].FrameBitmap->GetMemPixel(1, c.dataRowToFrameRow[static_cast<std::size_t>(r)]), Px(pal[static_cast<std::size_t>(r % 8)]))
          << "height " << c.height << " data row " << r;
  }
}

TEST(GifImage, ExtraValuesAreDroppedAndMissingOnesStayTransparent) {
  const auto pal = Palette(4);
  for (bool interlaced : {false, true}) {
    auto g = Decode(GifBuilder().Screen(3, 3, pal)
                        .Image(0, 0, 3, 3, Seq(40, 4), 2, {}, interlaced)   // 40 values for 9 pixels
                        .Image(0, 0, 3, 3, Seq(4, 4), 2, {}, interlaced)    // 4 values for 9 pixels
                        .Image(0, 0, 2, 2, {1, 2, 3, 1}, 2)
                        .Trailer()
                        .Get());
    ASSERT_EQ(g->FrameCount(), 3);
    // The frames were encoded from Seq(40, 4) and Seq(4, 4), which agree with Seq(9, 4) as far as
    // both go, so one list serves for both.
    const auto full = Seq(9, 4);
    // With 3 rows, the pass starting at row 4 has nothing to hold, which leaves the order 0, 2, 1.
    std::vector<int> order = interlaced ? std::vector<int>{0, 2, 1} : std::vector<int>{0, 1, 2};
    for (int k = 0; k < 9; ++k) {
      // k counts values in stream order. For k = 4, the data row is 1 and x is 1, so the pixel is
      // (1, 1) normally and (1, 2) when interlaced.
      const int y = order[static_cast<std::size_t>(k / 3)], x = k % 3;
      EXPECT_EQ(g->Frames()[0].FrameBitmap->GetMemPixel(x, y), Px(pal[full[static_cast<std::size_t>(k)]]));
      EXPECT_EQ(g->Frames()[1].FrameBitmap->GetMemPixel(x, y),
                k < 4 ? Px(pal[full[static_cast<std::size_t>(k)]]) : MemPixelTransparent);
    }
    EXPECT_EQ(g->Frames()[2].FrameBitmap->GetMemPixel(1, 1), Px(pal[1]));  // the next image is read in step
  }
}

// Hand-made code streams: (code, size) pairs packed into sub-blocks.
Bytes Codes(std::initializer_list<std::pair<std::uint32_t, unsigned>> C) {
  // The sizes are given by hand, so each case must itself follow the width the decoder will expect
  // at that point.
  test::CodePacker p;
  for (auto [code, size] : C) p.Put(code, size);
  return test::SubBlocks(p.Finish());
}

TEST(GifLzw, EdgeCodeStreams) {
  // Minimum code size 2: clear 4, end 5, first free entry 6, 3-bit codes.
  const auto pal = Palette(4);
  // In "plain", code 2 adds entry 6 = {1, 2}, and code 6 yields 1 2 and adds entry 7. The next
  // free entry is now 8, so the decoder reads 4 bits: the end code's 101 plus a padding zero,
  // still 5. In "code equal to next", code 6 arrives while entry 6 is being formed, so it means
  // the previous string plus its own first value, 1 1.
  struct Case {
    const char* name;
    Bytes data;
    std::vector<int> want;  // values of a 6 x 1 image, -1 for none
  } cases[] = {
      {"plain", Codes({{4, 3}, {1, 3}, {2, 3}, {6, 3}, {5, 3}}), {1, 2, 1, 2, -1, -1}},
      {"code equal to next", Codes({{4, 3}, {1, 3}, {6, 3}, {5, 3}}), {1, 1, 1, -1, -1, -1}},
      {"code beyond next stops", Codes({{4, 3}, {1, 3}, {7, 3}, {0, 3}}), {1, -1, -1, -1, -1, -1}},
      {"no clear code first: previous code is 0", Codes({{1, 3}, {6, 3}, {5, 3}}), {1, 0, 1, -1, -1, -1}},
      // The last byte's padding still holds a 3-bit and a 4-bit code 0.
      {"no end code", Codes({{4, 3}, {3, 3}, {2, 3}}), {3, 2, 0, 0, -1, -1}},
      {"clear then end", Codes({{4, 3}, {4, 3}, {5, 3}, {1, 3}}), {-1, -1, -1, -1, -1, -1}},
      {"clear then an undefined entry is damaged", Codes({{4, 3}, {6, 3}, {6, 3}, {7, 3}}), {-1, -1, -1, -1, -1, -1}},
      {"repeated clears", Codes({{4, 3}, {4, 3}, {4, 3}, {2, 3}, {4, 3}, {3, 3}, {5, 3}}), {2, 3, -1, -1, -1, -1}},
      {"terminator inside a code drops it", Bytes{1, 0x0C, 1, 0x0B, 0}, {1, -1, -1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    GifBuilder b;
    b.Screen(6, 1, pal).Descriptor(0, 0, 6, 1);
    // The offset of the minimum code size byte, where the reference starts. It has to be taken
    // before that byte is added.
    std::size_t pos = b.Get().size();
    // The 1 x 1 image behind the hand-made data shows whether the decoder found the end of the
    // sub-blocks, even when decoding stopped early.
    b.Byte(2).Raw(c.data).Image(0, 0, 1, 1, {3}, 2).Trailer();
    auto g = Decode(b.Get());
    ASSERT_EQ(g->FrameCount(), 2) << c.name;
    ExpectFrame(*g->Frames()[0].FrameBitmap, c.want, pal);
    EXPECT_EQ(g->Frames()[1].FrameBitmap->GetMemPixel(0, 0), Px(pal[3])) << c.name << ": next image in step";
    // The hand-worked values check the reference too, since the random test below takes its
    // results as the truth.
    EXPECT_EQ(test::ReferenceDecode(b.Get(), pos, 6, 1, false), c.want) << c.name;
  }
}

TEST(GifLzw, FullTableWithoutClearKeepsDecodingWithTheTable) {
  // 256 colours of random-looking data fill the table fast; the encoder keeps
  // using the full table instead of sending a clear code.
  std::mt19937 rng(7);
  std::vector<std::uint16_t> v(120 * 100);
  // About 78 % of the values (200 of 256) are drawn from 0 to 3, the rest from all 256. The fixed
  // seed gives the same image on every run.
  for (auto& x : v) x = static_cast<std::uint16_t>(rng() % 256 < 200 ? rng() % 4 : rng() % 256);
  test::LzwOptions opt;
  // Codes have at most 12 bits, so the table ends at 4096 entries. With 256 values plus the clear
  // and end codes, 3838 are left to fill; after that nothing may be added and the width must stay
  // at 12.
  opt.ClearWhenFull = false;
  const auto pal = Palette(256);
  auto g = Decode(GifBuilder().Screen(120, 100, pal).Image(0, 0, 120, 100, v, 8, {}, false, opt).Trailer().Get());
  ASSERT_EQ(g->FrameCount(), 1);
  std::vector<int> want(v.begin(), v.end());
  ExpectFrame(*g->Frames()[0].FrameBitmap, want, pal);
}

TEST(GifLzw, MinimumCodeSizeOf12OrMoreLeavesTheFrameTransparent) {
  const auto pal = Palette(4);
  // The first codes are one bit wider than the minimum size. Size 12 would need 13 bits, more than
  // a GIF code can have, and 255 is the largest value the byte can hold.
  for (std::uint8_t m : {12, 13, 255}) {
    auto g = Decode(GifBuilder().Screen(2, 1, pal).Descriptor(0, 0, 2, 1).Byte(m)
                        .Raw(test::SubBlocks(Bytes(300, 0xAB)))
                        .Image(0, 0, 2, 1, {1, 2}, 2)
                        .Trailer()
                        .Get());
    ASSERT_EQ(g->FrameCount(), 2);
    EXPECT_EQ(g->Frames()[0].FrameBitmap->GetMemPixel(0, 0), MemPixelTransparent);
    // The 300 data bytes do not fit into one sub-block, whose length is a single byte. The second
    // image is right only if every sub-block of the first was stepped over.
    EXPECT_EQ(g->Frames()[1].FrameBitmap->GetMemPixel(1, 0), Px(pal[2]));
  }
}

TEST(GifLzw, WideCodesUpToMinimumSize11) {
  // Values above 255 never name a colour; they still take their places.
  const auto pal = Palette(256);
  // Size 11 is the widest that still works: its first codes already have the full 12 bits.
  for (unsigned m : {9u, 11u}) {
    std::vector<std::uint16_t> v(50 * 7);
    // The values run over the whole range of m bits, so many lie past the palette. For i = 7 the
    // value is 259, which ExpectFrame wants transparent, while i = 6 gives 222, a real colour.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint16_t>((i * 37) % (1u << m));
    auto g = Decode(GifBuilder().Screen(50, 7, pal).Image(0, 0, 50, 7, v, m).Trailer().Get());
    ASSERT_EQ(g->FrameCount(), 1);
    ExpectFrame(*g->Frames()[0].FrameBitmap, std::vector<int>(v.begin(), v.end()), pal);
  }
}

// Arbitrary bytes as image data: the table-driven decoder gives exactly
// what decoding value by value gives.
TEST(GifLzw, RandomDataDecodesAsTheValueByValueReference) {
  std::mt19937 rng(1234);
  const auto pal = Palette(256);
  for (int round = 0; round < 400; ++round) {
    const int w = 1 + static_cast<int>(rng() % 40), h = 1 + static_cast<int>(rng() % 30);
    // Sizes 1 to 11 only; larger ones have their own test above.
    const unsigned m = 1 + rng() % 11;
    const bool interlaced = rng() % 2;
    Bytes data(rng() % 600);
    // Even rounds damage encoded streams, which reach deep into the table; odd rounds use raw
    // random bytes, which mostly test early stops and odd codes.
    const bool structured = round % 2 == 0;
    if (structured) {
      // Valid-looking streams with a few flipped bits.
      std::vector<std::uint16_t> v(static_cast<std::size_t>(std::max(1, w * h + static_cast<int>(rng() % 20) - static_cast<int>(rng() % 10))));
      const unsigned colours = 1u << std::min(m, 8u);
      // Two draws in three come from just 0 to 2, so strings repeat and long table entries are
      // built and used.
      for (auto& x : v) x = static_cast<std::uint16_t>(rng() % 3 ? rng() % 3 : rng() % colours);
      test::LzwOptions opt;
      // One stream in four starts without a clear code, so the decoder's starting state matters
      // too.
      opt.InitialClear = rng() % 4 != 0;
      opt.ClearWhenFull = rng() % 2;
      data = test::LzwEncode(v, m, opt);
      // Between 0 and 2 bits are flipped, so some streams stay intact. The check for empty data
      // keeps the modulo below from dividing by zero.
      for (int flips = static_cast<int>(rng() % 3); flips > 0 && !data.empty(); --flips)
        data[rng() % data.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    } else {
      for (auto& x : data) x = static_cast<std::uint8_t>(rng());
    }
    GifBuilder b;
    b.Screen(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), pal)
        .Descriptor(0, 0, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), {}, interlaced)
        .Byte(static_cast<std::uint8_t>(m));
    // The minimum code size was the last byte added, so its offset is the size less one. This must
    // be read before the image data follows.
    const std::size_t dataPos = b.Get().size() - 1;
    // Sub-blocks of 1 to 255 bytes, the range a length byte can give for data, make codes cross
    // block borders at many places.
    b.Raw(test::SubBlocks(data, 1 + rng() % 255)).Trailer();
    std::size_t pos = dataPos;
    const auto want = test::ReferenceDecode(b.Get(), pos, w, h, interlaced);
    auto g = Decode(b.Get());
    ASSERT_EQ(g->FrameCount(), 1);
    ExpectFrame(*g->Frames()[0].FrameBitmap, want, pal);
    // A failed ASSERT in ExpectFrame does not end this test, so the failure is looked for here.
    // The round's parameters are reported and the loop stops, instead of repeating errors for up
    // to 400 rounds.
    if (HasFatalFailure()) {
      ADD_FAILURE() << "round " << round << " w " << w << " h " << h << " m " << m;
      return;
    }
  }
}

TEST(GifImage, ZeroSizedImagesAndScreens) {
  const auto pal = Palette(4);
  // The first two images have no pixels but still carry 5 values each. That data must be read past
  // for the third image to decode, and each still counts as a frame.
  auto g = Decode(GifBuilder().Screen(0, 0, pal)
                      .Image(0, 0, 0, 5, Seq(5, 4), 2)
                      .Image(0, 0, 5, 0, Seq(5, 4), 2)
                      .Image(0, 0, 1, 1, {2}, 2)
                      .Trailer()
                      .Get());
  ASSERT_EQ(g->FrameCount(), 3);
  EXPECT_EQ(g->Frames()[0].FrameBitmap->Width(), 0);
  EXPECT_EQ(g->Frames()[0].FrameBitmap->Height(), 5);
  EXPECT_EQ(g->Frames()[1].FrameBitmap->Height(), 0);
  EXPECT_EQ(g->Frames()[2].FrameBitmap->GetMemPixel(0, 0), Px(pal[2]));
  test::ManualClock clock;
  clock.Drive(*g);
  const TMemBitmap* shown = g->CurrentBitmap();
  // A 0 x 0 screen still gives a bitmap object, merely an empty one, so a null pointer and an
  // empty picture stay distinct.
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Width(), 0);
}

// Where a stream is cut outside image data, every image whose descriptor
// is complete is a frame; inside image data, a frame keeps what its bytes
// give. Nothing else changes and nothing is reported.
TEST(GifTruncation, CutsOutsideImageData) {
  const auto pal = Palette(4);
  GifBuilder b;
  // Header 13 bytes, global table 4 * 3 = 12 and control block 8, so afterGce is 33. The
  // descriptor's 10 bytes and the 2-entry local table's 6 put afterTable at 49.
  b.Screen(4, 2, pal).Gce(1, 3, 2);
  const std::size_t afterGce = b.Get().size();
  b.Descriptor(0, 0, 4, 2, Palette(2));
  const std::size_t afterTable = b.Get().size();
  b.Byte(2).Raw(test::SubBlocks(test::LzwEncode(Seq(8, 2), 2))).Trailer();
  const Bytes& full = b.Get();
  // Each length is a count of bytes kept. A frame exists once all 10 descriptor bytes are there:
  // afterGce + 5 cuts the descriptor in half and gives none, while afterTable - 2 loses only part
  // of the local table and gives one.
  struct Cut {
    std::size_t length;
    int frames;
  } cuts[] = {{13 + 12 - 1, 0},   // inside the global table
              {afterGce - 3, 0},  // inside the control block
              {afterGce + 5, 0},  // inside the descriptor
              {afterTable - 2, 1},  // inside the local table
              {afterTable, 1},      // before the minimum code size
              {afterTable + 1, 1}};
  for (const Cut& c : cuts) {
    auto g = Decode(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.length)));
    EXPECT_EQ(g->FrameCount(), c.frames) << c.length;
    // Even the shortest cut, 24 bytes, contains the whole 13-byte header, so the screen size is
    // known in every case.
    EXPECT_EQ(g->GetWidth(), 4);
    if (c.frames) {
      EXPECT_EQ(g->Frames()[0].FrameBitmap->Width(), 4);
      // The bitmap has its full size although no pixel data was read, and it starts out
      // transparent.
      EXPECT_EQ(g->Frames()[0].FrameBitmap->GetMemPixel(0, 0), MemPixelTransparent);
    }
  }
}

}  // namespace
}  // namespace ksv
