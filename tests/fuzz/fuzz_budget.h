// Keeps fuzz inputs within memory: a GIF's header can ask for frames and
// screens of up to 65535 x 65535 pixels, which are honoured as asked and
// would only measure the machine's memory. The walk mirrors the block
// structure loosely; it only has to find the sizes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ksv::fuzz {

inline bool WithinPixelBudget(const std::uint8_t* Data, std::size_t Size, std::uint64_t Budget) {
  if (Size < 13) return true;
  auto word = [&](std::size_t P) -> std::uint64_t { return P + 1 < Size ? Data[P] | (Data[P + 1] << 8) : 0; };
  std::uint64_t total = word(6) * word(8);
  std::size_t p = 13;
  if (Data[10] & 0x80) p += 3u << ((Data[10] & 7) + 1);
  auto skipBlocks = [&] {
    while (p < Size && Data[p] != 0) p += Data[p] + 1u;
    ++p;
  };
  while (p < Size && total <= Budget) {
    const std::uint8_t introducer = Data[p];
    if (introducer == 0x21) {
      p += 2;
      skipBlocks();
    } else if (introducer == 0x2C) {
      total += word(p + 5) * word(p + 7);
      const std::uint8_t flags = p + 9 < Size ? Data[p + 9] : 0;
      p += 10;
      if (flags & 0x80) p += 3u << ((flags & 7) + 1);
      p += 1;
      skipBlocks();
    } else {
      break;
    }
  }
  return total <= Budget;
}

}  // namespace ksv::fuzz
