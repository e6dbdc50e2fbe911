#include "toolkit/win32/win32_platform.h"

#include <process.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "toolkit/win32/system_library.h"
#include "toolkit/win32/win32_handles.h"
#include "toolkit/win32/win32_internal.h"

namespace ksv::win32 {

using platform::FileKind;
using platform::FontSpec;
using platform::IWindowHost;
using platform::SysColor;
using platform::TimerId;
using platform::WindowParams;

namespace {

// Threads of the C runtime (which sets up its per-thread data) for work
// beside the GUI thread. A thread whose work is done waits a while for the
// next piece before it ends: under Wine a thread takes about a millisecond
// to start and as long to end (every DLL is told of both), and the start
// has several pieces of work in a row (the pictures, the first surface,
// the animation, the product's check). After the hand-over the idle ones
// end by themselves.
class ThreadPark {
 public:
  // One piece of work and the event that tells it is over.
  struct Task {
    std::function<void()> Work;
    ScopedHandle Done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  };

  // Never destroyed: an idle thread may still look at its list while the
  // program's statics are torn down, until the process ends them all.
  static ThreadPark& Instance() {
    static ThreadPark* const park = new ThreadPark;
    return *park;
  }

  // Hands the task to an idle thread, or to a new one.
  void Run(Task& Work) {
    Parked* idle = nullptr;
    {
      const SlimLockHolder guard(FLock);
      if (!FIdle.empty()) {
        idle = FIdle.back();
        FIdle.pop_back();
      }
    }
    if (idle == nullptr) idle = Spawn();
    idle->Next = &Work;
    SetEvent(idle->Wake.Get());
  }

  // A thread made now and parked at once, so that the first piece of work
  // finds one that has already started. That thread makes a second before
  // it takes any work, for the work that comes while the first is busy: the
  // GUI thread makes none then (the first surface is painted while the
  // pictures are still being decoded). No third is made ahead: under Wine a
  // thread's start is about a millisecond of work, and any work beside the
  // GUI thread slows it while it makes the window. Work that finds both
  // busy (the second band of a picture scaled whole) makes its own.
  void Prepare() {
    Parked* made = Spawn(kPreparedSiblings);
    const SlimLockHolder guard(FLock);
    FIdle.push_back(made);
  }

 private:
  static constexpr DWORD kIdleMs = 2000;
  static constexpr int kPreparedSiblings = 1;

  struct Parked {
    ScopedHandle Wake{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    Task* Next = nullptr;  // set by Run before Wake
    int Siblings = 0;  // threads it makes before it takes work
  };

  Parked* Spawn(int Siblings = 0) {
    auto made = std::make_unique<Parked>();
    if (made->Wake.Get() == nullptr) RaiseLastOSError("CreateEvent");
    made->Siblings = Siblings;
    const std::uintptr_t handle = _beginthreadex(nullptr, 0, &Loop, made.get(), 0, nullptr);
    if (handle == 0) RaiseLastOSError("_beginthreadex");
    CloseHandle(reinterpret_cast<HANDLE>(handle));  // the thread ends by itself
    return made.release();
  }

  // Taken off the idle list by the thread itself when it has waited long
  // enough; false when Run took it first (its task is on the way).
  bool Retire(Parked* Self) {
    const SlimLockHolder guard(FLock);
    const auto it = std::find(FIdle.begin(), FIdle.end(), Self);
    if (it == FIdle.end()) return false;
    FIdle.erase(it);
    return true;
  }

