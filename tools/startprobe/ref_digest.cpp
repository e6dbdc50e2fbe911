// The reference for the launcher's check of ksv.exe: the SHA-1 of a file by
// the system's CNG (BCrypt) in reads of 1 MiB, and nothing else.
//   ksv_ref_digest <file>
// prints
//   digest_ms <from opening the algorithm to the finished digest>
//   bytes <the file's size>
//   sha1 <the digest, 40 hex digits>
// and exit code 0, or a message and exit code 1.
#include <windows.h>

#include <bcrypt.h>

#include <cstdio>
#include <vector>

namespace {

constexpr DWORD kReadSize = 1 << 20;

int Fail(const char* What, unsigned long Code) {
  std::fprintf(stderr, "%s failed (0x%08lX)\n", What, Code);
  return 1;
}

}  // namespace

int wmain(int Argc, wchar_t** Argv) {
  if (Argc != 2) {
    std::fprintf(stderr, "usage: ksv_ref_digest <file>\n");
    return 2;
  }
  std::vector<unsigned char> buffer(kReadSize);
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);

  BCRYPT_ALG_HANDLE algorithm = nullptr;
  NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0);
  if (!BCRYPT_SUCCESS(status)) return Fail("BCryptOpenAlgorithmProvider", static_cast<unsigned long>(status));
  BCRYPT_HASH_HANDLE hash = nullptr;
  status = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(status)) return Fail("BCryptCreateHash", static_cast<unsigned long>(status));
  HANDLE file = CreateFileW(Argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail("CreateFileW", GetLastError());
  unsigned long long total = 0;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, buffer.data(), kReadSize, &read, nullptr)) return Fail("ReadFile", GetLastError());
    if (read == 0) break;
    status = BCryptHashData(hash, buffer.data(), read, 0);
    if (!BCRYPT_SUCCESS(status)) return Fail("BCryptHashData", static_cast<unsigned long>(status));
    total += read;
  }
  unsigned char digest[20];
  status = BCryptFinishHash(hash, digest, sizeof digest, 0);
  if (!BCRYPT_SUCCESS(status)) return Fail("BCryptFinishHash", static_cast<unsigned long>(status));
  CloseHandle(file);
  BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  QueryPerformanceCounter(&end);

  std::printf("digest_ms %.3f\n",
              static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart));
  std::printf("bytes %llu\nsha1 ", total);
  for (unsigned char b : digest) std::printf("%02x", b);
  std::printf("\n");
  return 0;
}
