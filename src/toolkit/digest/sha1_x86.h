// SHA-1 (FIPS 180-4) on the x86 SHA extensions, for x86-64 and 32-bit x86.
// Sha1 uses it on Windows when the processor has them (CNG otherwise); it is
// built everywhere, so that native tests and benchmarks compare it with
// OpenSSL. Portable code: GCC, Clang and MSVC compile it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/digest/sha1.h"

namespace ksv::digest {

class X86Sha1 {
 public:
  // Whether this processor has the SHA extensions and SSSE3 and SSE4.1, which
  // the code also needs (CPUID, asked once); always false on other
  // processors.
  static bool Supported();

  // Raises EOSError when !Supported(): the instructions would fault.
  X86Sha1();

  void Update(const std::uint8_t* Data, std::size_t Count);
  // The digest of everything fed so far. The hasher is spent afterwards:
  // Update or Finish again raise EOSError.
  Sha1Digest Finish();

 private:
  std::uint32_t FState[5];
  std::uint8_t FBlock[64];    // a partial block, FBuffered bytes of it
  std::size_t FBuffered = 0;
  std::uint64_t FLength = 0;  // bytes fed so far
  bool FSpent = false;
};

}  // namespace ksv::digest
