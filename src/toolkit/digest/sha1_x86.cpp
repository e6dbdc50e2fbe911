// SHA-1 on the x86 SHA extensions. The compression runs four rounds per
// SHA1RNDS4 and computes the message schedule with SHA1MSG1/SHA1MSG2; only
// the functions that use them are compiled for those instructions, so the
// rest of the program runs on any x86 processor.
#include "toolkit/digest/sha1_x86.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/errors.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define KSV_SHA1_X86 1
#include <immintrin.h>
#if defined(_MSC_VER)
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#else
#define KSV_SHA1_X86 0
#endif

// MSVC compiles the intrinsics anywhere; GCC and Clang only in functions
// compiled for their instruction sets.
#if KSV_SHA1_X86 && (defined(__GNUC__) || defined(__clang__))
#define KSV_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))
#else
#define KSV_SHA_TARGET
#endif

namespace ksv::digest {

namespace {

constexpr std::uint32_t kInitialState[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

bool ProbeCpu() {
#if KSV_SHA1_X86
  unsigned leaf1Ecx = 0;
  unsigned leaf7Ebx = 0;
#if defined(_MSC_VER)
  int r[4];
  __cpuid(r, 0);
  if (r[0] < 7) return false;
  __cpuid(r, 1);
  leaf1Ecx = static_cast<unsigned>(r[2]);
  __cpuidex(r, 7, 0);
  leaf7Ebx = static_cast<unsigned>(r[1]);
#else
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  leaf1Ecx = c;
  // 0 when the processor has no leaf 7 (it would answer another leaf).
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  leaf7Ebx = b;
#endif
  const bool ssse3 = (leaf1Ecx & (1u << 9)) != 0;
  const bool sse41 = (leaf1Ecx & (1u << 19)) != 0;
  const bool sha = (leaf7Ebx & (1u << 29)) != 0;
  // The XMM registers these use are saved by every system that runs this
  // program at all (x86-64 has them always; the 32-bit build is SSE2 code).
  return ssse3 && sse41 && sha;
#else
  return false;
#endif
}

#if KSV_SHA1_X86

// Rounds 4G to 4G+3. W holds the last four groups of schedule words, group G
// at W[G % 4] once computed; E is the state before the previous group, whose
// A rotated is this group's E (SHA1NEXTE adds it to the first word).
template <int G>
KSV_SHA_TARGET inline void FourRounds(__m128i& Abcd, __m128i& E, __m128i (&W)[4]) {
  __m128i& w = W[G % 4];
  if constexpr (G >= 4) {
    // W[t] = rotl1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]), four at a time.
    w = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w, W[(G + 1) % 4]), W[(G + 2) % 4]), W[(G + 3) % 4]);
  }
  const __m128i e = G == 0 ? _mm_add_epi32(E, w) : _mm_sha1nexte_epu32(E, w);
  E = Abcd;
  Abcd = _mm_sha1rnds4_epu32(Abcd, e, G / 5);
}

template <int... G>
KSV_SHA_TARGET inline void EightyRounds(__m128i& Abcd, __m128i& E, __m128i (&W)[4],
                                        std::integer_sequence<int, G...>) {
  (FourRounds<G>(Abcd, E, W), ...);
}

// Compresses Count whole blocks into State (A to E).
KSV_SHA_TARGET void CompressBlocks(std::uint32_t* State, const std::uint8_t* Data, std::size_t Count) {
  // Big-endian words with the first in the highest lane: all 16 bytes
  // reversed.
  const __m128i byteOrder = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  // A in the highest lane, D in the lowest; E in the highest lane of its own.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(State)), 0x1B);
  __m128i e = _mm_set_epi32(static_cast<int>(State[4]), 0, 0, 0);
  for (; Count > 0; --Count, Data += 64) {
    const __m128i abcdBefore = abcd;
    const __m128i eBefore = e;
    __m128i w[4];
    for (int i = 0; i < 4; ++i)
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 16 * i)), byteOrder);
    EightyRounds(abcd, e, w, std::make_integer_sequence<int, 20>{});
    // e holds the state before the last group: its A rotated is the new E.
    e = _mm_sha1nexte_epu32(e, eBefore);
    abcd = _mm_add_epi32(abcd, abcdBefore);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(State), _mm_shuffle_epi32(abcd, 0x1B));
  State[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}

#else

// Not reached: the constructor refuses processors without the extensions.
void CompressBlocks(std::uint32_t*, const std::uint8_t*, std::size_t) {}

#endif

void StoreBigEndian(std::uint8_t* Out, std::uint64_t Value, int Bytes) {
  for (int i = Bytes - 1; i >= 0; --i) {
    Out[i] = static_cast<std::uint8_t>(Value);
    Value >>= 8;
  }
}

void RaiseIfSpent(bool Spent) {
  if (Spent) throw EOSError("The SHA-1 digest was used after it was finished");
}

}  // namespace

bool X86Sha1::Supported() {
  static const bool supported = ProbeCpu();
  return supported;
}

X86Sha1::X86Sha1() {
  if (!Supported()) throw EOSError("This processor has no SHA extensions");
  std::copy(std::begin(kInitialState), std::end(kInitialState), FState);
}

void X86Sha1::Update(const std::uint8_t* Data, std::size_t Count) {
  RaiseIfSpent(FSpent);
  if (Count == 0) return;
  FLength += Count;
  if (FBuffered > 0) {
    const std::size_t n = std::min(Count, sizeof FBlock - FBuffered);
    std::memcpy(FBlock + FBuffered, Data, n);
    FBuffered += n;
    Data += n;
    Count -= n;
    if (FBuffered < sizeof FBlock) return;
    CompressBlocks(FState, FBlock, 1);
    FBuffered = 0;
  }
  const std::size_t blocks = Count / 64;
  if (blocks > 0) {
    CompressBlocks(FState, Data, blocks);
    Data += blocks * 64;
    Count -= blocks * 64;
  }
  if (Count > 0) {
    std::memcpy(FBlock, Data, Count);
    FBuffered = Count;
  }
}

Sha1Digest X86Sha1::Finish() {
  RaiseIfSpent(FSpent);
  FSpent = true;
  // The message, a 1 bit, zeros up to 8 bytes short of a block's end, then
  // its length in bits (modulo 2^64) as a big-endian 64-bit number.
  FBlock[FBuffered++] = 0x80;
  if (FBuffered > 56) {
    std::fill(FBlock + FBuffered, FBlock + 64, std::uint8_t{0});
    CompressBlocks(FState, FBlock, 1);
    FBuffered = 0;
  }
  std::fill(FBlock + FBuffered, FBlock + 56, std::uint8_t{0});
  StoreBigEndian(FBlock + 56, FLength * 8, 8);
  CompressBlocks(FState, FBlock, 1);
  Sha1Digest digest{};
  for (int i = 0; i < 5; ++i) StoreBigEndian(digest.data() + 4 * i, FState[i], 4);
  return digest;
}

}  // namespace ksv::digest
