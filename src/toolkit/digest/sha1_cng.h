// SHA-1 on Windows' CNG (bcrypt.dll, loaded from System32 at the first
// hasher). Sha1 uses it on Windows when the processor has no SHA extensions;
// tests use it to check the extensions' digests against the system's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "toolkit/digest/sha1.h"

namespace ksv::digest {

class CngSha1 {
 public:
  // Raises EOSError when bcrypt.dll or its SHA-1 cannot be had.
  CngSha1();
  ~CngSha1();
  CngSha1(CngSha1&&) noexcept;
  CngSha1& operator=(CngSha1&&) noexcept;

  void Update(const std::uint8_t* Data, std::size_t Count);
  // The digest of everything fed so far; the hasher is spent afterwards.
  Sha1Digest Finish();

 private:
  struct State;
  std::unique_ptr<State> FState;
};

}  // namespace ksv::digest
