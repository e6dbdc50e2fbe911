#include "toolkit/process.h"

namespace ksv {

TProcess::~TProcess() = default;  // gives back the handles; the child runs on

std::string TProcess::QuotedCommandLine(const std::string& Path) {
  if (Path.find(' ') != std::string::npos && Path.find('"') == std::string::npos) return '"' + Path + '"';
  return Path;
}

platform::ProcessStartInfo TProcess::StartInfo() const {
  platform::ProcessStartInfo info;
  info.ApplicationName.clear();
  info.CommandLine = QuotedCommandLine(Executable);
  info.InheritHandles = true;
  std::uint32_t flags = 0;
  switch (Priority) {
    case TProcessPriority::ppHigh: flags |= HIGH_PRIORITY_CLASS_FLAG; break;
    case TProcessPriority::ppIdle: flags |= IDLE_PRIORITY_CLASS_FLAG; break;
    case TProcessPriority::ppNormal: flags |= NORMAL_PRIORITY_CLASS_FLAG; break;
    case TProcessPriority::ppRealTime: flags |= REALTIME_PRIORITY_CLASS_FLAG; break;
  }
  if (Options & poDefaultErrorMode) flags |= CREATE_DEFAULT_ERROR_MODE_FLAG;
  if (Options & poNewConsole) flags |= CREATE_NEW_CONSOLE_FLAG;
  if (Options & poNoConsole) flags |= DETACHED_PROCESS_FLAG;
  if (Options & poNewProcessGroup) flags |= CREATE_NEW_PROCESS_GROUP_FLAG;
  if (Options & poRunSuspended) flags |= CREATE_SUSPENDED_FLAG;
  info.CreationFlags = flags;
  // The system's show-window values, in the order of TShowWindowOptions.
  static constexpr std::uint16_t kShow[] = {0, 0, 3, 6, 9, 5, 10, 3, 2, 7, 8, 4, 1};
  info.UseShowWindow = ShowWindow != TShowWindowOptions::swoNone;
  info.ShowWindow = info.UseShowWindow ? kShow[static_cast<int>(ShowWindow)] : 0;
  info.CurrentDirectory.clear();
  return info;
}

void TProcess::Execute() {
  FEnded = false;
  FChild.reset();
  FChild = platform::Current().StartProcess(StartInfo());
}

bool TProcess::Running() {
  if (!FChild || FEnded) return false;
  if (!FChild->Running()) FEnded = true;
  return !FEnded;
}

}  // namespace ksv
