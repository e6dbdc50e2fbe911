/*
 * Checks the pixel buffer of the bitmap without any canvas: sizes and row addressing, clipping,
 * colour conversion, palette access, reference counts and copying. The tests build small bitmaps,
 * change them through public calls and read back single pixels or raw memory. Failure paths are
 * driven by swapping the allocator pointer for the length of one scope, so that pointer is state
 * shared between tests and has to be put back. Refused calls are checked for their exact message
 * and for leaving the old pixels in place.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/errors.h"
#include "membitmap_test_access.h"

namespace ksv {
namespace {

// E is named by the caller and F deduced. A call that returns normally records a failure without
// ending the test; an exception of another type is not caught here and passes on to the test
// framework.
template <class E, class F>
void ExpectError(F&& Call, const char* Message) {
  try {
    Call();
    ADD_FAILURE() << "expected \"" << Message << "\"";
  } catch (const E& e) {
    EXPECT_EQ(e.Message(), Message);
  }
}

TEST(MemPixel, ColourConversions) {
  // The colour word holds red in its low byte and blue in its third, so 0x00112233 further down
  // gives blue 0x11, green 0x22 and red 0x33. Alpha becomes 255 on the way in and is dropped on
  // the way back.
  EXPECT_EQ(ColorToMemPixel(0x0000FF), Px(0, 0, 255, 255));
  EXPECT_EQ(ColorToMemPixel(clNone), Px(255, 255, 255, 255));  // low 24 bits only
  EXPECT_EQ(ColorToMemPixel(0x00112233), Px(0x11, 0x22, 0x33, 255));
  EXPECT_EQ(MemPixelToColor(Px(1, 2, 3, 4)), 0x00010203u);
  std::uint32_t word = 0;
  const TMemPixel p = Px(0x11, 0x22, 0x33, 0x44);
  std::memcpy(&word, &p, 4);
  EXPECT_EQ(word, 0x44332211u);  // blue in the low byte, alpha in the high one
}

TEST(MemBitmap, EmptyBitmapHasNoBufferAndNoRows) {
  TMemBitmapRef b(new TMemBitmap(0, 0));
  EXPECT_EQ(b->Data(), nullptr);
  EXPECT_EQ(b->Width(), 0);
  EXPECT_EQ(b->RefCount(), 1);
  b->Fill(clWhite);
  ExpectError<ERangeError>([&] { b->Scanline(0); }, "Scanline: out of bounds");
}

TEST(MemBitmap, NegativeSizeCountsAsZero) {
  TMemBitmap b(2, 2);
  // The negative width is clamped but the height of 5 is kept. Row checks look at the height
  // alone, so row 4 is accepted although it holds no pixels, while 5 and -1 are refused.
  b.SetSize(-3, 5);
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 5);
  EXPECT_EQ(b.PixelCount(), 0);
  EXPECT_EQ(b.Data(), nullptr);
  EXPECT_NO_THROW(b.Scanline(4));
  ExpectError<ERangeError>([&] { b.Scanline(5); }, "Scanline: out of bounds");
  ExpectError<ERangeError>([&] { b.Scanline(-1); }, "Scanline: out of bounds");
}

// Replaces the allocator with one that fails, for one scope, and remembers
// the last size it was asked for.
struct FailingAllocator {
  static inline std::size_t LastAsked = 0;
  // Dropping the reference from the type makes this a copy of the pointer, not an alias. As a
  // member initialiser it runs before the constructor body, so it still catches the original
  // allocator for the destructor to restore.
  std::remove_reference_t<decltype(TMemBitmapTestAccess::Reallocate())> saved = TMemBitmapTestAccess::Reallocate();
  FailingAllocator() {
    LastAsked = 0;
    // The lambda captures nothing; it can still record the size because LastAsked is static.
    TMemBitmapTestAccess::Reallocate() = [](void*, std::size_t Size) -> void* {
      LastAsked = Size;
      return nullptr;
    };
  }
  ~FailingAllocator() { TMemBitmapTestAccess::Reallocate() = saved; }
};

TEST(MemBitmap, SizeAboveTheSignedLimitIsRefusedWithoutAllocating) {
  TMemBitmap b(2, 1);
  b.Fill(Red(7));
  // Each product exceeds 2147483647: 46341 x 46341 is 2147488281, over by 4634. In 32 signed bits
  // 65535 x 65535 would wrap to -131071 and 2147483647 x 2 to -2, so the test must be made in a
  // wider type.
  for (auto [w, h] : std::array<std::pair<int, int>, 3>{{{65535, 65535}, {46341, 46341}, {2147483647, 2}}}) {
    // Structured bindings cannot be captured by reference in C++17, hence the copies w = w and h =
    // h.
    ExpectError<EOutOfMemory>([&, w = w, h = h] { b.SetSize(w, h); }, "Image too big");
    // A failed SetSize leaves the bitmap as it was.
    EXPECT_EQ(b.Width(), 2);
    EXPECT_EQ(b.Height(), 1);
    EXPECT_EQ(b.GetMemPixel(1, 0), Red(7));
  }
  ExpectError<EOutOfMemory>([] { TMemBitmap tooBig(46341, 46341); }, "Image too big");

  // 46341 x 46340 = 2147441940 pixels is the largest count below the limit:
  // it passes the size test and is asked of the allocator (which refuses it
  // here), in bytes counted without wrapping.
  FailingAllocator fail;
  ExpectError<EOutOfMemory>([&] { b.SetSize(46341, 46340); }, "TMemBitmap: Not enough memory");
  // The byte count is 8589767760, more than a 32-bit size can hold, so it is compared on 64-bit
  // targets alone.
  if constexpr (sizeof(std::size_t) >= 8) {
    EXPECT_EQ(std::uint64_t{FailingAllocator::LastAsked}, std::uint64_t{2147441940} * 4);
  }
  EXPECT_EQ(b.GetMemPixel(1, 0), Red(7));
  // A negative side makes no pixels, however large the other: nothing to allocate.
  FailingAllocator::LastAsked = 0;
  b.SetSize(-46341, 46341);
  EXPECT_EQ(FailingAllocator::LastAsked, 0u);
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 46341);
  EXPECT_EQ(b.PixelCount(), 0);
}

TEST(MemBitmap, FailedAllocationKeepsTheBitmapAsItWas) {
  TMemBitmap b(2, 2);
  b.Fill(Red(9));
  {
    // The inner scope ends the replacement, so the last SetSize of this test gets the real
    // allocator again.
    FailingAllocator fail;
    ExpectError<EOutOfMemory>([&] { b.SetSize(3, 3); }, "TMemBitmap: Not enough memory");
    ExpectError<EOutOfMemory>([] { TMemBitmap other(4, 4); }, "TMemBitmap: Not enough memory");
    b.SetSize(2, 2);  // same size: nothing to allocate
  }
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.Height(), 2);
  EXPECT_EQ(b.PixelCount(), 4);
  EXPECT_EQ(b.GetMemPixel(1, 1), Red(9));
  b.SetSize(3, 3);  // and it goes on working
  EXPECT_EQ(b.PixelCount(), 9);
}

TEST(MemBitmap, SameSizeKeepsEveryPixel) {
  TMemBitmap b(3, 2);
  for (int i = 0; i < 6; ++i) b.Data()[i] = Red(static_cast<std::uint8_t>(i * 10));
  const TMemPixel* before = b.Data();
  b.SetSize(3, 2);
  // An unchanged address shows that asking for the current size neither reallocates nor moves the
  // pixels.
  EXPECT_EQ(b.Data(), before);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(b.Data()[i], Red(static_cast<std::uint8_t>(i * 10)));
}

TEST(MemBitmap, RowsFollowOneAnotherWithoutGaps) {
  TMemBitmap b(3, 4);
  EXPECT_EQ(b.Scanline(0), b.Data());
  // Row 3 starts at 3 rows x 3 pixels = 9.
  EXPECT_EQ(b.Scanline(3), b.Data() + 9);
  b.Scanline(2)[1] = Red(42);
  EXPECT_EQ(b.GetMemPixel(1, 2), Red(42));
  // An 8-bit channel is widened by repeating its byte: 42 is 0x2A and becomes 0x2A2A, which is 42
  // * 257.
  EXPECT_EQ(b.Colors(1, 2).red, 42 * 257);
}

TEST(MemBitmap, SinglePixelAccessOutsideIsHarmless) {
  TMemBitmap b(4, 3);
  b.Fill(Red(1));
  // One step beyond each edge. Without a check on x, (4, 0) would be index 4, the first pixel of
  // row 1; the loop at the end would see such a stray write.
  for (auto [x, y] : std::array<std::pair<int, int>, 4>{{{-1, 0}, {4, 0}, {0, -1}, {0, 3}}}) {
    EXPECT_EQ(b.GetMemPixel(x, y), MemPixelTransparent) << x << "," << y;
    b.SetMemPixel(x, y, Red(200));
  }
  for (int i = 0; i < b.PixelCount(); ++i) EXPECT_EQ(b.Data()[i], Red(1));
}

TEST(MemBitmap, FillPixelsClipsToTheBuffer) {
  struct Case {
    std::int32_t Start, Count;
    std::array<bool, 4> Set;
  } cases[] = {
      {-5, 10, {true, true, true, true}},  // count becomes 5, then 4
      {4, 1, {false, false, false, false}},
      {-3, 2, {false, false, false, false}},
      {1, 2, {false, true, true, false}},
      {2, 100, {false, false, true, true}},
      {0, -1, {false, false, false, false}},
      {-2147483647 - 1, -2147483647 - 1, {false, false, false, false}},
      {2147483647, 2147483647, {false, false, false, false}},
  };
  // A negative start shortens the count by the part before the buffer: -3 with count 2 ends before
  // pixel 0 and sets nothing. The last two cases would overflow if start and count were added in
  // 32 bits.
  for (const auto& c : cases) {
    TMemBitmap b(4, 1);
    b.Fill(MemPixelTransparent);
    b.FillPixels(c.Start, c.Count, Red(255));
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(b.GetMemPixel(x, 0), c.Set[x] ? Red(255) : MemPixelTransparent)
          << "start " << c.Start << " count " << c.Count << " x " << x;
    }
  }
}

TEST(MemBitmap, FillUsesTheColourOpaque) {
  TMemBitmap b(2, 3);
  b.Fill(0x00102030);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(b.Data()[i], Px(0x10, 0x20, 0x30, 255));
}

TEST(MemBitmap, FrameworkColoursUseTheHighByte) {
  TMemBitmap b(2, 1);
  // Writing keeps the high byte without rounding: 0x12FF gives 0x12, not 0x13. Reading repeats the
  // byte, so 171 (0xAB) returns as 0xABAB.
  b.SetColors(0, 0, TFPColor{0x12FF, 0x3400, 0x56AB, 0xFF01});
  EXPECT_EQ(b.GetMemPixel(0, 0), Px(0x56, 0x34, 0x12, 0xFF));
  b.SetMemPixel(1, 0, Px(171, 0, 1, 255));
  EXPECT_EQ(b.Colors(1, 0), (TFPColor{0x0101, 0, 0xABAB, 0xFFFF}));
  // Unlike GetMemPixel and SetMemPixel, these accessors throw outside the bitmap.
  EXPECT_THROW(b.Colors(2, 0), EFPImageException);
  EXPECT_THROW(b.SetColors(0, 1, TFPColor{}), EFPImageException);
}

TEST(MemBitmap, PaletteIndicesNeedAPalette) {
  TMemBitmap b(2, 1);
  b.Fill(Red(5));
  EXPECT_THROW(b.Pixels(0, 0), EFPImageException);
  EXPECT_THROW(b.SetPixels(0, 0, 0), EFPImageException);
  b.SetUsePalette(true);
  // The first entry gets index 0, which is why the red found later by Pixels becomes index 1.
  // Reading an index can therefore grow the palette.
  const int blue = b.Palette()->Add(TFPColor{0, 0, 0xFF00, 0xFF00});
  b.SetPixels(1, 0, blue);
  EXPECT_EQ(b.GetMemPixel(1, 0), Px(0xFF, 0, 0, 0xFF));
  EXPECT_EQ(b.Pixels(0, 0), 1);  // red is added to the palette
  EXPECT_EQ(b.Palette()->Count(), 2);
  EXPECT_THROW(b.SetPixels(0, 0, 7), EFPImageException);  // no such palette entry
}

TEST(MemBitmap, ReferenceCounting) {
  auto* b = new TMemBitmap(1, 1);
  EXPECT_EQ(b->AddReference(), b);
  EXPECT_EQ(b->RefCount(), 2);
  TMemBitmap::ReleaseReference(b);
  EXPECT_EQ(b->RefCount(), 1);
  TMemBitmap::ReleaseReference(b);  // destroyed here; ASan would see a leak otherwise
  // The release is static, so it can take a null pointer and do nothing.
  TMemBitmap::ReleaseReference(nullptr);
}

TEST(MemBitmap, MakeUniqueCopiesOnlyWhenShared) {
  TMemBitmapRef b(new TMemBitmap(2, 1));
  b->Fill(Red(77));
  EXPECT_EQ(b->MakeUnique(), b.get());
  EXPECT_EQ(b->RefCount(), 1);

  TMemBitmap* second = b->AddReference();
  // MakeUnique gives up the caller's reference on the shared bitmap and returns a new one with
  // count 1, which mine takes over. The count of b falls from 2 to 1, so second must not be
  // released again.
  TMemBitmapRef mine(second->MakeUnique());
  EXPECT_NE(mine.get(), b.get());
  EXPECT_EQ(mine->RefCount(), 1);
  EXPECT_EQ(b->RefCount(), 1);
  EXPECT_EQ(mine->GetMemPixel(1, 0), Red(77));
  mine->SetMemPixel(1, 0, Red(1));
  EXPECT_EQ(b->GetMemPixel(1, 0), Red(77));
}

TEST(MemBitmap, DuplicateAndCopyFromCopyEveryPixel) {
  TMemBitmap src(3, 2);
  for (int i = 0; i < 6; ++i) src.Data()[i] = Px(1, 2, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 40));
  TMemBitmapRef dup(src.Duplicate());
  EXPECT_EQ(dup->RefCount(), 1);
  EXPECT_EQ(dup->Width(), 3);
  EXPECT_EQ(0, std::memcmp(dup->Data(), src.Data(), 6 * sizeof(TMemPixel)));

  TMemBitmap dst(1, 7);
  // The target starts as 1 x 7, so the copy has to take over the size as well as the pixels.
  dst.CopyFrom(src);
  EXPECT_EQ(dst.Width(), 3);
  EXPECT_EQ(dst.Height(), 2);
  EXPECT_EQ(0, std::memcmp(dst.Data(), src.Data(), 6 * sizeof(TMemPixel)));
  dst.CopyFrom(dst);  // onto itself: unchanged
  EXPECT_EQ(0, std::memcmp(dst.Data(), src.Data(), 6 * sizeof(TMemPixel)));

  TMemBitmap empty(0, 0);
  dst.CopyFrom(empty);
  EXPECT_EQ(dst.PixelCount(), 0);
  EXPECT_EQ(dst.Data(), nullptr);
}

}  // namespace
}  // namespace ksv
