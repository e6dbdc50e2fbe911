// Byte streams in memory.
#include "base/stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/errors.h"

namespace ksv {

namespace {

// The position a seek lands on. A position before the start is taken as the
// start: a stream has nothing there to read or overwrite.
std::int64_t SeekTarget(std::int64_t Position, std::int64_t Size, std::int64_t Offset,
                        TSeekOrigin Origin) {
  std::int64_t base = 0;
  switch (Origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = Position; break;
    case TSeekOrigin::soEnd: base = Size; break;
  }
  if (Offset > 0 && base > std::numeric_limits<std::int64_t>::max() - Offset) {
    return std::numeric_limits<std::int64_t>::max();
  }
  const std::int64_t target = base + Offset;  // base >= 0, so no underflow
  return target < 0 ? 0 : target;
}

// Reads from Bytes at Position, which moves on by what was read; a position
// at or past the end reads nothing.
std::size_t ReadAt(std::span<const std::uint8_t> Bytes, std::int64_t& Position, void* Buffer, std::size_t Count) {
  const auto size = static_cast<std::int64_t>(Bytes.size());
  if (Count == 0 || Position >= size) return 0;
  const std::size_t n = std::min(Count, static_cast<std::size_t>(size - Position));
  std::memcpy(Buffer, Bytes.data() + Position, n);
  Position += static_cast<std::int64_t>(n);
  return n;
}

}  // namespace

void TStream::ReadBuffer(void* Buffer, std::size_t Count) {
  auto* out = static_cast<std::uint8_t*>(Buffer);
  std::size_t done = 0;
  while (done < Count) {
    const std::size_t n = Read(out + done, Count - done);
    if (n == 0) throw EReadError("Stream read error");
    done += n;
  }
}

void TStream::WriteBuffer(const void* Buffer, std::size_t Count) {
  const auto* in = static_cast<const std::uint8_t*>(Buffer);
  std::size_t done = 0;
  while (done < Count) {
    const std::size_t n = Write(in + done, Count - done);
    if (n == 0) throw EStreamError("Stream write error");
    done += n;
  }
}

// --- TMemoryStream ---

std::size_t TMemoryStream::Read(void* Buffer, std::size_t Count) { return ReadAt(FData, FPosition, Buffer, Count); }

std::size_t TMemoryStream::Write(const void* Buffer, std::size_t Count) {
  if (Count == 0) return 0;
  const auto start = static_cast<std::uint64_t>(FPosition);
  if (start > FData.max_size() || Count > FData.max_size() - start) return 0;
  const std::size_t end = static_cast<std::size_t>(start) + Count;
  if (end > FData.size()) FData.resize(end);  // a gap after a seek past the end reads as zeros
  std::memcpy(FData.data() + start, Buffer, Count);
  FPosition = static_cast<std::int64_t>(end);
  return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  FPosition = SeekTarget(FPosition, Size(), Offset, Origin);
  return FPosition;
}

void TMemoryStream::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  FPosition = 0;
}

// --- TBytesStream ---

std::size_t TBytesStream::Read(void* Buffer, std::size_t Count) { return ReadAt(FBytes, FPosition, Buffer, Count); }

std::size_t TBytesStream::Write(const void*, std::size_t) { return 0; }

std::int64_t TBytesStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  FPosition = SeekTarget(FPosition, Size(), Offset, Origin);
  return FPosition;
}

}  // namespace ksv
