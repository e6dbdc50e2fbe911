// The channel on which the product speaks to its splash: a named pipe.
//
// - Its name ends in 128 random bits from the system, so no other program
//   can find it or open it first, and FILE_FLAG_FIRST_PIPE_INSTANCE makes
//   its creation fail if someone holds the name already.
// - Its access list admits the current user alone, and it refuses remote
//   clients. All its instances are made at once, so nobody can add one.
// - A client is heard only when the process at the other end
//   (GetNamedPipeClientProcessId) is one the owner admits: the product's
//   tree. Anything else is disconnected.
// - Every call is overlapped and polled: nothing here waits for a client.
//   All I/O is started and finished on the thread that polls (the GUI
//   thread); a client that writes without pause is read in bounded slices
//   per poll.
// The security functions live in advapi32, which the launcher does not
// import (it would load at every start); they are loaded from System32 when
// a channel is opened.
#include <windows.h>

#include <array>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "toolkit/win32/win32_handles.h"
#include "toolkit/win32/win32_internal.h"

namespace ksv::win32 {

namespace {

using platform::Platform;

constexpr DWORD kInstances = 8;       // clients at once
constexpr DWORD kInBufferSize = 8192;  // what a client may write ahead
constexpr std::size_t kReadSize = 4096;
constexpr int kReadsPerPoll = 16;     // per client, so one cannot hold the thread
constexpr int kAcceptsPerPoll = 8;    // per instance, likewise

// The functions of advapi32 the channel needs, loaded once.
struct TAdvapi {
  using OpenProcessTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
  using GetTokenInformationFn = BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
  using GetLengthSidFn = DWORD(WINAPI*)(PSID);
  using InitializeAclFn = BOOL(WINAPI*)(PACL, DWORD, DWORD);
  using AddAccessAllowedAceFn = BOOL(WINAPI*)(PACL, DWORD, DWORD, PSID);
  using InitializeSecurityDescriptorFn = BOOL(WINAPI*)(PSECURITY_DESCRIPTOR, DWORD);
  using SetSecurityDescriptorDaclFn = BOOL(WINAPI*)(PSECURITY_DESCRIPTOR, BOOL, PACL, BOOL);
  using GenRandomFn = BOOLEAN(WINAPI*)(PVOID, ULONG);  // RtlGenRandom

  OpenProcessTokenFn OpenProcessToken = nullptr;
  GetTokenInformationFn GetTokenInformation = nullptr;
  GetLengthSidFn GetLengthSid = nullptr;
  InitializeAclFn InitializeAcl = nullptr;
  AddAccessAllowedAceFn AddAccessAllowedAce = nullptr;
  InitializeSecurityDescriptorFn InitializeSecurityDescriptor = nullptr;
  SetSecurityDescriptorDaclFn SetSecurityDescriptorDacl = nullptr;
  GenRandomFn GenRandom = nullptr;

  bool Complete() const {
    return OpenProcessToken && GetTokenInformation && GetLengthSid && InitializeAcl && AddAccessAllowedAce &&
           InitializeSecurityDescriptor && SetSecurityDescriptorDacl;
  }
};

const TAdvapi& Advapi() {
  static const TAdvapi api = [] {
    TAdvapi a;
    HMODULE module = LoadSystemLibrary(L"advapi32.dll");
    if (module == nullptr) return a;
    const auto get = [module](auto& Fn, const char* Name) {
      Fn = reinterpret_cast<std::remove_reference_t<decltype(Fn)>>(reinterpret_cast<void*>(GetProcAddress(module, Name)));
    };
    get(a.OpenProcessToken, "OpenProcessToken");
    get(a.GetTokenInformation, "GetTokenInformation");
    get(a.GetLengthSid, "GetLengthSid");
    get(a.InitializeAcl, "InitializeAcl");
    get(a.AddAccessAllowedAce, "AddAccessAllowedAce");
    get(a.InitializeSecurityDescriptor, "InitializeSecurityDescriptor");
    get(a.SetSecurityDescriptorDacl, "SetSecurityDescriptorDacl");
    get(a.GenRandom, "SystemFunction036");
    return a;
  }();
  return api;
}

// Bytes from the system's random number generator: BCryptGenRandom, or
// RtlGenRandom where CNG is missing.
void SystemRandom(std::uint8_t* Bytes, ULONG Count) {
  using BCryptGenRandomFn = LONG(WINAPI*)(void*, PUCHAR, ULONG, ULONG);
  constexpr ULONG kSystemPreferredRng = 0x00000002;  // BCRYPT_USE_SYSTEM_PREFERRED_RNG
  static const auto genRandom = SystemFunction<BCryptGenRandomFn>(L"bcrypt.dll", "BCryptGenRandom");
  if (genRandom != nullptr && genRandom(nullptr, Bytes, Count, kSystemPreferredRng) >= 0) return;
  if (Advapi().GenRandom != nullptr && Advapi().GenRandom(Bytes, Count)) return;
  throw EOSError("The system gave no random numbers for the splash channel's name.");
}

// A security descriptor whose access list admits the user this process
// runs as, and nobody else.
class TUserOnlySecurity {
 public:
  TUserOnlySecurity() {
    const TAdvapi& api = Advapi();
    if (!api.Complete()) throw EOSError(SystemMessage(ERROR_PROC_NOT_FOUND));
    HANDLE raw = nullptr;
    if (!api.OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) RaiseLastOSError("OpenProcessToken");
    const ScopedHandle token(raw);
    DWORD size = 0;
    api.GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    FUser.resize(size);
    if (size == 0 || !api.GetTokenInformation(token.Get(), TokenUser, FUser.data(), size, &size))
      RaiseLastOSError("GetTokenInformation");
    PSID sid = reinterpret_cast<TOKEN_USER*>(FUser.data())->User.Sid;
    const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + api.GetLengthSid(sid);
    FAcl.resize(aclSize);
    auto* acl = reinterpret_cast<PACL>(FAcl.data());
    if (!api.InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !api.AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_READ | GENERIC_WRITE, sid) ||
        !api.InitializeSecurityDescriptor(&FDescriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !api.SetSecurityDescriptorDacl(&FDescriptor, TRUE, acl, FALSE))
      RaiseLastOSError("Security descriptor");
    FAttributes.nLength = sizeof FAttributes;
    FAttributes.lpSecurityDescriptor = &FDescriptor;
    FAttributes.bInheritHandle = FALSE;
  }
  TUserOnlySecurity(const TUserOnlySecurity&) = delete;
  TUserOnlySecurity& operator=(const TUserOnlySecurity&) = delete;
  SECURITY_ATTRIBUTES* Attributes() { return &FAttributes; }

