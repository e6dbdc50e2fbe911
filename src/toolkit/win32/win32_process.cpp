// Starting the product on Windows. A start that follows the tree runs the
// program inside a job object of its own, so that processes it starts in
// turn (an update stub that hands over to the real program, a program that
// re-launches itself) are still known. The job never ends its processes
// (no kill-on-close: the product outlives a launcher that is killed) and lets
// them break away. Where the program cannot join a job (a launcher that is
// itself in one, where the system allows one job per process; a program
// that needs administrator rights, started through the system's consent
// prompt), its tree is followed by parent ids (win32_tree.cpp).
#include <windows.h>
#include <objbase.h>
#include <process.h>
#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/errors.h"
#include "toolkit/win32/win32_handles.h"
#include "toolkit/win32/win32_internal.h"

namespace ksv::win32 {

namespace {

// ERROR_ELEVATION_REQUIRED, which not every SDK's headers name.
constexpr DWORD kErrorElevationRequired = 740;

class Win32ChildProcess final : public platform::IChildProcess {
 public:
  // ByParents: the tree followed by parent ids, where no job holds it.
  Win32ChildProcess(ScopedHandle Process, DWORD ProcessId, ScopedHandle Job,
                    std::unique_ptr<platform::TParentIdTree> ByParents = nullptr)
      : FProcess(std::move(Process)), FJob(std::move(Job)), FByParents(std::move(ByParents)), FProcessId(ProcessId) {}

  bool Running() override {
    if (FRunning) FRunning = WaitForSingleObject(FProcess.Get(), 0) == WAIT_TIMEOUT;
    return FRunning;
  }
  std::uint32_t ProcessId() const override { return FProcessId; }

  std::vector<std::uint32_t> TreeProcessIds() override {
    if (FByParents) return FByParents->Look();
    std::vector<std::uint32_t> ids;
    if (Running()) ids.push_back(FProcessId);
    if (FJob.Valid()) AddJobProcessIds(ids);
    return ids;
  }
  bool TracksTree() const override { return FJob.Valid() || FByParents != nullptr; }

 private:
  // Adds the job's other running processes; none when the system does not
  // answer. A tree of more processes than the list holds is followed
  // through the first of them, which is plenty for a product.
  void AddJobProcessIds(std::vector<std::uint32_t>& Ids) {
    struct {
      JOBOBJECT_BASIC_PROCESS_ID_LIST List;
      ULONG_PTR More[255];
    } job{};
    if (!QueryInformationJobObject(FJob.Get(), JobObjectBasicProcessIdList, &job, sizeof job, nullptr) &&
        GetLastError() != ERROR_MORE_DATA)
      return;
    // The started process is asked through its own handle, which cannot be
    // mistaken for a later process that got the same number.
    const ULONG_PTR* list = job.List.ProcessIdList;
    for (DWORD i = 0; i < job.List.NumberOfProcessIdsInList && i < 256; ++i) {
      if (list[i] != FProcessId) Ids.push_back(static_cast<std::uint32_t>(list[i]));
    }
  }

  ScopedHandle FProcess;
  ScopedHandle FJob;
  std::unique_ptr<platform::TParentIdTree> FByParents;
  DWORD FProcessId;
  bool FRunning = true;
};

// A job for the product's tree, or none where the system gives none.
ScopedHandle NewTreeJob() {
  ScopedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.Valid()) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  if (!SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) job.Reset();
  return job;
}

}  // namespace

std::unique_ptr<platform::IChildProcess> StartProcess(const platform::ProcessStartInfo& Info) {
  const std::string line = CommandLineFor(Info);
  std::wstring commandLine = Widen(line);
  const std::wstring directory = Widen(Info.WorkingFolder);
  SECURITY_ATTRIBUTES processAttributes{};
  processAttributes.nLength = sizeof(processAttributes);
  SECURITY_ATTRIBUTES threadAttributes{};
  threadAttributes.nLength = sizeof(threadAttributes);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (const std::optional<WORD> show = ShowWindowFor(Info)) {
    startup.dwFlags |= STARTF_USESHOWWINDOW;
    startup.wShowWindow = *show;
  }
  // The shortcut's hot key travels in place of the standard input handle.
  if (Info.HotKey) {
    startup.dwFlags |= STARTF_USEHOTKEY;
    startup.hStdInput = reinterpret_cast<HANDLE>(*Info.HotKey);
  }
  std::wstring shortcut = Widen(Info.ShortcutPath);
  if (!shortcut.empty()) {
    startup.dwFlags |= STARTF_TITLEISLINKNAME;
    startup.lpTitle = shortcut.data();
  }
  ScopedHandle job;
  if (Info.TrackTree) job = NewTreeJob();
  // Suspended until it is in the job, so that nothing it starts escapes the
  // tree, and until it may take the foreground, so that its first window
  // may come to the front.
  const DWORD flags = CreationFlagsFor(Info) | CREATE_SUSPENDED;
  PROCESS_INFORMATION pi{};
  // No application name: the system finds the program from the command
  // line's first word, as it always has for the launcher.
  if (!CreateProcessW(nullptr, commandLine.data(), &processAttributes, &threadAttributes,
                      Info.InheritHandles ? TRUE : FALSE, flags, nullptr,
                      directory.empty() ? nullptr : directory.c_str(), &startup, &pi)) {
    const DWORD code = GetLastError();
    const std::string reason = "Failed to execute " + line + ": " + SystemMessage(code);
    if (code == kErrorElevationRequired) throw EElevationRequired(reason);
    throw EOSError(reason);
  }
  ScopedHandle process(pi.hProcess);
  const ScopedHandle thread(pi.hThread);
  // A process that is already in a job of its own (Windows 7 allows no
  // nesting) cannot join ours: its tree is then followed by parent ids, as
  // where no job could be had at all.
  if (job.Valid() && !AssignProcessToJobObject(job.Get(), process.Get())) job.Reset();
  std::unique_ptr<platform::TParentIdTree> byParents;
  if (Info.TrackTree && !job.Valid()) byParents = ParentIdTreeOf(process.Get(), pi.dwProcessId);
  AllowSetForegroundWindow(pi.dwProcessId);
  if (!Info.Suspended && ResumeThread(thread.Get()) == static_cast<DWORD>(-1)) {
    const DWORD code = GetLastError();
    TerminateProcess(process.Get(), 1);  // it never ran a single instruction
    throw EOSError("Failed to execute " + line + ": " + SystemMessage(code));
  }
  return std::make_unique<Win32ChildProcess>(std::move(process), pi.dwProcessId, std::move(job),
                                             std::move(byParents));
}

