// The check of ksv.exe before it is started. The file is held open from the
// check until it has been started (others may read it, but neither write
// nor delete it), so the file that runs is the file that was checked. Its
// SHA-1 is computed on a worker thread in large reads, so that a product of
// hundreds of megabytes never keeps the splash from animating or answering.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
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
  // Opens and holds Path, then starts its digest beside the GUI thread.
  // Raises EOSError with the system's reason when the file cannot be opened:
  // what would run would not be what was checked.
  TProductCheck(std::string Path, digest::Sha1Digest Expected);
  // Stops the digest at its next read and waits for it; the file goes.
  ~TProductCheck();
  TProductCheck(const TProductCheck&) = delete;
  TProductCheck& operator=(const TProductCheck&) = delete;

  // Whether the digest is over. Does not block.
  bool Done() const { return FJob->Done(); }
  // Once Done: the product, still held, when its digest is the expected
  // one; nullptr when it differs. Raises the read error, if one ended it.
  std::unique_ptr<THeldProduct> TakeIfIntact();

 private:
  std::unique_ptr<THeldProduct> FProduct;
  digest::Sha1Digest FExpected;
  std::atomic<bool> FCancel{false};
  // The digest, which answers whether it is the expected one.
  std::unique_ptr<TBackgroundJob<bool>> FJob;  // last: ends first
};

}  // namespace ksv::launcher
