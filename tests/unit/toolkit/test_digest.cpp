// The shared SHA-1 and the engines behind it (the x86 SHA extensions
// everywhere; CNG on Windows; OpenSSL elsewhere): known answers, the
// padding's edge cases, the same digest however the data is fed, and the
// same digest as the system's or OpenSSL's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "toolkit/digest/sha1.h"
#include "toolkit/digest/sha1_x86.h"
#ifdef _WIN32
#include <windows.h>

#include "toolkit/digest/sha1_cng.h"
#endif

namespace ksv::digest {
namespace {

std::string Hex(const Sha1Digest& D) {
  std::string out;
  char buf[3];
  for (std::uint8_t b : D) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

const std::uint8_t* Bytes(const std::string& S) { return reinterpret_cast<const std::uint8_t*>(S.data()); }

std::vector<std::uint8_t> RandomBytes(std::size_t Count) {
  std::mt19937 random(20240611);
  std::vector<std::uint8_t> out(Count);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

// ---- the engines, behind one interface -------------------------------------------

class Hasher {
 public:
  virtual ~Hasher() = default;
  virtual void Update(const std::uint8_t* Data, std::size_t Count) = 0;
  virtual Sha1Digest Finish() = 0;
};

template <typename T>
class HasherOf final : public Hasher {
 public:
  void Update(const std::uint8_t* Data, std::size_t Count) override { FHash.Update(Data, Count); }
  Sha1Digest Finish() override { return FHash.Finish(); }

 private:
  T FHash;
};

struct Engine {
  const char* Name;
  bool (*Available)();
  std::unique_ptr<Hasher> (*Make)();
};

void PrintTo(const Engine& E, std::ostream* Out) { *Out << E.Name; }

bool Always() { return true; }

template <typename T>
std::unique_ptr<Hasher> Make() {
  return std::make_unique<HasherOf<T>>();
}

// Sha1 as the launcher uses it (the extensions on Windows where the processor
// has them), the extensions alone, and the reference: OpenSSL, which is Sha1
// itself off Windows, or the system's CNG on Windows.
const Engine kSha1{"Sha1", Always, Make<Sha1>};
const Engine kExtensions{"X86Sha1", X86Sha1::Supported, Make<X86Sha1>};
#ifdef _WIN32
const Engine kReference{"CngSha1", Always, Make<CngSha1>};
const Engine kEngines[] = {kSha1, kExtensions, kReference};
#else
const Engine& kReference = kSha1;
const Engine kEngines[] = {kSha1, kExtensions};
#endif

Sha1Digest ReferenceOf(const std::uint8_t* Data, std::size_t Count) {
  auto h = kReference.Make();
  h->Update(Data, Count);
  return h->Finish();
}

class Sha1Engines : public testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    if (!GetParam().Available()) GTEST_SKIP() << "this processor has no SHA extensions";
  }
  Sha1Digest Of(const std::uint8_t* Data, std::size_t Count) const {
    auto h = GetParam().Make();
    h->Update(Data, Count);
    return h->Finish();
  }
  bool IsTheReference() const { return std::string(GetParam().Name) == kReference.Name; }
};

INSTANTIATE_TEST_SUITE_P(Engines, Sha1Engines, testing::ValuesIn(kEngines),
                         [](const testing::TestParamInfo<Engine>& I) { return std::string(I.param.Name); });

TEST_P(Sha1Engines, KnownAnswers) {
  struct Row {
    std::string Input;
    const char* Digest;
  };
  const Row rows[] = {
      // FIPS 180-4's examples: one block, two blocks (448 bits), a million 'a'.
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      // 55, 56 and 64 bytes: the padding's edge cases.
      {std::string(55, 'x'), "cef734ba81a024479e09eb5a75b6ddae62e6abf1"},
      {std::string(56, 'x'), "901305367c259952f4e7af8323f480d59f81335b"},
      {std::string(64, 'x'), "bb2fa3ee7afb9f54c6dfb5d021f14b1ffe40c163"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Hex(Of(Bytes(row.Input), row.Input.size())), row.Digest) << row.Input.size() << " bytes";
  }
}

// Every length up to three blocks, each cut in two at every offset: the
// padding lands in the same block as the length (up to 55 bytes left over),
// in a block of its own (56 to 63), or after a whole block; the cut leaves a
// partial block to be filled, exactly filled, or followed by whole blocks.
TEST_P(Sha1Engines, TwoPiecesCutAtEveryOffsetGiveTheReferenceDigest) {
  const std::vector<std::uint8_t> data = RandomBytes(3 * 64);
  for (std::size_t length = 0; length <= data.size(); ++length) {
    const Sha1Digest expected = ReferenceOf(data.data(), length);
    for (std::size_t cut = 0; cut <= length; ++cut) {
      auto h = GetParam().Make();
      h->Update(data.data(), cut);
      h->Update(data.data() + cut, length - cut);
      ASSERT_EQ(Hex(h->Finish()), Hex(expected)) << length << " bytes cut after " << cut;
    }
  }
}

// The launcher reads the product in 1 MiB pieces; and pieces that leave a few
// bytes over each time.
TEST_P(Sha1Engines, MebibytePiecesGiveTheOneShotAndReferenceDigest) {
  const std::vector<std::uint8_t> data = RandomBytes((std::size_t{3} << 20) + 1000);
  const Sha1Digest expected = ReferenceOf(data.data(), data.size());
  EXPECT_EQ(Hex(Of(data.data(), data.size())), Hex(expected)) << "in one piece";
  for (std::size_t piece : {std::size_t{1} << 20, (std::size_t{1} << 20) + 7}) {
    auto h = GetParam().Make();
    for (std::size_t at = 0; at < data.size(); at += piece) h->Update(data.data() + at, std::min(piece, data.size() - at));
    EXPECT_EQ(Hex(h->Finish()), Hex(expected)) << "pieces of " << piece;
  }
}

// Past 512 MiB the length in bits no longer fits 32 bits: a product of that
// size must still get its own digest.
TEST_P(Sha1Engines, ALengthBeyond32BitsOfBitCountGivesTheReferenceDigest) {
  if (IsTheReference()) GTEST_SKIP() << "the reference itself";
  const std::vector<std::uint8_t> block = RandomBytes(std::size_t{1} << 20);
  auto feed = [&](Hasher& H) {
    for (int i = 0; i < 513; ++i) H.Update(block.data(), block.size());
    H.Update(block.data(), 3);
    return Hex(H.Finish());
  };
  auto reference = kReference.Make();
  auto h = GetParam().Make();
  EXPECT_EQ(feed(*h), feed(*reference));
}

#ifdef __linux__
// The processor check against the kernel's reading of CPUID.
TEST(X86Sha1, SupportedAgreesWithTheKernelsCpuFlags) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
  }
  if (line.empty()) GTEST_SKIP() << "/proc/cpuinfo lists no flags";
  auto has = [&](const char* Flag) { return (line + " ").find(std::string(" ") + Flag + " ") != std::string::npos; };
  EXPECT_EQ(X86Sha1::Supported(), has("sha_ni") && has("sse4_1") && has("ssse3")) << line;
}
#endif

