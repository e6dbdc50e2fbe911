// SHA-1 on Windows' CNG. bcrypt.dll is not one of the DLLs Windows always
// maps from its own folder, so it is loaded at run time from System32 only,
// never through the import table (which would look beside the program first).
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/errors.h"
#include "toolkit/digest/sha1_cng.h"
#include "toolkit/win32/system_library.h"

namespace ksv::digest {

namespace {

struct CngFunctions {
  decltype(&BCryptOpenAlgorithmProvider) OpenAlgorithmProvider;
  decltype(&BCryptCloseAlgorithmProvider) CloseAlgorithmProvider;
  decltype(&BCryptGetProperty) GetProperty;
  decltype(&BCryptCreateHash) CreateHash;
  decltype(&BCryptHashData) HashData;
  decltype(&BCryptFinishHash) FinishHash;
  decltype(&BCryptDestroyHash) DestroyHash;

  bool Complete() const {
    return OpenAlgorithmProvider != nullptr && CloseAlgorithmProvider != nullptr && GetProperty != nullptr &&
           CreateHash != nullptr && HashData != nullptr && FinishHash != nullptr && DestroyHash != nullptr;
  }
};

// The functions, loaded once; raises EOSError when the system lacks them.
const CngFunctions& Cng() {
  // A local static is filled once, even when several threads arrive together. The table is kept
  // even when it is incomplete, so the test below runs at each call and a later hasher gets the
  // same error instead of a null pointer.
  static const CngFunctions functions = [] {
    using win32::SystemFunction;
    const wchar_t* dll = L"bcrypt.dll";
    CngFunctions f{};
    f.OpenAlgorithmProvider = SystemFunction<decltype(f.OpenAlgorithmProvider)>(dll, "BCryptOpenAlgorithmProvider");
    f.CloseAlgorithmProvider = SystemFunction<decltype(f.CloseAlgorithmProvider)>(dll, "BCryptCloseAlgorithmProvider");
    f.GetProperty = SystemFunction<decltype(f.GetProperty)>(dll, "BCryptGetProperty");
    f.CreateHash = SystemFunction<decltype(f.CreateHash)>(dll, "BCryptCreateHash");
    f.HashData = SystemFunction<decltype(f.HashData)>(dll, "BCryptHashData");
    f.FinishHash = SystemFunction<decltype(f.FinishHash)>(dll, "BCryptFinishHash");
    f.DestroyHash = SystemFunction<decltype(f.DestroyHash)>(dll, "BCryptDestroyHash");
    return f;
  }();
  if (!functions.Complete())
    throw EOSError("The system's cryptography library (bcrypt.dll) could not be loaded from the system folder");
  return functions;
}

// The cast makes the signed status print as eight hex digits: -1073741275 gives 0xC0000225, which
// is ten characters and a terminator in the 16 bytes.
[[noreturn]] void Fail(const char* What, NTSTATUS Status) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(Status));
  throw EOSError(std::string(What) + " failed with status " + code);
}

// A CNG handle (an algorithm provider, a hash object), given back once with
// its own function.
template <typename H>
class ScopedCngHandle {
 public:
  using Closer = void (*)(const CngFunctions&, H);
  ScopedCngHandle(const CngFunctions& F, Closer Close) : FCng(F), FClose(Close) {}
  ~ScopedCngHandle() {
    // A null handle means the opening call failed or was not reached, so there is nothing to give
    // back.
    if (FHandle != nullptr) FClose(FCng, FHandle);
  }
  ScopedCngHandle(const ScopedCngHandle&) = delete;
  ScopedCngHandle& operator=(const ScopedCngHandle&) = delete;
  H Get() const { return FHandle; }
  // A CNG call writes the new handle through this pointer. A handle already held would be
  // overwritten without being closed, so use it once per object.
  H* Receive() { return &FHandle; }

 private:
  const CngFunctions& FCng;
  Closer FClose;
  H FHandle = nullptr;
};

}  // namespace

// Declared in this order so that the hash goes before its provider and the
// memory the hash lives in.
struct CngSha1::State {
  // Lambdas without captures convert to the plain Closer pointer. They drop the status, since a
  // destructor has nobody to report it to.
  explicit State(const CngFunctions& F)
      : Cng(F),
        Algorithm(F, [](const CngFunctions& C, BCRYPT_ALG_HANDLE H) { C.CloseAlgorithmProvider(H, 0); }),
        Hash(F, [](const CngFunctions& C, BCRYPT_HASH_HANDLE H) { C.DestroyHash(H); }) {}
  const CngFunctions& Cng;
  ScopedCngHandle<BCRYPT_ALG_HANDLE> Algorithm;
  // CNG keeps the hash's working state in this buffer, so it must not be resized while the hash
  // exists.
  std::vector<UCHAR> Object;
  ScopedCngHandle<BCRYPT_HASH_HANDLE> Hash;
};

// FState is complete before the first CNG call, so when a later step raises, its destructor gives
// back the handles received so far.
CngSha1::CngSha1() : FState(std::make_unique<State>(Cng())) {
  State& s = *FState;
  NTSTATUS status = s.Cng.OpenAlgorithmProvider(s.Algorithm.Receive(), BCRYPT_SHA1_ALGORITHM, nullptr, 0);
  if (!BCRYPT_SUCCESS(status)) Fail("BCryptOpenAlgorithmProvider", status);
  DWORD objectLength = 0;
  ULONG got = 0;
  status = s.Cng.GetProperty(s.Algorithm.Get(), BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                             sizeof(objectLength), &got, 0);
  if (!BCRYPT_SUCCESS(status)) Fail("BCryptGetProperty", status);
  s.Object.resize(objectLength);
  status = s.Cng.CreateHash(s.Algorithm.Get(), s.Hash.Receive(), s.Object.data(), objectLength, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(status)) Fail("BCryptCreateHash", status);
}

CngSha1::~CngSha1() = default;
// A move passes on the State pointer alone, so the buffer CNG points into keeps its address. The
// source is left without a State and must not be fed again.
CngSha1::CngSha1(CngSha1&&) noexcept = default;
CngSha1& CngSha1::operator=(CngSha1&&) noexcept = default;

void CngSha1::Update(const std::uint8_t* Data, std::size_t Count) {
  while (Count > 0) {
    // A ULONG holds 32 bits while Count may hold 64, so large input goes in pieces of at most 2^30
    // bytes: 5 * 2^29 bytes take three calls, the last with 2^29.
    const ULONG n = static_cast<ULONG>(std::min<std::size_t>(Count, 1u << 30));
    const NTSTATUS status = FState->Cng.HashData(FState->Hash.Get(), const_cast<PUCHAR>(Data), n, 0);
    if (!BCRYPT_SUCCESS(status)) Fail("BCryptHashData", status);
    Data += n;
    Count -= n;
  }
}

Sha1Digest CngSha1::Finish() {
  Sha1Digest digest{};
  const NTSTATUS status =
      FState->Cng.FinishHash(FState->Hash.Get(), digest.data(), static_cast<ULONG>(digest.size()), 0);
  if (!BCRYPT_SUCCESS(status)) Fail("BCryptFinishHash", status);
  return digest;
}

}  // namespace ksv::digest