namespace {

// What the thread of an elevated start is given (copied: the GUI thread
// goes on) and what it answers.
struct ElevatedRequest {
  std::wstring File;
  std::wstring Parameters;
  std::wstring Directory;
  HWND Owner = nullptr;
  int Show = SW_SHOWNORMAL;
  std::optional<std::uintptr_t> HotKey;
};

struct ElevatedOutcome {
  SlimLock Lock;
  bool Done = false;
  bool Abandoned = false;  // the start's owner is gone: the handle is closed
  HANDLE Process = nullptr;
  DWORD Error = 0;
};

// On the start's own thread. ShellExecuteEx asks for COM on the thread that
// calls it, in a single-threaded apartment; the consent prompt then waits
// there, while the splash's thread goes on painting and answering.
void RunElevated(const ElevatedRequest& Request, ElevatedOutcome& Outcome) {
  using CoInitializeExFn = HRESULT(WINAPI*)(LPVOID, DWORD);
  using CoUninitializeFn = void(WINAPI*)();
  using ShellExecuteExFn = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);
  // Shell32 and COM are large and needed only here: loaded from the system
  // folder when a product asks for administrator rights, not at every start.
  static const struct {
    CoInitializeExFn coInitializeEx = SystemFunction<CoInitializeExFn>(L"ole32.dll", "CoInitializeEx");
    CoUninitializeFn coUninitialize = SystemFunction<CoUninitializeFn>(L"ole32.dll", "CoUninitialize");
    ShellExecuteExFn shellExecuteEx = SystemFunction<ShellExecuteExFn>(L"shell32.dll", "ShellExecuteExW");
  } api;
  HANDLE process = nullptr;
  DWORD error = 0;
  if (api.shellExecuteEx == nullptr || api.coInitializeEx == nullptr || api.coUninitialize == nullptr) {
    error = ERROR_PROC_NOT_FOUND;
  } else {
    const HRESULT com = api.coInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    // Our own messages report failures; the process handle is kept; the
    // call returns once the start is over. No zone check: the digest has
    // shown that this is the file that shipped with the launcher, which the
    // user started with whatever mark it carried, and the plain start
    // (CreateProcess) never asks either. The consent prompt itself still
    // names the program and its publisher.
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC | SEE_MASK_NOZONECHECKS;
    execute.hwnd = Request.Owner;
    execute.lpVerb = L"runas";
    execute.lpFile = Request.File.c_str();
    execute.lpParameters = Request.Parameters.empty() ? nullptr : Request.Parameters.c_str();
    execute.lpDirectory = Request.Directory.empty() ? nullptr : Request.Directory.c_str();
    execute.nShow = Request.Show;
    // The shortcut's hot key goes along; its path has no place here.
    if (Request.HotKey) {
      execute.fMask |= SEE_MASK_HOTKEY;
      execute.dwHotKey = static_cast<DWORD>(*Request.HotKey);
    }
    if (api.shellExecuteEx(&execute)) {
      process = execute.hProcess;
    } else {
      error = GetLastError();
      if (error == 0) error = ERROR_CANCELLED;
    }
    if (SUCCEEDED(com)) api.coUninitialize();
  }
  const SlimLockHolder lock(Outcome.Lock);
  if (Outcome.Abandoned) {
    if (process != nullptr) CloseHandle(process);
    return;
  }
  Outcome.Process = process;
  Outcome.Error = error;
  Outcome.Done = true;
}

// A thread of the C runtime for one elevated start; it owns what it is given.
struct ElevatedJob {
  ElevatedRequest Request;
  std::shared_ptr<ElevatedOutcome> Outcome;
};

