// SHA-1 on OpenSSL's EVP interface (the low-level SHA1_* calls are
// deprecated since OpenSSL 3).
#include <openssl/evp.h>

#include <algorithm>

#include "base/errors.h"
#include "toolkit/digest/sha1.h"

namespace ksv::digest {

namespace {
struct ContextFree {
  // unique_ptr does not call this for a null context.
  void operator()(EVP_MD_CTX* Context) const { EVP_MD_CTX_free(Context); }
};
}  // namespace

struct Sha1::State {
  std::unique_ptr<EVP_MD_CTX, ContextFree> Context;
};

Sha1::Sha1() : FState(std::make_unique<State>()) {
  FState->Context.reset(EVP_MD_CTX_new());
  // The null test comes first, so EVP_DigestInit_ex is not handed a missing context. When either
  // step fails, the context is freed with FState.
  if (!FState->Context || EVP_DigestInit_ex(FState->Context.get(), EVP_sha1(), nullptr) != 1)
    throw EOSError("OpenSSL could not set up a SHA-1 digest");
}

Sha1::~Sha1() = default;
Sha1::Sha1(Sha1&&) noexcept = default;
Sha1& Sha1::operator=(Sha1&&) noexcept = default;

void Sha1::Update(const std::uint8_t* Data, std::size_t Count) {
  // An empty piece changes nothing, and its Data may be null.
  if (Count == 0) return;
  if (EVP_DigestUpdate(FState->Context.get(), Data, Count) != 1) throw EOSError("OpenSSL's SHA-1 update failed");
}

Sha1Digest Sha1::Finish() {
  Sha1Digest digest{};
  unsigned int length = 0;
  // The call reports how many bytes it wrote; fewer than 20 would leave zeros at the digest's end.
  if (EVP_DigestFinal_ex(FState->Context.get(), digest.data(), &length) != 1 || length != digest.size())
    throw EOSError("OpenSSL's SHA-1 could not be finished");
  return digest;
}

}  // namespace ksv::digest
