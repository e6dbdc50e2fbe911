// TProcess: starts a child process and answers whether it still runs. It
// never waits for the child and never ends it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/classes.h"
#include "toolkit/platform.h"

namespace ksv {

enum TProcessOption : unsigned {
  poRunSuspended = 1u << 0,
  poWaitOnExit = 1u << 1,
  poUsePipes = 1u << 2,
  poStderrToOutPut = 1u << 3,
  poNoConsole = 1u << 4,
  poNewConsole = 1u << 5,
  poDefaultErrorMode = 1u << 6,
  poNewProcessGroup = 1u << 7,
};
using TProcessOptions = unsigned;

enum class TProcessPriority { ppHigh, ppIdle, ppNormal, ppRealTime };

enum class TShowWindowOptions {
  swoNone, swoHIDE, swoMaximize, swoMinimize, swoRestore, swoShow, swoShowDefault,
  swoShowMaximized, swoShowMinimized, swoshowMinNOActive, swoShowNA, swoShowNoActivate, swoShowNormal
};

// The option that starts a child in the given window state.
TShowWindowOptions ShowWindowOptionFor(platform::StartWindowState State);

class TProcess : public TComponent {
 public:
  TProcess() = default;
  ~TProcess() override;
  static constexpr const char* StaticClassName = "TProcess";
  const char* ClassName() const override { return StaticClassName; }

  std::string Executable;
  TProcessOptions Options = 0;
  TProcessPriority Priority = TProcessPriority::ppNormal;
  TShowWindowOptions ShowWindow = TShowWindowOptions::swoNone;
  // Follow the processes the child starts in turn (see TreeProcessIds).
  bool TrackTree = false;
  // Whether the child inherits this program's inheritable handles.
  bool InheritHandles = true;
  // Passed on to the child (see platform::ProcessStartInfo).
  std::optional<std::uintptr_t> HotKey;
  std::string ShortcutPath;

  // What Execute asks the platform to start for the current settings.
  platform::ProcessStartInfo StartInfo() const;

  // Starts the process and returns without waiting. Raises EOSError with the
  // system's reason when the system refuses, EElevationRequired when only
  // an administrator may start it.
  void Execute();
  // Begins its start with administrator rights through the system's consent
  // prompt owned by Owner, and returns at once: the prompt is answered
  // beside the GUI thread.
  void BeginExecuteElevated(platform::IWindow* Owner);
  // Whether the prompt has been answered (or no start is under way). Does not block.
  bool ElevatedStartDone();
  // Once ElevatedStartDone: whether the program started with a handle to
  // watch it by (false: it started, but the system gave none). Raises
  // EOSError with the system's reason when the user declined or the start
  // failed.
  bool FinishExecuteElevated();
  // Does not block; once false, stays false.
  bool Running();
  std::uint32_t ProcessID() const { return FChild ? FChild->ProcessId() : 0; }
  // The running processes of the child's tree (the child alone where the
  // tree is not followed); empty once all have ended. Does not block.
  std::vector<std::uint32_t> TreeProcessIds();

 private:
  std::unique_ptr<platform::IChildProcess> FChild;
  std::unique_ptr<platform::Platform::IElevatedStart> FElevating;
  bool FEnded = false;
};

}  // namespace ksv
