// A plain, value-by-value GIF image-data decoder written straight from the
// decoding rules (prefix and suffix table, one value at a time through the
// pixel cursor), used to check the table-driven decoder on arbitrary data.
#pragma once

#include <cstdint>
#include <vector>

#include "gif_builder.h"

namespace ksv::test {

// Decodes the image data that starts at Pos (minimum code size byte, then
// sub-blocks) for an image of W x H. Returns one value per pixel in buffer
// order, -1 where no value came. Pos ends after the data's terminator.
inline std::vector<int> ReferenceDecode(const Bytes& B, std::size_t& Pos, int W, int H, bool Interlaced) {
  std::vector<int> px(static_cast<std::size_t>(W) * static_cast<std::size_t>(H), -1);
  auto readByte = [&]() -> int { return Pos < B.size() ? B[Pos++] : -1; };
  auto skipSubBlocks = [&] {
    for (;;) {
      const int n = readByte();
      if (n <= 0) return;
      Pos += static_cast<std::size_t>(n);
      if (Pos >= B.size()) return;
    }
  };
  const int m = readByte();
  if (m < 0) return px;
  if (m >= 12) {
    skipSubBlocks();
    return px;
  }
  std::uint32_t acc = 0;
  int bits = 0;
  std::uint8_t buf[256];
  int left = 0, idx = 0;
  bool endFlag = false;
  int size = 0;
  std::uint32_t mask = 0;
  auto readCode = [&]() -> std::uint32_t {
    while (bits < size) {
      if (left == 0) {
        const int n = readByte();
        if (n <= 0) {
          endFlag = true;
          return 0;
        }
        int present = 0;
        for (; present < n && Pos < B.size(); ++present) buf[present] = B[Pos++];
        if (present < n) Pos = B.size();
        left = present;
        idx = 0;
        if (left == 0) continue;
      }
      acc |= static_cast<std::uint32_t>(buf[idx++]) << bits;
      bits += 8;
      --left;
    }
    const std::uint32_t code = acc & mask;
    acc >>= size;
    bits -= size;
    return code;
  };

  int x = 0, y = 0, pass = Interlaced ? 1 : 4, step = Interlaced ? 8 : 1;
  static const int firstRow[5] = {0, 0, 4, 2, 1};
  static const int rowStep[5] = {0, 8, 8, 4, 2};
  auto put = [&](int v) {
    if (Interlaced && y >= H) {
      while (y >= H && pass < 4) {
        ++pass;
        y = firstRow[pass];
        step = rowStep[pass];
      }
      if (y >= H) {
        pass = 5;
        return false;
      }
    }
    if (x >= 0 && x < W && y >= 0 && y < H) px[static_cast<std::size_t>(y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(x)] = v;
    ++x;
    if (x == W) {
      x = 0;
      y += step;
      if (!Interlaced && y >= H) ++pass;
    }
    return true;
  };

  std::vector<int> prefix(4096, -1);
  std::vector<int> suffix(4096, 0);
  const std::uint32_t clear = 1u << m, end = clear + 1;
  std::uint32_t next = 0;
  auto reset = [&] {
    next = clear + 2;
    size = m + 1;
    mask = (1u << size) - 1;
    for (std::uint32_t e = clear; e < 4096; ++e) {
      prefix[e] = -1;
      suffix[e] = 0;
    }
  };
  for (std::uint32_t e = 0; e < clear; ++e) suffix[e] = static_cast<int>(e);
  reset();
  auto emit = [&](std::uint32_t e) {
    std::vector<int> s;
    for (int k = static_cast<int>(e); k >= 0; k = prefix[static_cast<std::size_t>(k)]) {
      s.push_back(suffix[static_cast<std::size_t>(k)]);
      if (s.size() > 4096) break;  // would be a cycle; cannot happen
    }
    for (auto it = s.rbegin(); it != s.rend(); ++it)
      if (!put(*it)) return;
  };
  auto firstOf = [&](std::uint32_t e) {
    int k = static_cast<int>(e);
    for (int guard = 0; prefix[static_cast<std::size_t>(k)] >= 0 && guard < 5000; ++guard) k = prefix[static_cast<std::size_t>(k)];
    return suffix[static_cast<std::size_t>(k)];
  };
  auto addEntry = [&](std::uint32_t p, int c) {
    if (next >= 4096) return;  // a full table takes no more entries
    prefix[next] = static_cast<int>(p);
    suffix[next] = c;
    ++next;
    size = std::min<int>(12, static_cast<int>(BitWidth(next)));
    mask = (1u << size) - 1;
  };

  std::uint32_t prev = 0;
  std::uint32_t code = readCode();
  while (code != end && pass < 5 && !endFlag) {
    if (code == clear) {
      reset();
      do {
        code = readCode();
      } while (code == clear && !endFlag);
      if (endFlag || code == end) break;
      if (code >= next) break;  // not a root right after a clear: damaged
      emit(code);
      prev = code;
    } else if (code < next) {
      emit(code);
      addEntry(prev, firstOf(code));
      prev = code;
    } else if (code == next) {
      addEntry(prev, firstOf(prev));
      emit(next - 1);
      prev = code;
    } else {
      break;
    }
    code = readCode();
  }
  if (!endFlag) skipSubBlocks();
  return px;
}

}  // namespace ksv::test