TEST(X86Sha1, ASpentHasherRefusesMoreWork) {
  if (!X86Sha1::Supported()) GTEST_SKIP() << "this processor has no SHA extensions";
  X86Sha1 h;
  h.Update(Bytes("abc"), 3);
  EXPECT_EQ(Hex(h.Finish()), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_THROW(h.Update(Bytes("d"), 1), EOSError);
  EXPECT_THROW(h.Finish(), EOSError);
}

TEST(Sha1, FeedingInPiecesGivesTheSameDigest) {
  std::string data;
  for (int i = 0; i < 5000; ++i) data += static_cast<char>(i * 7 + 3);
  for (std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 1024u}) {
    Sha1 sha;
    for (std::size_t at = 0; at < data.size(); at += piece) {
      const std::size_t n = std::min(piece, data.size() - at);
      sha.Update(reinterpret_cast<const std::uint8_t*>(data.data()) + at, n);
    }
    sha.Update(nullptr, 0);  // an empty piece changes nothing
    EXPECT_EQ(sha.Finish(), Sha1::Of(data)) << "pieces of " << piece;
  }
}

TEST(Sha1, AMovedHasherGoesOn) {
  Sha1 first;
  first.Update(reinterpret_cast<const std::uint8_t*>("ab"), 2);
  Sha1 second = std::move(first);
  second.Update(reinterpret_cast<const std::uint8_t*>("c"), 1);
  EXPECT_EQ(Hex(second.Finish()), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

#ifdef _WIN32

// Run by the test below in a process of its own, where nothing has hashed yet.
TEST(Sha1OnWindows, DISABLED_HashesInAFreshProcessWithoutBcrypt) {
  ASSERT_EQ(GetModuleHandleW(L"bcrypt.dll"), nullptr) << "bcrypt.dll was loaded before anything was hashed";
  const std::vector<std::uint8_t> data = RandomBytes(std::size_t{1} << 20);
  Sha1 sha;
  sha.Update(data.data(), data.size());
  sha.Finish();
  EXPECT_EQ(GetModuleHandleW(L"bcrypt.dll"), nullptr) << "hashing loaded bcrypt.dll";
}

// Under Wine, bcrypt.dll brings gnutls and more with it, memory the launcher
// would keep for as long as it watches the product.
TEST(Sha1OnWindows, TheExtensionsLeaveBcryptUnloaded) {
  if (!X86Sha1::Supported()) GTEST_SKIP() << "this processor has no SHA extensions";
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  ASSERT_TRUE(n > 0 && n < MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self, n) +
                         L"\" --gtest_filter=Sha1OnWindows.DISABLED_HashesInAFreshProcessWithoutBcrypt"
                         L" --gtest_also_run_disabled_tests";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
      << "CreateProcessW failed: " << GetLastError();
  CloseHandle(process.hThread);
  const DWORD waited = WaitForSingleObject(process.hProcess, 120000);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hProcess);
  ASSERT_EQ(waited, WAIT_OBJECT_0) << "the child test did not end";
  EXPECT_EQ(code, 0u) << "the child test failed: see its output above";
}

#endif

}  // namespace
}  // namespace ksv::digest
