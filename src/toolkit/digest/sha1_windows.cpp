// Sha1 on Windows: the SHA extensions where the processor has them, which is
// several times faster than CNG under Wine (whose CNG is plain C) and leaves
// bcrypt.dll, and all Wine maps beside it, unloaded; CNG otherwise, which is
// fast on Windows itself.
#include <optional>

#include "toolkit/digest/sha1.h"
#include "toolkit/digest/sha1_cng.h"
#include "toolkit/digest/sha1_x86.h"

namespace ksv::digest {

// Exactly one of the two is set.
struct Sha1::State {
  std::optional<X86Sha1> Extensions;
  std::optional<CngSha1> System;
};

Sha1::Sha1() : FState(std::make_unique<State>()) {
  if (X86Sha1::Supported())
    FState->Extensions.emplace();
  else
    FState->System.emplace();
}

Sha1::~Sha1() = default;
Sha1::Sha1(Sha1&&) noexcept = default;
Sha1& Sha1::operator=(Sha1&&) noexcept = default;

void Sha1::Update(const std::uint8_t* Data, std::size_t Count) {
  if (FState->Extensions)
    FState->Extensions->Update(Data, Count);
  else
    FState->System->Update(Data, Count);
}

Sha1Digest Sha1::Finish() {
  return FState->Extensions ? FState->Extensions->Finish() : FState->System->Finish();
}

}  // namespace ksv::digest
