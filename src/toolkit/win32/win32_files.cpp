// Processes and files of the Win32 backend: starting a child process, the
// module's file name, file kinds, held and whole-file reads, CNG SHA-1.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>

#include "base/errors.h"
#include "toolkit/win32/win32_internal.h"

namespace ksv::win32 {

using platform::FileKind;
using platform::ReadFileStatus;
using platform::Sha1Digest;

namespace {

class Win32ChildProcess final : public platform::IChildProcess {
 public:
  explicit Win32ChildProcess(const PROCESS_INFORMATION& Info) : FInfo(Info) {}
  ~Win32ChildProcess() override {
    CloseHandle(FInfo.hThread);
    CloseHandle(FInfo.hProcess);
  }
  Win32ChildProcess(const Win32ChildProcess&) = delete;
  Win32ChildProcess& operator=(const Win32ChildProcess&) = delete;

  bool Running() override {
    if (FRunning) FRunning = WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT;
    return FRunning;
  }
  std::uint32_t ProcessId() const override { return FInfo.dwProcessId; }

 private:
  PROCESS_INFORMATION FInfo;
  bool FRunning = true;
};

class Win32HeldFile final : public platform::IHeldFile {
 public:
  explicit Win32HeldFile(HANDLE File) : FFile(File) {}
  ~Win32HeldFile() override { CloseHandle(FFile); }
  Win32HeldFile(const Win32HeldFile&) = delete;
  Win32HeldFile& operator=(const Win32HeldFile&) = delete;

  std::size_t Read(std::uint8_t* Buffer, std::size_t Count) override {
    std::size_t total = 0;
    while (total < Count) {
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(Count - total, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(FFile, Buffer + total, want, &got, nullptr)) RaiseLastOSError("Read error");
      if (got == 0) break;
      total += got;
    }
    return total;
  }

 private:
  HANDLE FFile;
};

// CNG's hashing functions. bcrypt.dll is not one of the DLLs Windows always
// maps from its own folder, so it is loaded at run time from System32 only,
// never through the import table (which would look beside the program first).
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
  static const CngFunctions functions = [] {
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

class CngSha1 final : public platform::Platform::IHasher {
 public:
  CngSha1() : FCng(Cng()) {
    NTSTATUS status = FCng.OpenAlgorithmProvider(&FAlgorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) Fail("BCryptOpenAlgorithmProvider", status);
    DWORD objectLength = 0;
    ULONG got = 0;
    status = FCng.GetProperty(FAlgorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                              sizeof(objectLength), &got, 0);
    if (!BCRYPT_SUCCESS(status)) Fail("BCryptGetProperty", status);
    FObject.resize(objectLength);
    status = FCng.CreateHash(FAlgorithm, &FHash, FObject.data(), objectLength, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) Fail("BCryptCreateHash", status);
  }
  ~CngSha1() override { Release(); }
  CngSha1(const CngSha1&) = delete;
  CngSha1& operator=(const CngSha1&) = delete;

  void Update(const std::uint8_t* Data, std::size_t Count) override {
    while (Count > 0) {
      const ULONG n = static_cast<ULONG>(std::min<std::size_t>(Count, 1u << 30));
      const NTSTATUS status = FCng.HashData(FHash, const_cast<PUCHAR>(Data), n, 0);
      if (!BCRYPT_SUCCESS(status)) Fail("BCryptHashData", status);
      Data += n;
      Count -= n;
    }
  }

  Sha1Digest Finish() override {
    Sha1Digest digest{};
    const NTSTATUS status = FCng.FinishHash(FHash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (!BCRYPT_SUCCESS(status)) Fail("BCryptFinishHash", status);
    return digest;
  }

 private:
  void Release() {
    if (FHash != nullptr) FCng.DestroyHash(FHash);
    if (FAlgorithm != nullptr) FCng.CloseAlgorithmProvider(FAlgorithm, 0);
    FHash = nullptr;
    FAlgorithm = nullptr;
  }

  [[noreturn]] void Fail(const char* What, NTSTATUS Status) {
    Release();
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(Status));
    throw EOSError(std::string(What) + " failed with status " + code);
  }

  const CngFunctions& FCng;
  BCRYPT_ALG_HANDLE FAlgorithm = nullptr;
  BCRYPT_HASH_HANDLE FHash = nullptr;
  std::vector<UCHAR> FObject;
};

}  // namespace

std::unique_ptr<platform::IChildProcess> StartProcess(const platform::ProcessStartInfo& Info) {
  std::wstring commandLine = Widen(Info.CommandLine);
  const std::wstring application = Widen(Info.ApplicationName);
  const std::wstring directory = Widen(Info.CurrentDirectory);
  SECURITY_ATTRIBUTES processAttributes{};
  processAttributes.nLength = sizeof(processAttributes);
  SECURITY_ATTRIBUTES threadAttributes{};
  threadAttributes.nLength = sizeof(threadAttributes);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (Info.UseShowWindow) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = Info.ShowWindow;
  }
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(application.empty() ? nullptr : application.c_str(), commandLine.data(), &processAttributes,
                      &threadAttributes, Info.InheritHandles ? TRUE : FALSE, Info.CreationFlags, nullptr,
                      directory.empty() ? nullptr : directory.c_str(), &startup, &pi))
    RaiseLastOSError("Failed to execute " + Info.CommandLine);
  // The product may bring its first window to the front.
  AllowSetForegroundWindow(pi.dwProcessId);
  return std::make_unique<Win32ChildProcess>(pi);
}

std::string ModuleFileName() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) RaiseLastOSError("GetModuleFileName");
    if (n < buffer.size()) {
      buffer.resize(n);
      return Narrow(buffer);
    }
    // Truncated: a long path. Try again with more room.
    if (buffer.size() >= 32768 * 2) RaiseLastOSError("GetModuleFileName");
    buffer.resize(buffer.size() * 2);
  }
}

FileKind GetFileKind(const std::string& Path) {
  const DWORD attributes = GetFileAttributesW(Widen(Path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::Missing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Directory : FileKind::File;
}

std::unique_ptr<platform::IHeldFile> OpenHeld(const std::string& Path) {
  // Others may read it, but neither write nor delete it while we hold it.
  HANDLE file = CreateFileW(Widen(Path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw EOSError(SystemMessage(GetLastError()));
  return std::make_unique<Win32HeldFile>(file);
}

ReadFileStatus ReadWholeFile(const std::string& Path, std::vector<std::uint8_t>& Out) {
  Out.clear();
  const std::wstring path = Widen(Path);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ReadFileStatus::Missing;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ReadFileStatus::IsDirectory;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ReadFileStatus::CannotOpen;
  Win32HeldFile held(file);
  std::uint8_t block[65536];
  for (;;) {
    const std::size_t got = held.Read(block, sizeof block);
    Out.insert(Out.end(), block, block + got);
    if (got < sizeof block) break;
  }
  return ReadFileStatus::Ok;
}

std::unique_ptr<platform::Platform::IHasher> CreateSha1() { return std::make_unique<CngSha1>(); }

}  // namespace ksv::win32
