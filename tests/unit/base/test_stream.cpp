/*
 * Checks reading, writing and seeking on a growable memory stream and on a read-only stream over
 * fixed bytes. Read and Write report how much was done, while ReadBuffer and WriteBuffer raise
 * when they cannot do it all.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "base/errors.h"
#include "base/stream.h"

namespace ksv {
namespace {

TEST(MemoryStream, WritesReadsAndSeeks) {
  TMemoryStream s;
  const char text[] = "abcdef";
  s.WriteBuffer(text, 6);
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(s.Position(), 6);
  s.SetPosition(2);
  char buf[8] = {};
  // From position 2, 4 of the 6 bytes remain. The zeroed buf ends the string for the comparison.
  EXPECT_EQ(s.Read(buf, 8), 4u);
  EXPECT_STREQ(buf, "cdef");
  EXPECT_EQ(s.Read(buf, 1), 0u);  // at the end
  EXPECT_EQ(s.Seek(-2, TSeekOrigin::soEnd), 4);
  EXPECT_EQ(s.Seek(1, TSeekOrigin::soCurrent), 5);
  EXPECT_EQ(s.Seek(-100, TSeekOrigin::soCurrent), 0);  // before the start: the start
}

TEST(MemoryStream, WriteAfterSeekPastEndFillsTheGapWithZeros) {
  TMemoryStream s;
  // Seeking alone adds nothing; the write at 3 makes the size 4.
  s.Seek(3, TSeekOrigin::soBeginning);
  std::uint8_t b = 7;
  s.WriteBuffer(&b, 1);
  ASSERT_EQ(s.Size(), 4);
  EXPECT_EQ(s.Bytes()[0], 0);
  EXPECT_EQ(s.Bytes()[2], 0);
  EXPECT_EQ(s.Bytes()[3], 7);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

TEST(Stream, ReadBufferRaisesWhenTheDataRunsOut) {
  const std::array<std::uint8_t, 3> data{1, 2, 3};
  TBytesStream s(data);
  std::uint8_t out[4] = {};
  EXPECT_THROW(s.ReadBuffer(out, 4), EReadError);
  // Rewinds first, since the failed read may have moved the position.
  s.SetPosition(0);
  s.ReadBuffer(out, 3);
  EXPECT_EQ(out[2], 3);
  s.SetPosition(10);  // past the end is allowed; reads give nothing
  EXPECT_EQ(s.Read(out, 1), 0u);
}

TEST(BytesStream, IsReadOnly) {
  const std::array<std::uint8_t, 2> data{1, 2};
  TBytesStream s(data);
  EXPECT_EQ(s.Write("x", 1), 0u);
  EXPECT_THROW(s.WriteBuffer("x", 1), EStreamError);
  EXPECT_EQ(s.Size(), 2);
}

}  // namespace
}  // namespace ksv
