// SHA-1 (FIPS 180-4) for every backend. On Windows: the x86 SHA extensions
// when the processor has them (sha1_x86.h; bcrypt.dll is then never loaded),
// the system's CNG otherwise (sha1_cng.h). Elsewhere: OpenSSL's libcrypto.
// Used for the product's file digest and by tests to compute expected
// digests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace ksv::digest {

using Sha1Digest = std::array<std::uint8_t, 20>;

class Sha1 {
 public:
  // Raises EOSError when the system's or the library's hashing cannot be had.
  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;
  Sha1(Sha1&&) noexcept;
  Sha1& operator=(Sha1&&) noexcept;

  void Update(const std::uint8_t* Data, std::size_t Count);
  // The digest of everything fed so far; the hasher is spent afterwards.
  Sha1Digest Finish();

  static Sha1Digest Of(const std::uint8_t* Data, std::size_t Count);
  static Sha1Digest Of(std::string_view Text) {
    return Of(reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size());
  }

 private:
  struct State;
  std::unique_ptr<State> FState;
};

}  // namespace ksv::digest
