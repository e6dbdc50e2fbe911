#include "toolkit/process.h"

#include <iterator>

namespace ksv {

namespace {

using platform::StartWindowState;
// In the order of TShowWindowOptions.
constexpr StartWindowState kStates[] = {
    StartWindowState::System,          StartWindowState::Hide,          StartWindowState::Maximize,
    StartWindowState::Minimize,        StartWindowState::Restore,       StartWindowState::Show,
    StartWindowState::ShowDefault,     StartWindowState::ShowMaximized, StartWindowState::ShowMinimized,
    StartWindowState::ShowMinNoActive, StartWindowState::ShowNA,        StartWindowState::ShowNoActivate,
    StartWindowState::ShowNormal};
static_assert(std::size(kStates) == static_cast<std::size_t>(TShowWindowOptions::swoShowNormal) + 1);

}  // namespace

TShowWindowOptions ShowWindowOptionFor(platform::StartWindowState State) {
  for (std::size_t i = 0; i < std::size(kStates); ++i) {
    if (kStates[i] == State) return static_cast<TShowWindowOptions>(i);
  }
  return TShowWindowOptions::swoNone;
}

TProcess::~TProcess() = default;  // gives back the handles; the child runs on

platform::ProcessStartInfo TProcess::StartInfo() const {
  platform::ProcessStartInfo info;
  info.Program = Executable;
  info.InheritHandles = InheritHandles;
  switch (Priority) {
    case TProcessPriority::ppHigh: info.Priority = platform::ProcessPriority::High; break;
    case TProcessPriority::ppIdle: info.Priority = platform::ProcessPriority::Idle; break;
    case TProcessPriority::ppNormal: info.Priority = platform::ProcessPriority::Normal; break;
    case TProcessPriority::ppRealTime: info.Priority = platform::ProcessPriority::RealTime; break;
  }
  info.DefaultErrorMode = (Options & poDefaultErrorMode) != 0;
  info.NewConsole = (Options & poNewConsole) != 0;
  info.NoConsole = (Options & poNoConsole) != 0;
  info.NewProcessGroup = (Options & poNewProcessGroup) != 0;
  info.Suspended = (Options & poRunSuspended) != 0;
  info.WindowState = kStates[static_cast<std::size_t>(ShowWindow)];
  info.TrackTree = TrackTree;
  info.HotKey = HotKey;
  info.ShortcutPath = ShortcutPath;
  return info;
}

void TProcess::Execute() {
  FEnded = false;
  FChild.reset();
  FChild = platform::Current().StartProcess(StartInfo());
}

void TProcess::BeginExecuteElevated(platform::IWindow* Owner) {
  FEnded = false;
  FChild.reset();
  FElevating = platform::Current().BeginElevated(StartInfo(), Owner);
}

bool TProcess::ElevatedStartDone() { return !FElevating || FElevating->Done(); }

bool TProcess::FinishExecuteElevated() {
  if (!FElevating) return false;
  const std::unique_ptr<platform::Platform::IElevatedStart> start = std::move(FElevating);
  FChild = start->Take();
  return FChild != nullptr;
}

std::vector<std::uint32_t> TProcess::TreeProcessIds() {
  if (!FChild) return {};
  return FChild->TreeProcessIds();
}

bool TProcess::Running() {
  if (!FChild || FEnded) return false;
  // The first end seen is latched: the child is not asked again until a new start clears FEnded.
  if (!FChild->Running()) FEnded = true;
  return !FEnded;
}

}  // namespace ksv
