// SHA-1 as FIPS 180-4 defines it: 512-bit blocks, 80 rounds, big-endian
// words, the message padded with 0x80, zeros and its length in bits.
#include <cstring>

#include "toolkit/headless/headless_platform.h"

namespace ksv::headless {

namespace {
// N must stay within 1 to 31, since a shift by 32 is undefined; the callers pass 1, 5 and 30.
std::uint32_t Rotl(std::uint32_t X, int N) { return (X << N) | (X >> (32 - N)); }
}  // namespace

Sha1::Sha1() : FState{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u}, FBuffer{} {}

void Sha1::Block(const std::uint8_t* B) {
  std::uint32_t w[80];
  for (int i = 0; i < 16; ++i) {
    w[i] = (std::uint32_t{B[4 * i]} << 24) | (std::uint32_t{B[4 * i + 1]} << 16) |
           (std::uint32_t{B[4 * i + 2]} << 8) | std::uint32_t{B[4 * i + 3]};
  }
  for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  std::uint32_t a = FState[0], b = FState[1], c = FState[2], d = FState[3], e = FState[4];
  for (int i = 0; i < 80; ++i) {
    std::uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const std::uint32_t t = Rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = t;
  }
  // Added to the old state rather than stored over it, so the result carries every block before
  // this one.
  FState[0] += a;
  FState[1] += b;
  FState[2] += c;
  FState[3] += d;
  FState[4] += e;
}

void Sha1::Update(const std::uint8_t* Data, std::size_t Count) {
  FLength += Count;
  while (Count > 0) {
    // With 60 bytes buffered and 10 given, 4 complete the block and the next pass buffers the
    // other 6.
    const std::size_t take = std::min<std::size_t>(64 - FBuffered, Count);
    std::memcpy(FBuffer + FBuffered, Data, take);
    FBuffered += take;
    Data += take;
    Count -= take;
    if (FBuffered == 64) {
      Block(FBuffer);
      FBuffered = 0;
    }
  }
}

// Padding goes into the running state, which is not reset, so an object gives one digest only.
platform::Sha1Digest Sha1::Finish() {
  // Taken before padding, because Update adds the padding bytes to FLength too.
  const std::uint64_t bits = FLength * 8;
  const std::uint8_t pad = 0x80;
  Update(&pad, 1);
  // When too little room is left for the length, the zeros run into another block: after 60
  // message bytes and 0x80, 3 fill this one and 56 start the next.
  const std::uint8_t zero = 0;
  while (FBuffered != 56) Update(&zero, 1);
  std::uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  // These 8 bytes bring the buffer from 56 to 64, so Update runs the last Block before FState is
  // read.
  Update(length, 8);
  platform::Sha1Digest digest{};
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 4; ++j) digest[static_cast<std::size_t>(4 * i + j)] = static_cast<std::uint8_t>(FState[i] >> (24 - 8 * j));
  }
  return digest;
}

platform::Sha1Digest Sha1::Of(const std::uint8_t* Data, std::size_t Count) {
  Sha1 sha;
  sha.Update(Data, Count);
  return sha.Finish();
}

}  // namespace ksv::headless