 private:
  std::vector<std::uint8_t> FUser;  // TOKEN_USER, which holds the SID
  std::vector<std::uint8_t> FAcl;   // DWORD-aligned by the allocator
  SECURITY_DESCRIPTOR FDescriptor{};
  SECURITY_ATTRIBUTES FAttributes{};
};

// What the started programs find in the channel's variable; null clears it.
void SetChannelVariable(const wchar_t* Value) {
  SetEnvironmentVariableW(Widen(Platform::SplashChannelVariable).c_str(), Value);
}

// One instance of the pipe: waiting for a client, or reading one.
struct TInstance {
  enum class TState { Listening, Reading, Broken };
  ScopedHandle Pipe;
  ScopedHandle Event;
  OVERLAPPED Overlapped{};
  TState State = TState::Broken;
  bool Pending = false;  // an overlapped call is under way
  bool ClientThere = false;  // a client connected and waits to be judged
  std::uint64_t Client = 0;
  std::array<std::uint8_t, kReadSize> Buffer{};
};

class Win32SplashChannel final : public Platform::ISplashChannel {
 public:
  explicit Win32SplashChannel(Platform::ISplashChannelEvents& Events) : FEvents(Events) {
    // A name inherited from whoever started the launcher is never passed
    // on, not even when this channel cannot be made: the product would
    // speak to a splash that is not its own.
    SetChannelVariable(nullptr);
    std::uint8_t random[16];
    SystemRandom(random, sizeof random);
    FName = "\\\\.\\pipe\\ksvsplash-";
    constexpr char kHexDigits[] = "0123456789abcdef";
    for (const std::uint8_t b : random) {
      FName += kHexDigits[b >> 4];
      FName += kHexDigits[b & 0x0F];
    }
    const std::wstring name = Widen(FName);
    TUserOnlySecurity security;
    for (DWORD i = 0; i < kInstances; ++i) {
      TInstance& instance = FInstances[i];
      const DWORD first = i == 0 ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0;
      instance.Pipe.Reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | first,
                                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                           kInstances, 0, kInBufferSize, 0, security.Attributes()));
      // Whichever of the two fails, the system's reason is the last error.
      if (instance.Pipe.Valid()) instance.Event.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
      if (!instance.Event.Valid()) {
        const DWORD code = GetLastError();
        Close();
        throw EOSError("The splash channel could not be made: " + SystemMessage(code));
      }
      Listen(instance);
    }
    SetChannelVariable(name.c_str());
  }
  ~Win32SplashChannel() override {
    Close();
    SetChannelVariable(nullptr);
  }
  Win32SplashChannel(const Win32SplashChannel&) = delete;
  Win32SplashChannel& operator=(const Win32SplashChannel&) = delete;

  const std::string& Name() const override { return FName; }

  void Poll() override {
    for (TInstance& instance : FInstances) {
      if (instance.State == TInstance::TState::Listening) PollListening(instance);
      if (instance.State == TInstance::TState::Reading) PollReading(instance);
    }
  }