  static unsigned __stdcall Loop(void* Arg) {
    std::unique_ptr<Parked> self(static_cast<Parked*>(Arg));
    ThreadPark& park = Instance();
    if (self->Siblings > 0) {
      // One, which makes the rest in turn: this thread is free for the
      // first work as soon as it can be.
      try {
        Parked* sibling = park.Spawn(self->Siblings - 1);
        // Behind the idle threads that have started: the next work goes to
        // one of those.
        const SlimLockHolder guard(park.FLock);
        park.FIdle.insert(park.FIdle.begin(), sibling);
      } catch (const std::exception&) {
        // None to be had now: the work that would have taken it makes one.
      }
    }
    for (;;) {
      if (WaitForSingleObject(self->Wake.Get(), kIdleMs) == WAIT_TIMEOUT) {
        if (park.Retire(self.get())) return 0;
        WaitForSingleObject(self->Wake.Get(), INFINITE);
      }
      Task* task = std::exchange(self->Next, nullptr);
      task->Work();
      task->Work = nullptr;  // what the work holds goes on this thread
      // The task may be gone once Done is set; the thread is idle before.
      {
        const SlimLockHolder guard(park.FLock);
        park.FIdle.push_back(self.get());
      }
      SetEvent(task->Done.Get());
    }
  }

  SlimLock FLock;
  std::vector<Parked*> FIdle;
};

// One piece of work on a parked thread; joined at the latest when destroyed.
class Win32Thread final : public platform::Platform::IThread {
 public:
  explicit Win32Thread(std::function<void()> Work) {
    FTask.Work = std::move(Work);
    if (FTask.Done.Get() == nullptr) RaiseLastOSError("CreateEvent");
    ThreadPark::Instance().Run(FTask);
    FStarted = true;
  }
  ~Win32Thread() override { Join(); }
  Win32Thread(const Win32Thread&) = delete;
  Win32Thread& operator=(const Win32Thread&) = delete;

  void Join() override {
    if (!FStarted) return;
    WaitForSingleObject(FTask.Done.Get(), INFINITE);
    FStarted = false;
  }

 private:
  ThreadPark::Task FTask;
  bool FStarted = false;
};

// The program's windows take no typed text (a splash, message boxes), so no
// input method serves them. Without one, a thread's first window is made
// without the input method's own hidden window beside it: under Wine that
// halves the time the first CreateWindowEx takes (4.6 to 2.4 ms), and on
// Windows the input method and the text services are not set up for the
// program either. It must come before the program's first window; -1 is
// every thread of the process.
void DisableInputMethod() {
  using ImmDisableImeFn = BOOL(WINAPI*)(DWORD);
  const auto disable = SystemFunction<ImmDisableImeFn>(L"imm32.dll", "ImmDisableIME");
  if (disable != nullptr) disable(static_cast<DWORD>(-1));
}

// The platform table of the Windows backend: the clock, timers, the message
// pump and the screen queries live here; every other concern has its own
// file (see win32_internal.h).
class Win32Platform final : public platform::Platform {
 public:
  // The display first, before the program starts any thread. Under Wine the
  // first call that reaches the display driver (a cursor query loads it and
  // opens this thread's connection to the X server) takes about 5 ms longer
  // once the process has started a thread, and the splash's way to the
  // screen waits for it. On Windows the query costs next to nothing.
  Win32Platform() {
    POINT at{};
    if (GetCursorPos(&at)) FStartCursor = TPoint{at.x, at.y};
    DisableInputMethod();
    // Then a thread for the first work beside the GUI thread, which starts
    // while the form is read.
    try {
      ThreadPark::Instance().Prepare();
    } catch (const std::exception&) {
      // None to be had now: the first work makes its own.
    }
  }
  ~Win32Platform() override {
    for (const auto& [id, tick] : FTimers) KillTimer(nullptr, id);
  }
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  // Local wall-clock time as a day count with the time of day as fraction. Noon on 1899-12-30 is
  // 109205.5 days after the start of 1601, so it yields 0.5. The value jumps when the clock is set
  // or daylight saving changes; MonotonicMs suits measuring durations.
  TDateTime Now() override {
    SYSTEMTIME local;
    GetLocalTime(&local);
    FILETIME ft;
    SystemTimeToFileTime(&local, &ft);
    const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // 100 ns ticks since 1601-01-01; the day count starts at 1899-12-30.
    constexpr double kTicksPerDay = 864000000000.0;
    constexpr double kDaysFrom1601To1899 = 109205.0;
    return static_cast<double>(ticks) / kTicksPerDay - kDaysFrom1601To1899;
  }

