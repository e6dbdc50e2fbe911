// TProcess: starts a child process and answers whether it still runs. It
// never waits for the child and never ends it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

// Creation flags and show-window values as the system defines them.
inline constexpr std::uint32_t CREATE_DEFAULT_ERROR_MODE_FLAG = 0x04000000;
inline constexpr std::uint32_t NORMAL_PRIORITY_CLASS_FLAG = 0x00000020;
inline constexpr std::uint32_t IDLE_PRIORITY_CLASS_FLAG = 0x00000040;
inline constexpr std::uint32_t HIGH_PRIORITY_CLASS_FLAG = 0x00000080;
inline constexpr std::uint32_t REALTIME_PRIORITY_CLASS_FLAG = 0x00000100;
inline constexpr std::uint32_t CREATE_NEW_CONSOLE_FLAG = 0x00000010;
inline constexpr std::uint32_t CREATE_NEW_PROCESS_GROUP_FLAG = 0x00000200;
inline constexpr std::uint32_t CREATE_SUSPENDED_FLAG = 0x00000004;
inline constexpr std::uint32_t DETACHED_PROCESS_FLAG = 0x00000008;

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

  // What Execute hands to the system for the current settings.
  platform::ProcessStartInfo StartInfo() const;
  // The command line for an executable path: the path in double quotes when
  // it holds a blank and no double quote, else the path unchanged.
  static std::string QuotedCommandLine(const std::string& Path);

  // Starts the process and returns without waiting. Raises EOSError with the
  // system's reason when the system refuses.
  void Execute();
  // Does not block; once false, stays false.
  bool Running();
  std::uint32_t ProcessID() const { return FChild ? FChild->ProcessId() : 0; }

 private:
  std::unique_ptr<platform::IChildProcess> FChild;
  bool FEnded = false;
};

}  // namespace ksv
