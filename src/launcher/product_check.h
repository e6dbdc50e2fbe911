// The check of ksv.exe before it is started. Everything that touches the
// file runs on a worker thread: whether it is there, its open (which an
// antivirus program may hold up while it scans a large new executable), and
// its SHA-1 in large reads. The GUI thread only asks whether the check is
// over, so a product of hundreds of megabytes never keeps the splash from
// animating or answering. The file is held open from the open until it has
// been started (others may read it, but neither write nor delete it), so the
// file that runs is the file that was checked.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/background_job.h"
#include "toolkit/platform.h"

namespace ksv::launcher {

// ksv.exe, checked and still held: what the start is handed. Letting it go
// releases the file.
struct THeldProduct {
  std::string Path;
  std::unique_ptr<platform::IHeldFile> File;
};

// Reads from the file's start to its end and compares its SHA-1 with
// Expected in all 20 bytes. Raises EOSError when a read fails. Answers false
// at once when Cancel becomes true.
bool CheckFileHash(platform::IHeldFile& File, const digest::Sha1Digest& Expected, const std::atomic<bool>& Cancel);

class TProductCheck {
 public:
  enum class TVerdict {
    Missing,  // no file at the path (nothing, or a folder)
    Differs,  // its digest is not the expected one
    Intact,
  };

  // Starts the check of Path beside the GUI thread and returns at once.
  TProductCheck(std::string Path, digest::Sha1Digest Expected);
  // Stops the digest at its next read and waits for the worker; the file
  // goes.
  ~TProductCheck();
  TProductCheck(const TProductCheck&) = delete;
  TProductCheck& operator=(const TProductCheck&) = delete;

  // Whether the check is over. Does not block.
  bool Done() const { return FJob->Done(); }
  // Whether it is over without the file ever being opened: missing, or the
  // system refused the open. Does not block.
  bool EndedBeforeTheDigest() const { return Done() && !FOpened.load(std::memory_order_acquire); }
  // Once Done: what the check found. Raises EOSError with the system's
  // reason when the file is there but could not be opened, or a read failed:
  // what would run would not be what was checked.
  TVerdict Verdict();
  // After Verdict answered Intact: the product, still held; nullptr after
  // any other answer, or once taken.
  std::unique_ptr<THeldProduct> TakeProduct() { return std::move(FProduct); }

 private:
  TVerdict Check();

  std::unique_ptr<THeldProduct> FProduct;
  digest::Sha1Digest FExpected;
  std::atomic<bool> FCancel{false};
  std::atomic<bool> FOpened{false};
  std::optional<TVerdict> FVerdict;
  std::exception_ptr FFailure;  // what the worker raised, raised again at each ask
  // The worker, which answers the verdict.
  std::unique_ptr<TBackgroundJob<TVerdict>> FJob;  // last: ends first
};

}  // namespace ksv::launcher
