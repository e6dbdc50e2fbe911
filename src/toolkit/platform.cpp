#include "toolkit/platform.h"

#include "base/errors.h"
#include "toolkit/digest/sha1.h"

namespace ksv::platform {

namespace {

// Not owned: nothing here deletes it, so the object must outlive every use through Current().
Platform* gCurrent = nullptr;

class SharedSha1 final : public Platform::IHasher {
 public:
  void Update(const std::uint8_t* Data, std::size_t Count) override { FSha.Update(Data, Count); }
  digest::Sha1Digest Finish() override { return FSha.Finish(); }

 private:
  digest::Sha1 FSha;
};

}  // namespace

std::unique_ptr<Platform::IHasher> Platform::CreateSha1() { return std::make_unique<SharedSha1>(); }

Platform& Current() {
  if (gCurrent == nullptr) throw Exception("No platform is set");
  return *gCurrent;
}

Platform* CurrentOrNull() { return gCurrent; }

// Replaces without deleting the previous one; null makes Current() throw again.
void SetCurrent(Platform* P) { gCurrent = P; }

}  // namespace ksv::platform