 private:
  // Starts waiting for the next client. A client that is there already is
  // taken by the next poll, never from here: a stream of strangers cannot
  // nest calls.
  void Listen(TInstance& Instance) {
    for (int tries = 0; tries < 4; ++tries) {
      Instance.State = TInstance::TState::Listening;
      Instance.Overlapped = OVERLAPPED{};
      Instance.Overlapped.hEvent = Instance.Event.Get();
      if (ConnectNamedPipe(Instance.Pipe.Get(), &Instance.Overlapped)) {
        Instance.ClientThere = true;
        return;
      }
      const DWORD code = GetLastError();
      if (code == ERROR_IO_PENDING) {
        Instance.Pending = true;
        return;
      }
      if (code == ERROR_PIPE_CONNECTED) {
        Instance.ClientThere = true;
        return;
      }
      // ERROR_NO_DATA: a client came and went before we looked.
      DisconnectNamedPipe(Instance.Pipe.Get());
      if (code != ERROR_NO_DATA) break;
    }
    Instance.State = TInstance::TState::Broken;
  }

  // Takes the clients that connected, a bounded number per poll: each is
  // heard if the owner admits its process, disconnected otherwise.
  void PollListening(TInstance& Instance) {
    for (int accepts = 0; accepts < kAcceptsPerPoll && Instance.State == TInstance::TState::Listening; ++accepts) {
      if (Instance.Pending) {
        DWORD unused = 0;
        if (!GetOverlappedResult(Instance.Pipe.Get(), &Instance.Overlapped, &unused, FALSE)) {
          const DWORD code = GetLastError();
          if (code == ERROR_IO_INCOMPLETE) return;
          Instance.Pending = false;
          if (code != ERROR_PIPE_CONNECTED) {
            DisconnectNamedPipe(Instance.Pipe.Get());
            Listen(Instance);
            continue;
          }
        }
        Instance.Pending = false;
        Instance.ClientThere = true;
      }
      if (!Instance.ClientThere) return;
      Instance.ClientThere = false;
      ULONG processId = 0;
      if (!GetNamedPipeClientProcessId(Instance.Pipe.Get(), &processId) ||
          !FEvents.Admits(static_cast<std::uint32_t>(processId))) {
        DisconnectNamedPipe(Instance.Pipe.Get());
        Listen(Instance);
        continue;
      }
      Instance.State = TInstance::TState::Reading;
      Instance.Client = ++FLastClient;
      StartRead(Instance);
    }
  }

  void StartRead(TInstance& Instance) {
    Instance.Overlapped = OVERLAPPED{};
    Instance.Overlapped.hEvent = Instance.Event.Get();
    // Finished at once or not, the result is taken by GetOverlappedResult.
    if (ReadFile(Instance.Pipe.Get(), Instance.Buffer.data(), static_cast<DWORD>(Instance.Buffer.size()), nullptr,
                 &Instance.Overlapped) ||
        GetLastError() == ERROR_IO_PENDING) {
      Instance.Pending = true;
      return;
    }
    Drop(Instance);
  }

  void PollReading(TInstance& Instance) {
    for (int reads = 0; reads < kReadsPerPoll && Instance.State == TInstance::TState::Reading; ++reads) {
      DWORD count = 0;
      if (!GetOverlappedResult(Instance.Pipe.Get(), &Instance.Overlapped, &count, FALSE)) {
        if (GetLastError() == ERROR_IO_INCOMPLETE) return;
        Instance.Pending = false;
        Drop(Instance);  // the client has gone (ERROR_BROKEN_PIPE) or the pipe failed
        return;
      }
      Instance.Pending = false;
      if (count > 0 && !FEvents.Received(Instance.Client, std::span(Instance.Buffer.data(), count))) {
        Drop(Instance);
        return;
      }
      StartRead(Instance);
    }
  }

  // The client goes: disconnected, its owner told, and the instance waits
  // for the next one.
  void Drop(TInstance& Instance) {
    CancelPending(Instance);
    DisconnectNamedPipe(Instance.Pipe.Get());
    const std::uint64_t client = std::exchange(Instance.Client, 0);
    FEvents.Left(client);
    Listen(Instance);
  }

  // An overlapped call is cancelled and waited for, so that the system no
  // longer writes into the instance's buffer and OVERLAPPED.
  static void CancelPending(TInstance& Instance) {
    if (!Instance.Pending) return;
    CancelIoEx(Instance.Pipe.Get(), &Instance.Overlapped);
    DWORD unused = 0;
    GetOverlappedResult(Instance.Pipe.Get(), &Instance.Overlapped, &unused, TRUE);
    Instance.Pending = false;
  }

  void Close() {
    for (TInstance& instance : FInstances) {
      if (!instance.Pipe.Valid()) continue;
      CancelPending(instance);
      DisconnectNamedPipe(instance.Pipe.Get());
      instance.Pipe.Reset();
      instance.State = TInstance::TState::Broken;
    }
  }

  Platform::ISplashChannelEvents& FEvents;
  std::string FName;
  std::array<TInstance, kInstances> FInstances;
  std::uint64_t FLastClient = 0;
};

}  // namespace

std::unique_ptr<Platform::ISplashChannel> OpenSplashChannel(Platform::ISplashChannelEvents& Events) {
  return std::make_unique<Win32SplashChannel>(Events);
}

}  // namespace ksv::win32
