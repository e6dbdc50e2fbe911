#include "launcher/product_check.h"

#include <vector>

#include "toolkit/start_trace.h"

namespace ksv::launcher {

namespace {

// Large reads keep the system calls few: the digest then runs at the speed
// of the disk and the hash, whatever the size of the product.
constexpr std::size_t kReadSize = 1u << 20;

}  // namespace

bool CheckFileHash(platform::IHeldFile& File, const digest::Sha1Digest& Expected, const std::atomic<bool>& Cancel) {
  std::unique_ptr<platform::Platform::IHasher> sha = platform::Current().CreateSha1();
  std::vector<std::uint8_t> block(kReadSize);
  for (;;) {
    if (Cancel.load(std::memory_order_relaxed)) return false;
    const std::size_t got = File.Read(block.data(), block.size());
    sha->Update(block.data(), got);
    if (got < block.size()) break;
  }
  return sha->Finish() == Expected;
}

TProductCheck::TProductCheck(std::string Path, digest::Sha1Digest Expected) : FExpected(Expected) {
  FProduct = std::make_unique<THeldProduct>();
  FProduct->Path = std::move(Path);
  FJob = std::make_unique<TBackgroundJob<TVerdict>>([this] { return Check(); });
}

TProductCheck::~TProductCheck() {
  FCancel = true;
  FJob.reset();
}

// On the worker. The GUI thread reads FProduct only once the job is over.
TProductCheck::TVerdict TProductCheck::Check() {
  platform::Platform& system = platform::Current();
  if (system.GetFileKind(FProduct->Path) != platform::FileKind::File) return TVerdict::Missing;
  if (FCancel.load(std::memory_order_relaxed)) return TVerdict::Differs;
  FProduct->File = system.OpenHeld(FProduct->Path);
  FOpened.store(true, std::memory_order_release);
  const bool intact = CheckFileHash(*FProduct->File, FExpected, FCancel);
  KSV_TRACE_STEP("product checked");
  return intact ? TVerdict::Intact : TVerdict::Differs;
}

TProductCheck::TVerdict TProductCheck::Verdict() {
  if (!FVerdict && !FFailure) {
    try {
      FVerdict = FJob->Take();
    } catch (...) {
      FFailure = std::current_exception();
    }
    // Only an intact product stays held: a failure is reported without it.
    if (FVerdict != TVerdict::Intact) FProduct.reset();
  }
  if (FFailure) std::rethrow_exception(FFailure);
  return *FVerdict;
}

}  // namespace ksv::launcher