  double MonotonicMs() override {
    LARGE_INTEGER frequency{}, counter{};
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0 || !QueryPerformanceCounter(&counter))
      return static_cast<double>(GetTickCount64());
    // Multiplied as double, since a large counter times 1000 could overflow 64 bits. A counter of
    // 25000000 at a frequency of 10000000 gives 2500 ms.
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
  }

  void Sleep(std::uint32_t Milliseconds) override { ::Sleep(Milliseconds); }

  std::unique_ptr<platform::IWindow> NewWindow(IWindowHost& Host, const WindowParams& Params) override {
    // The namespace is spelled out here and in the similar calls below, because the plain name
    // would find this member first and hide the free function.
    return win32::NewWindow(Host, Params);
  }

  // Thread timers: their WM_TIMER messages carry no window and are handled
  // by our own pump, so a tick never runs inside a system frame.
  TimerId StartTimer(std::uint32_t IntervalMs, std::function<void()> OnTick) override {
    // With no window the system picks the id, which is later the message's wParam. Intervals below
    // USER_TIMER_MINIMUM are raised to it, so 0 becomes 10 ms.
    const UINT_PTR id = SetTimer(nullptr, 0, std::max<std::uint32_t>(IntervalMs, USER_TIMER_MINIMUM), nullptr);
    if (id == 0) RaiseLastOSError("SetTimer");
    FTimers[id] = std::make_shared<std::function<void()>>(std::move(OnTick));
    return static_cast<TimerId>(id);
  }

  void StopTimer(TimerId Id) override {
    if (Id == 0) return;
    KillTimer(nullptr, Id);
    FTimers.erase(Id);
  }

  void ProcessMessages() override {
    FStartCursor.reset();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) Dispatch(msg);
  }

  void WaitMessage() override {
    FStartCursor.reset();
    MSG msg;
    if (GetMessageW(&msg, nullptr, 0, 0) > 0) Dispatch(msg);
  }

  void ShowMessage(const std::string& Caption, const std::string& Text, platform::IWindow* Owner) override {
    win32::ShowMessage(Caption, Text, Owner);
  }

  bool ErrorDialog(const std::string& Caption, const std::string& Text, platform::IWindow* Owner) override {
    return win32::ErrorDialog(Caption, Text, Owner);
  }

  std::int32_t ScreenWidth() override { return GetSystemMetrics(SM_CXSCREEN); }
  std::int32_t ScreenHeight() override { return GetSystemMetrics(SM_CYSCREEN); }

  // The first question, before any message is handled, has the answer read
  // when the display was reached, a few milliseconds before: the program has
  // heard of no move since (the splash asks it once, to choose its monitor).
  std::optional<TPoint> CursorPos() override {
    if (const std::optional<TPoint> start = std::exchange(FStartCursor, std::nullopt)) return start;
    POINT p{};
    if (!GetCursorPos(&p)) return std::nullopt;
    return TPoint{p.x, p.y};
  }

  std::optional<std::uintptr_t> MonitorFromPoint(TPoint Point) override {
    // A point outside every monitor gets the closest one.
    HMONITOR monitor = ::MonitorFromPoint(POINT{Point.X, Point.Y}, MONITOR_DEFAULTTONEAREST);
    if (monitor == nullptr) return std::nullopt;
    return reinterpret_cast<std::uintptr_t>(monitor);
  }

  MonitorFacts MonitorFactsOf(std::uintptr_t Monitor) override {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(reinterpret_cast<HMONITOR>(Monitor), &info)) return MonitorFacts{};
    return MonitorFacts{FromRECT(info.rcWork), (info.dwFlags & MONITORINFOF_PRIMARY) != 0};
  }

  std::int32_t MonitorDpi(std::uintptr_t Monitor) override { return win32::MonitorDpi(reinterpret_cast<HMONITOR>(Monitor)); }