unsigned __stdcall RunElevatedJob(void* Job) {
  const std::unique_ptr<ElevatedJob> job(static_cast<ElevatedJob*>(Job));
  RunElevated(job->Request, *job->Outcome);
  return 0;
}

class Win32ElevatedStart final : public platform::Platform::IElevatedStart {
 public:
  Win32ElevatedStart(std::shared_ptr<ElevatedOutcome> Outcome, bool TrackTree)
      : FOutcome(std::move(Outcome)), FTrackTree(TrackTree) {}
  ~Win32ElevatedStart() override {
    const SlimLockHolder lock(FOutcome->Lock);
    FOutcome->Abandoned = true;
    if (FOutcome->Process != nullptr) CloseHandle(std::exchange(FOutcome->Process, nullptr));
  }
  bool Done() override {
    const SlimLockHolder lock(FOutcome->Lock);
    return FOutcome->Done;
  }
  std::unique_ptr<platform::IChildProcess> Take() override {
    ScopedHandle process;
    DWORD error = 0;
    {
      const SlimLockHolder lock(FOutcome->Lock);
      process.Reset(std::exchange(FOutcome->Process, nullptr));
      error = FOutcome->Error;
    }
    if (error != 0) throw EOSError(SystemMessage(error));
    if (!process.Valid()) return nullptr;
    const DWORD id = GetProcessId(process.Get());
    AllowSetForegroundWindow(id);
    // No job of ours may hold a program with administrator rights: its tree
    // is followed by parent ids.
    std::unique_ptr<platform::TParentIdTree> byParents;
    if (FTrackTree) byParents = ParentIdTreeOf(process.Get(), id);
    return std::make_unique<Win32ChildProcess>(std::move(process), id, ScopedHandle(), std::move(byParents));
  }

 private:
  std::shared_ptr<ElevatedOutcome> FOutcome;
  bool FTrackTree;
};

}  // namespace

std::unique_ptr<platform::Platform::IElevatedStart> BeginElevated(const platform::ProcessStartInfo& Info,
                                                                platform::IWindow* Owner) {
  // The thread holds what it needs and is not waited for (its handle is
  // closed at once): a start whose owner has gone finishes on its own and
  // lets its handle go.
  auto job = std::make_unique<ElevatedJob>();
  ElevatedRequest& request = job->Request;
  request.File = Widen(Info.Program);
  // The arguments quoted as CreateProcess would get them.
  request.Parameters = Widen(ArgumentsFor(Info));
  request.Directory = Widen(Info.WorkingFolder);
  request.Owner = Owner != nullptr ? reinterpret_cast<HWND>(Owner->NativeHandle()) : nullptr;
  request.Show = ShowWindowFor(Info).value_or(SW_SHOWNORMAL);
  request.HotKey = Info.HotKey;
  job->Outcome = std::make_shared<ElevatedOutcome>();
  std::shared_ptr<ElevatedOutcome> outcome = job->Outcome;
  const std::uintptr_t thread = _beginthreadex(nullptr, 0, &RunElevatedJob, job.get(), 0, nullptr);
  if (thread == 0) RaiseLastOSError("_beginthreadex");
  job.release();  // the thread's now
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  return std::make_unique<Win32ElevatedStart>(std::move(outcome), Info.TrackTree);
}

platform::StartupSettings StartedWith() {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  platform::StartupSettings settings;
  if ((startup.dwFlags & STARTF_USESHOWWINDOW) != 0) {
    using platform::StartWindowState;
    switch (startup.wShowWindow) {
      case SW_HIDE: settings.WindowState = StartWindowState::Hide; break;
      case SW_SHOWNORMAL: settings.WindowState = StartWindowState::ShowNormal; break;
      case SW_SHOWMINIMIZED: settings.WindowState = StartWindowState::ShowMinimized; break;
      case SW_SHOWMAXIMIZED: settings.WindowState = StartWindowState::ShowMaximized; break;
      case SW_SHOWNOACTIVATE: settings.WindowState = StartWindowState::ShowNoActivate; break;
      case SW_SHOW: settings.WindowState = StartWindowState::Show; break;
      case SW_MINIMIZE:
      case SW_FORCEMINIMIZE: settings.WindowState = StartWindowState::Minimize; break;
      case SW_SHOWMINNOACTIVE: settings.WindowState = StartWindowState::ShowMinNoActive; break;
      case SW_SHOWNA: settings.WindowState = StartWindowState::ShowNA; break;
      case SW_RESTORE: settings.WindowState = StartWindowState::Restore; break;
      case SW_SHOWDEFAULT: settings.WindowState = StartWindowState::ShowDefault; break;
      default: break;  // no command the system knows: as if none was given
    }
  }
  if ((startup.dwFlags & STARTF_USEHOTKEY) != 0)
    settings.HotKey = reinterpret_cast<std::uintptr_t>(startup.hStdInput);
  if ((startup.dwFlags & STARTF_TITLEISLINKNAME) != 0 && startup.lpTitle != nullptr)
    settings.ShortcutPath = Narrow(startup.lpTitle);
  return settings;
}

}  // namespace ksv::win32
