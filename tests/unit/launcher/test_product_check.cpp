// The check of ksv.exe on a backend with real threads: the GUI thread never
// touches the file, not even to see whether it is there, and the product
// stays held from its open until it is let go.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "base/errors.h"
#include "launcher/product_check.h"
#include "launcher_fixture.h"
#include "toolkit/digest/sha1.h"
#include "toolkit/headless/headless_platform.h"
#include "../toolkit/job_platform.h"

namespace ksv::launcher {
namespace {

// The headless backend with threads of their own, whose opens wait until
// the test lets them through (as an antivirus program scanning a large
// executable holds up its open), and which notes the threads that asked
// the file system about the product.
class SlowOpenPlatform final : public headless::HeadlessPlatform {
 public:
  std::unique_ptr<IThread> StartThread(std::function<void()> Work) override {
    return std::make_unique<JobThread>(std::move(Work));
  }
  platform::FileKind GetFileKind(const std::string& Path) override {
    Note();
    return HeadlessPlatform::GetFileKind(Path);
  }
  std::unique_ptr<platform::IHeldFile> OpenHeld(const std::string& Path) override {
    Note();
    {
      std::unique_lock<std::mutex> lock(FMutex);
      FOpening = true;
      FChanged.notify_all();
      FChanged.wait(lock, [this] { return FOpenAllowed; });
    }
    auto file = HeadlessPlatform::OpenHeld(Path);
    std::lock_guard<std::mutex> lock(FMutex);
    FHeld = true;
    return file;
  }

  void WaitUntilOpening() {
    std::unique_lock<std::mutex> lock(FMutex);
    FChanged.wait(lock, [this] { return FOpening; });
  }
  void AllowOpen() {
    std::lock_guard<std::mutex> lock(FMutex);
    FOpenAllowed = true;
    FChanged.notify_all();
  }
  std::set<std::thread::id> AskingThreads() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FAsking;
  }
  // Whether the file is open now, by the backend's own count.
  bool Held(const std::string& Path) {
    std::lock_guard<std::mutex> lock(FMutex);
    return FHeld && HeldPaths.count(Path) != 0;
  }

 private:
  void Note() {
    std::lock_guard<std::mutex> lock(FMutex);
    FAsking.insert(std::this_thread::get_id());
  }

  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FOpening = false;
  bool FOpenAllowed = false;
  bool FHeld = false;
  std::set<std::thread::id> FAsking;
};

class ProductCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FPrevious = platform::CurrentOrNull();
    platform::SetCurrent(&P);
    Dir = FreshTestFolder("ksv_product_check_");
  }
  void TearDown() override {
    platform::SetCurrent(FPrevious);
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }
  std::string Write(const std::string& Content) {
    const std::filesystem::path path = Dir / "ksv.exe";
    std::ofstream(path, std::ios::binary) << Content;
    return path.string();
  }

  SlowOpenPlatform P;
  std::filesystem::path Dir;
  platform::Platform* FPrevious = nullptr;
};

// Waits for the worker to come to its verdict.
void WaitDone(const TProductCheck& Check) {
  while (!Check.Done()) std::this_thread::yield();
}

TEST_F(ProductCheckTest, TheOpenWaitsOnTheWorkerAndTheFileStaysHeldUntilLetGo) {
  const std::string content(3u << 20, 'k');
  const std::string path = Write(content);
  TProductCheck check(path, digest::Sha1::Of(content));
  P.WaitUntilOpening();
  // The constructor returned while the open is held up.
  EXPECT_FALSE(check.Done());
  EXPECT_FALSE(check.EndedBeforeTheDigest());
  P.AllowOpen();
  WaitDone(check);
  EXPECT_FALSE(check.EndedBeforeTheDigest());
  EXPECT_EQ(check.Verdict(), TProductCheck::TVerdict::Intact);
  const std::set<std::thread::id> asking = P.AskingThreads();
  EXPECT_EQ(asking.size(), 1u);
  EXPECT_EQ(asking.count(std::this_thread::get_id()), 0u) << "the calling thread touched the file system";
  std::unique_ptr<THeldProduct> product = check.TakeProduct();
  ASSERT_NE(product, nullptr);
  EXPECT_EQ(product->Path, path);
  EXPECT_TRUE(P.Held(path));
  product.reset();
  EXPECT_FALSE(P.Held(path));
}

// What the worker finds, each with the file let go unless it is intact.
TEST_F(ProductCheckTest, VerdictsAndFailures) {
  P.AllowOpen();
  const std::string content = "the product";
  {
    TProductCheck check((Dir / "ksv.exe").string(), digest::Sha1::Of(content));  // not written yet
    WaitDone(check);
    EXPECT_TRUE(check.EndedBeforeTheDigest());
    EXPECT_EQ(check.Verdict(), TProductCheck::TVerdict::Missing);
    EXPECT_EQ(check.TakeProduct(), nullptr);
  }
  const std::string path = Write(content);
  {
    TProductCheck check(path, digest::Sha1::Of(content + "!"));
    WaitDone(check);
    EXPECT_FALSE(check.EndedBeforeTheDigest());
    EXPECT_EQ(check.Verdict(), TProductCheck::TVerdict::Differs);
    EXPECT_EQ(check.TakeProduct(), nullptr);
    EXPECT_FALSE(P.Held(path));
  }
  P.UnopenablePaths.insert(path);
  {
    TProductCheck check(path, digest::Sha1::Of(content));
    WaitDone(check);
    EXPECT_TRUE(check.EndedBeforeTheDigest());
    // Raised at every ask, never taken for a verdict.
    EXPECT_THROW(check.Verdict(), EOSError);
    EXPECT_THROW(check.Verdict(), EOSError);
    EXPECT_EQ(check.TakeProduct(), nullptr);
  }
}

// A check dropped while its open is held up waits for the worker and lets
// the file go.
TEST_F(ProductCheckTest, DroppedDuringTheOpenLetsTheFileGo) {
  const std::string content(2u << 20, 'k');
  const std::string path = Write(content);
  {
    TProductCheck check(path, digest::Sha1::Of(content));
    P.WaitUntilOpening();
    P.AllowOpen();
  }
  EXPECT_FALSE(P.Held(path));
}

}  // namespace
}  // namespace ksv::launcher