  std::int32_t PrimaryDpi() override {
    // The primary monitor's top left corner is the origin of the screen coordinates.
    return win32::MonitorDpi(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  }

  std::int32_t SystemDpi() override { return win32::SystemDpi(); }

  TSize MeasureText(const FontSpec& Font, const std::string& Line) override { return win32::MeasureText(Font, Line); }

  void RenderText(TSurface& Surface, const TRect& Clip, std::int32_t X, std::int32_t Y, const FontSpec& Font,
                  TColor Color, const std::string& Line) override {
    win32::RenderText(Surface, Clip, X, Y, Font, Color, Line);
  }

  TColor GetSysColor(SysColor Which) override {
    return ::GetSysColor(Which == SysColor::ButtonHighlight ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW) & 0xFFFFFF;
  }

  std::string AnsiToUtf8(std::string_view Text) override { return win32::AnsiToUtf8(Text); }

  std::unique_ptr<IThread> StartThread(std::function<void()> Work) override {
    return std::make_unique<Win32Thread>(std::move(Work));
  }

  std::optional<bool> AnimationsWanted() override {
    constexpr UINT kGetClientAreaAnimation = 0x1042;  // SPI_GETCLIENTAREAANIMATION, Windows Vista and later
    BOOL wanted = TRUE;
    if (!SystemParametersInfoW(kGetClientAreaAnimation, 0, &wanted, 0)) return std::nullopt;
    return wanted != FALSE;
  }
  std::unique_ptr<platform::IChildProcess> StartProcess(const platform::ProcessStartInfo& Info) override {
    return win32::StartProcess(Info);
  }
  std::unique_ptr<IElevatedStart> BeginElevated(const platform::ProcessStartInfo& Info,
                                                platform::IWindow* Owner) override {
    return win32::BeginElevated(Info, Owner);
  }
  std::unique_ptr<platform::TProcessHelperCore> NewProcessHelper(const std::string& MarkerName) override {
    return win32::NewProcessHelper(MarkerName);
  }
  platform::StartupSettings StartedWith() override { return win32::StartedWith(); }
  std::optional<std::span<const std::uint8_t>> ProgramResource(const std::string& Name) override {
    return win32::ProgramResource(Name);
  }

  std::string ModuleFileName() override { return win32::ModuleFileName(); }
  FileKind GetFileKind(const std::string& Path) override { return win32::GetFileKind(Path); }
  std::unique_ptr<platform::IHeldFile> OpenHeld(const std::string& Path) override { return win32::OpenHeld(Path); }
  std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& Path) override {
    return win32::ReadWholeFile(Path);
  }
  std::unique_ptr<ISplashChannel> OpenSplashChannel(ISplashChannelEvents& Events) override {
    return win32::OpenSplashChannel(Events);
  }

 private:
  void Dispatch(const MSG& Msg) {
    if (Msg.hwnd == nullptr && Msg.message == WM_TIMER) {
      const auto it = FTimers.find(Msg.wParam);
      // KillTimer leaves a WM_TIMER already queued, so a tick can still arrive after StopTimer;
      // with its entry erased it is dropped here.
      if (it == FTimers.end()) return;
      // Held by its own reference: the tick may stop its timer.
      const std::shared_ptr<std::function<void()>> tick = it->second;
      if (*tick) (*tick)();
      return;
    }
    TranslateMessage(&Msg);
    DispatchMessageW(&Msg);
    // Has to follow DispatchMessageW: only now are the system's frames gone, and an exception kept
    // by CallFromSystem can pass to the pump's caller. Until it is raised, CallFromSystem runs
    // nothing more.
    RaisePending();
  }

  std::map<UINT_PTR, std::shared_ptr<std::function<void()>>> FTimers;
  std::optional<TPoint> FStartCursor;  // read to reach the display; see CursorPos
};

}  // namespace

std::unique_ptr<platform::Platform> NewPlatform() { return std::make_unique<Win32Platform>(); }

}  // namespace ksv::win32
