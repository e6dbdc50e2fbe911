// A started program's tree followed by parent ids, where no job can hold
// it: a ToolHelp snapshot of the system's processes at each look, each
// process of the tree held by a handle (so that its id names no other
// process meanwhile), and its creation time from GetProcessTimes, so that a
// process whose parent id belonged to an earlier process is not taken for a
// child (toolkit/process_tree.h has the rule).
#include <windows.h>
#include <tlhelp32.h>

#include <optional>
#include <utility>
#include <vector>

#include "toolkit/win32/win32_handles.h"
#include "toolkit/win32/win32_internal.h"

namespace ksv::win32 {

namespace {

// What the tree needs of a process: whether it has ended, and when it was
// created. Granted for processes of the same user at a higher integrity
// level too (a program started with administrator rights).
constexpr DWORD kTreeAccess = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;

class Win32TreeProcess final : public platform::ITreeProcess {
 public:
  Win32TreeProcess(ScopedHandle Process, std::uint64_t CreatedAt)
      : FProcess(std::move(Process)), FCreatedAt(CreatedAt) {}
  bool Running() override { return WaitForSingleObject(FProcess.Get(), 0) == WAIT_TIMEOUT; }
  std::uint64_t CreatedAt() const override { return FCreatedAt; }

 private:
  ScopedHandle FProcess;
  std::uint64_t FCreatedAt;
};

// Holds the process; none when the system gives no creation time for it.
std::unique_ptr<platform::ITreeProcess> Hold(ScopedHandle Process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!Process.Valid() || !GetProcessTimes(Process.Get(), &created, &exited, &kernel, &user)) return nullptr;
  const std::uint64_t at = (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  return std::make_unique<Win32TreeProcess>(std::move(Process), at);
}

class Win32TreeSystem final : public platform::ITreeSystem {
 public:
  std::unique_ptr<platform::ITreeProcess> Open(std::uint32_t Id) override {
    return Hold(ScopedHandle(OpenProcess(kTreeAccess, FALSE, Id)));
  }
  std::optional<std::vector<platform::ProcessEntry>> Snapshot() override;
  double NowMs() override { return static_cast<double>(GetTickCount64()); }
};

std::optional<std::vector<platform::ProcessEntry>> Win32TreeSystem::Snapshot() {
  const ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.Valid()) return std::nullopt;
  std::vector<platform::ProcessEntry> entries;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry))
    entries.push_back({entry.th32ProcessID, entry.th32ParentProcessID});
  if (GetLastError() != ERROR_NO_MORE_FILES) return std::nullopt;
  return entries;
}

}  // namespace

std::unique_ptr<platform::TParentIdTree> ParentIdTreeOf(HANDLE Process, DWORD ProcessId) {
  HANDLE own = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), Process, GetCurrentProcess(), &own, kTreeAccess, FALSE, 0))
    return nullptr;
  std::unique_ptr<platform::ITreeProcess> root = Hold(ScopedHandle(own));
  if (!root) return nullptr;
  return std::make_unique<platform::TParentIdTree>(ProcessId, std::move(root), std::make_unique<Win32TreeSystem>());
}

}  // namespace ksv::win32
