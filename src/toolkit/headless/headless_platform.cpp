/*
 * Stands in for the operating system in tests: windows, dialogs, timers, child processes and the
 * splash channel live in records in memory, under a virtual clock, while files are read from the
 * real file system. The clock moves through AdvanceTo, which Sleep and WaitMessage call; due
 * timers and scheduled actions then run one by one through DispatchOneDue. What a child process
 * does comes from scripts queued beforehand, and its state at a moment is worked out from its
 * start time and the clock. The objects handed out keep references to the platform, so it must
 * outlive them. Many records take a number from TakeSeq, which puts events of different kinds in
 * one order.
 */
#include "toolkit/headless/headless_platform.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <utility>

#include "base/errors.h"
#include "toolkit/process_tree.h"

namespace ksv::headless {

namespace fs = std::filesystem;

namespace {

// The bytes go through a u8string so that the path is built from UTF-8; a path made from a plain
// string would be read in the system's own narrow encoding, which on Windows need not be UTF-8.
fs::path PathOf(const std::string& Utf8) {
  return fs::path(std::u8string(Utf8.begin(), Utf8.end()));
}

// A process a tree followed by parent ids holds: a scripted child or one
// of the system's other processes, found by id among those that run.
class HeadlessTreeProcess final : public platform::ITreeProcess {
 public:
  HeadlessTreeProcess(HeadlessPlatform& P, std::uint32_t Id, double CreatedMs) : FPlatform(P), FId(Id), FCreatedMs(CreatedMs) {}
  bool Running() override {
    // The start time must match as well as the id, so another process under the same id does not
    // pass for this one. Comparing doubles exactly works because FCreatedMs was copied unchanged
    // from the same record.
    if (const ChildRecord* child = FPlatform.FindChild(FId); child != nullptr && child->StartMs == FCreatedMs)
      return child->Running(FPlatform.NowMs());
    for (const HeadlessPlatform::OtherProcess& p : FPlatform.OtherProcesses) {
      if (p.Id == FId && p.FromMs == FCreatedMs) return FPlatform.NowMs() < p.UntilMs;
    }
    return false;
  }
  // In microseconds of virtual time, shifted so that a time before 0 is
  // still a positive number.
  std::uint64_t CreatedAt() const override { return static_cast<std::uint64_t>((FCreatedMs + 1e9) * 1000.0); }

 private:
  HeadlessPlatform& FPlatform;
  std::uint32_t FId;
  double FCreatedMs;
};

// Every process that runs now, as a snapshot lists it; the program under
// test is the parent of what it started.
constexpr std::uint32_t kOwnProcessId = 100;

// Lists what runs at the current virtual time. The program under test has no entry of its own
// here; its id appears only as a parent.
std::vector<platform::ProcessEntry> RunningProcesses(const HeadlessPlatform& P) {
  std::vector<platform::ProcessEntry> out;
  for (const ChildRecord& c : P.Children()) {
    // A refused start leaves a record with id 0, which never was a process. ParentId 0 marks a
    // child that the program started itself, so it is listed under parent 100.
    if (c.ProcessId != 0 && c.Running(P.NowMs())) out.push_back({c.ProcessId, c.ParentId == 0 ? kOwnProcessId : c.ParentId});
  }
  for (const HeadlessPlatform::OtherProcess& p : P.OtherProcesses) {
    // The end time is exclusive: a process from 100 until 300 is listed at 100 and at 299, but not
    // at 300.
    if (P.NowMs() >= p.FromMs && P.NowMs() < p.UntilMs) out.push_back({p.Id, p.ParentId});
  }
  return out;
}

// Gives null when nothing with this id runs now. The start time goes into the result, which ties
// it to this very process and not just to its id.
std::unique_ptr<platform::ITreeProcess> OpenRunning(HeadlessPlatform& P, std::uint32_t Id) {
  for (const ChildRecord& c : P.Children()) {
    if (c.ProcessId == Id && c.Running(P.NowMs())) return std::make_unique<HeadlessTreeProcess>(P, Id, c.StartMs);
  }
  for (const HeadlessPlatform::OtherProcess& p : P.OtherProcesses) {
    if (p.Id == Id && P.NowMs() >= p.FromMs && P.NowMs() < p.UntilMs)
      return std::make_unique<HeadlessTreeProcess>(P, Id, p.FromMs);
  }
  return nullptr;
}

// The tree of Root by parent ids, as the Windows backend follows it without a job.
class HeadlessTreeSystem final : public platform::ITreeSystem {
 public:
  explicit HeadlessTreeSystem(HeadlessPlatform& P) : FPlatform(P) {}
  std::unique_ptr<platform::ITreeProcess> Open(std::uint32_t Id) override { return OpenRunning(FPlatform, Id); }
  std::optional<std::vector<platform::ProcessEntry>> Snapshot() override {
    // An unavailable snapshot is told apart from an empty one, and leaves no entry in
    // SnapshotTimes.
    if (!FPlatform.SnapshotsAvailable) return std::nullopt;
    FPlatform.SnapshotTimes.push_back(FPlatform.NowMs());
    return RunningProcesses(FPlatform);
  }
  double NowMs() override { return FPlatform.NowMs(); }

 private:
  HeadlessPlatform& FPlatform;
};

// The root's process object is built straight from the record, not through Open, so it exists even
// if the root has already ended. Only the id and start time are taken from Root; no reference to
// the record is kept.
std::unique_ptr<platform::TParentIdTree> ParentIdTreeOf(HeadlessPlatform& P, const ChildRecord& Root) {
  return std::make_unique<platform::TParentIdTree>(
      Root.ProcessId, std::make_unique<HeadlessTreeProcess>(P, Root.ProcessId, Root.StartMs),
      std::make_unique<HeadlessTreeSystem>(P));
}

// The program's handle on a started child. It holds the id and looks the record up on each query,
// so its answers follow the virtual clock.
class HeadlessChild : public platform::IChildProcess {
 public:
  // Tracks: the tree is followed in a job; ByParents, when given, follows
  // it by parent ids instead.
  HeadlessChild(HeadlessPlatform& P, std::uint32_t Id, bool Tracks,
                std::unique_ptr<platform::TParentIdTree> ByParents = nullptr)
      : FPlatform(P), FId(Id), FTracks(Tracks), FByParents(std::move(ByParents)) {}
  bool Running() override {
    // The hook runs before the lookup, so anything it changes, the clock included, already counts
    // in this answer.
    if (FPlatform.OnProcessQuery) FPlatform.OnProcessQuery();
    const ChildRecord* child = FPlatform.FindChild(FId);
    return child != nullptr && child->Running(FPlatform.NowMs());
  }
  std::uint32_t ProcessId() const override { return FId; }
  // Picks the way to follow the tree: by parent ids if FByParents is there, else by the job's tree
  // id, else just the child itself. The hook runs once on each path; on the last one Running calls
  // it.
  std::vector<std::uint32_t> TreeProcessIds() override {
    if (FByParents) {
      if (FPlatform.OnProcessQuery) FPlatform.OnProcessQuery();
      return FByParents->Look();
    }
    if (FTracks) {
      if (FPlatform.OnProcessQuery) FPlatform.OnProcessQuery();
      return FPlatform.TreeOf(FId);
    }
    if (Running()) return {FId};
    return {};
  }
  bool TracksTree() const override { return FTracks || FByParents != nullptr; }

 private:
  HeadlessPlatform& FPlatform;
  std::uint32_t FId;
  bool FTracks;
  std::unique_ptr<platform::TParentIdTree> FByParents;
};

// A file kept open, whose path stands in HeldPaths for as long as the object lives. BeginElevated
// copies that set, which shows what was held when the prompt came up.
class HeadlessHeldFile : public platform::IHeldFile {
 public:
  HeadlessHeldFile(HeadlessPlatform& P, std::string Path, std::ifstream Stream, std::optional<std::size_t> FailAfter)
      : FPlatform(P), FPath(std::move(Path)), FStream(std::move(Stream)), FFailAfter(FailAfter) {
    FPlatform.HeldPaths.insert(FPath);
  }
  // Erasing through the iterator removes a single entry, where erasing by key would remove every
  // equal one. The constructor put the path in, so the lookup has something to find.
  ~HeadlessHeldFile() override { FPlatform.HeldPaths.erase(FPlatform.HeldPaths.find(FPath)); }
  // A copy would take the path out of HeldPaths a second time when destroyed.
  HeadlessHeldFile(const HeadlessHeldFile&) = delete;
  HeadlessHeldFile& operator=(const HeadlessHeldFile&) = delete;
  std::size_t Read(std::uint8_t* Buffer, std::size_t Count) override {
    // The requested count decides, not what the file still holds. With a limit of 100 and 64 bytes
    // done, asking for 36 succeeds, but asking for 64 throws before anything is read.
    if (FFailAfter && FDone + Count > *FFailAfter) {
      throw EOSError("The device is not ready.");
    }
    FStream.read(reinterpret_cast<char*>(Buffer), static_cast<std::streamsize>(Count));
    // A short count, or 0 at the end of the file, is a normal result and not an error; FDone grows
    // by what was really read.
    const auto got = static_cast<std::size_t>(FStream.gcount());
    FDone += got;
    return got;
  }

 private:
  HeadlessPlatform& FPlatform;
  std::string FPath;
  std::ifstream FStream;
  std::optional<std::size_t> FFailAfter;
  std::size_t FDone = 0;
};

// The marker and the window listing, as the Windows backend does them with a
// global atom and window enumeration.
class HeadlessProcessHelper final : public platform::TProcessHelperCore {
 public:
  HeadlessProcessHelper(HeadlessPlatform& P, const std::string& MarkerName)
      : FPlatform(P), FKey(HeadlessPlatform::AtomKey(MarkerName)) {
    // Whether the marker existed is settled here once, before this helper adds its own; asked
    // later, the atom would be found in either case.
    FExisted = FPlatform.Atoms.count(FKey) != 0;
    if (!FExisted) FPlatform.Atoms[FKey] = 1;
  }
  ~HeadlessProcessHelper() override {
    // Only the helper that added the atom removes it, so a second one under the same name leaves
    // the first one's marker in place when it goes.
    if (!FExisted) FPlatform.Atoms.erase(FKey);
  }
  HeadlessProcessHelper(const HeadlessProcessHelper&) = delete;
  HeadlessProcessHelper& operator=(const HeadlessProcessHelper&) = delete;

  bool AlreadyRunning() override { return FExisted; }
  // Windows come in the order of the given ids, then in script order. Unknown ids are skipped and
  // ended children add nothing, while the monitors are listed in any case, even for an empty list
  // of ids.
  platform::WindowListing ListWindows(std::span<const std::uint32_t> ProcessIds) override {
    FPlatform.ProbeTimes.push_back(FPlatform.NowMs());
    platform::WindowListing listing;
    for (const std::uint32_t id : ProcessIds) {
      const ChildRecord* child = FPlatform.FindChild(id);
      if (child == nullptr) continue;
      for (const platform::WindowFacts& w : child->WindowsAt(FPlatform.NowMs())) listing.Windows.push_back(w);
    }
    for (const MonitorInfo& m : FPlatform.Monitors) listing.Monitors.push_back(m.Bounds);
    return listing;
  }
  std::optional<std::string> ProgramPath(std::uint32_t ProcessId) override {
    const ChildRecord* child = FPlatform.FindChild(ProcessId);
    // An ended child still has its record, so finding it is not enough; only a running process has
    // a path to report.
    if (child == nullptr || !child->Running(FPlatform.NowMs())) return std::nullopt;
    return child->ProgramPath();
  }
  void AllowForeground(std::uint32_t ProcessId) override { FPlatform.ForegroundAllowed.push_back(ProcessId); }
  void GiveForeground(std::uintptr_t Window) override {
    FPlatform.Foregrounds.push_back({FPlatform.NowMs(), Window, FPlatform.TakeSeq()});
  }

 private:
  HeadlessPlatform& FPlatform;
  std::string FKey;
  bool FExisted = false;
};

}  // namespace

// ---- windows -----------------------------------------------------------------

class HeadlessWindow : public platform::IWindow {
 public:
  // Keeps a reference into the platform's list of windows, and all visible state lives in that
  // record, so a test can still read it after the window is destroyed.
  HeadlessWindow(HeadlessPlatform& P, WindowRecord& Record) : FPlatform(P), FRecord(Record) {}
  ~HeadlessWindow() override {
    FRecord.Alive = false;
    FRecord.Shown = false;
    // Alive and Host are what the scheduled setting and DPI changes check before they call a host;
    // clearing them keeps those calls away from a window that is gone.
    FRecord.Host = nullptr;
    Log(WindowEvent::TKind::Destroyed);
  }
  void SetBounds(const TRect& Bounds) override {
    FRecord.Bounds = Bounds;
    Log(WindowEvent::TKind::SetBounds);
  }
  TRect Bounds() const override { return FRecord.Bounds; }
  void Show() override {
    FRecord.Shown = true;
    Log(WindowEvent::TKind::Show);
  }
  void Hide() override {
    FRecord.Shown = false;
    // A hidden window cannot hold the focus, the same rule that makes SetFocus ignore one. Showing
    // it again does not bring the focus back.
    FRecord.Focused = false;
    Log(WindowEvent::TKind::Hide);
  }
  bool Showing() const override { return FRecord.Shown; }
  void SetFocus() override {
    if (!FRecord.Shown) return;  // a hidden window cannot take the focus
    FRecord.Focused = true;
    Log(WindowEvent::TKind::SetFocus);
  }
  void BringToFront() override {
    ++FRecord.BringToFrontCount;
    Log(WindowEvent::TKind::BringToFront);
  }
  void SetTopmost(bool Topmost) override {
    FRecord.Topmost = Topmost;
    Log(Topmost ? WindowEvent::TKind::Topmost : WindowEvent::TKind::NotTopmost);
  }
  bool Topmost() const { return FRecord.Topmost; }
  void Present(const TSurface& Surface, const TRect& Area) override {
    TSurface& screen = FRecord.Screen;
    // Area may cover just a part of the surface, so after a change of size the old pixels are
    // wiped to 0; otherwise the part not copied would show leftovers of the former layout.
    if (screen.Width != Surface.Width || screen.Height != Surface.Height) {
      screen.SetSize(Surface.Width, Surface.Height);
      std::fill(screen.Pixels.begin(), screen.Pixels.end(), 0u);
    }
    // Area is cut to the surface, and the screen has the same size by now, so both rows are
    // accessed within bounds. On a surface 40 wide, an area from -5 to 50 becomes 0 to 40.
    const std::int32_t left = std::max(Area.Left, 0), top = std::max(Area.Top, 0);
    const std::int32_t right = std::min(Area.Right, Surface.Width);
    const std::int32_t bottom = std::min(Area.Bottom, Surface.Height);
    // An empty area copies nothing and leaves no entry in Presents, though the screen may already
    // have been resized above.
    if (right <= left || bottom <= top) return;
    for (std::int32_t y = top; y < bottom; ++y) {
      std::copy(Surface.Row(y) + left, Surface.Row(y) + right, screen.Row(y) + left);
    }
    FRecord.Presents.push_back({FPlatform.NowMs(), TRect{left, top, right, bottom}, FPlatform.TakeSeq()});
  }
  std::uintptr_t NativeHandle() const override { return 0; }
  void SetOpacity(std::uint8_t Alpha) override {
    // Full opacity is dropped only while nothing else was set before: the calls 255, 128, 255
    // leave 128 and 255 in the record.
    if (FRecord.Opacities.empty() && Alpha == 255) return;  // never made layered
    FRecord.Opacities.push_back({FPlatform.NowMs(), Alpha, FPlatform.TakeSeq()});
  }
  // The scale of the monitor holding the window's centre, or the nearest.
  std::int32_t Dpi() const override {
    const TRect& b = FRecord.Bounds;
    const std::optional<std::uintptr_t> monitor =
        FPlatform.MonitorFromPoint(TPoint{b.Left + b.Width() / 2, b.Top + b.Height() / 2});
    // Without any monitor there is no nearest one, and 96, the unscaled DPI, is used.
    return monitor ? FPlatform.MonitorDpi(*monitor) : 96;
  }

 private:
  // Called after the record is changed, so the bounds stored with a SetBounds event are the new
  // ones.
  void Log(WindowEvent::TKind Kind) {
    FRecord.Events.push_back({Kind, FPlatform.NowMs(), FRecord.Bounds, FPlatform.TakeSeq()});
  }
  HeadlessPlatform& FPlatform;
  WindowRecord& FRecord;
};

// ---- children ----------------------------------------------------------------

std::optional<std::size_t> ChildRecord::EnabledVisibleWindow(double NowMs) const {
  if (!Running(NowMs)) return std::nullopt;
  // Script times count from the child's start. For a child started at 1000, a window from 200
  // until 500 is there from 1200 up to, but not including, 1500.
  const double t = NowMs - StartMs;
  for (std::size_t i = 0; i < Script.Windows.size(); ++i) {
    const ChildWindowScript& w = Script.Windows[i];
    // The first match in script order wins. Cloaked and minimized windows count too, as only
    // Enabled and Visible are asked for.
    if (t >= w.FromMs && t < w.UntilMs && w.Enabled && w.Visible) return i;
  }
  return std::nullopt;
}

std::vector<platform::WindowFacts> ChildRecord::WindowsAt(double NowMs) const {
  std::vector<platform::WindowFacts> out;
  if (!Running(NowMs)) return out;
  const double t = NowMs - StartMs;
  for (std::size_t i = 0; i < Script.Windows.size(); ++i) {
    const ChildWindowScript& w = Script.Windows[i];
    if (t < w.FromMs || t >= w.UntilMs) continue;
    platform::WindowFacts facts;
    // The handle comes from the index in the script, not from the position in the result, so a
    // window keeps its handle while others appear and vanish.
    facts.Window = HeadlessPlatform::ChildWindowHandle(ProcessId, i);
    facts.ProcessId = ProcessId;
    // The owner is named by its script index as well, and may be a window that is not up at this
    // moment and so not in the list.
    if (w.OwnerIndex) facts.Owner = HeadlessPlatform::ChildWindowHandle(ProcessId, *w.OwnerIndex);
    facts.Visible = w.Visible;
    facts.Enabled = w.Enabled;
    facts.Cloaked = w.Cloaked;
    facts.Minimized = w.Minimized;
    facts.Bounds = w.Bounds;
    facts.LayeredAlpha = w.LayeredAlpha;
    out.push_back(facts);
  }
  return out;
}

// ---- the platform --------------------------------------------------------------

HeadlessPlatform::HeadlessPlatform() {
  // A test starts with one monitor at the origin, with handle 1 and a work area that leaves out
  // the bottom 40 rows. Tests may replace the list, even with an empty one.
  Monitors.push_back({1, TRect{0, 0, 1920, 1080}, TRect{0, 0, 1920, 1040}});
}

HeadlessPlatform::~HeadlessPlatform() = default;

// Names that differ only in case must give the same key, as global atoms on Windows ignore case:
// "MyMark" and "MYMARK" both become "mymark".
std::string HeadlessPlatform::AtomKey(const std::string& Name) {
  std::string key = Name;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 0x7F have where char is signed.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// Takes its number from the same counter as StartTimer, which is what settles ties between the
// two. A time already past is allowed; the action then runs at the next dispatch.
void HeadlessPlatform::Schedule(double AtMs, std::function<void()> Action) {
  FScheduled.push_back({FNextSeq++, AtMs, std::move(Action)});
}

// Records of ended children, and of those yet to start, are found too, so a caller that needs a
// live process must also ask Running. The result is null when no record has the id.
const ChildRecord* HeadlessPlatform::FindChild(std::uint32_t ProcessId) const {
  for (const ChildRecord& c : FChildren) {
    if (c.ProcessId == ProcessId) return &c;
  }
  return nullptr;
}

// Dates count in days, and a day has 86400000 ms: after 43200000 ms of virtual time the date is
// EpochDays plus 0.5.
TDateTime HeadlessPlatform::Now() { return EpochDays + FNowMs / 86400000.0; }

// Moves the clock without running anything that falls due. It never goes backward, so a time
// already past changes nothing, and the limit ends a program that would otherwise loop forever in
// virtual time.
void HeadlessPlatform::AdvanceTo(double Ms) {
  if (Ms > TimeLimitMs) throw HeadlessAbort{"virtual time limit passed"};
  if (Ms > FNowMs) FNowMs = Ms;
}

void HeadlessPlatform::Sleep(std::uint32_t Milliseconds) {
  // Counted before the clock moves, so a sleep cut short by the time limit is still in the total.
  // Timers that fall due during the sleep wait for the next dispatch.
  FSleptMs += Milliseconds;
  AdvanceTo(FNowMs + Milliseconds);
}

std::unique_ptr<platform::IWindow> HeadlessPlatform::NewWindow(platform::IWindowHost& Host,
                                                               const platform::WindowParams& Params) {
  // The new window keeps a reference to this record, so FWindows must not move its elements when
  // it grows.
  WindowRecord& record = FWindows.emplace_back();
  record.Params = Params;
  record.Bounds = Params.Bounds;
  record.Host = &Host;
  record.Topmost = Params.Topmost;
  record.Events.push_back({WindowEvent::TKind::Created, FNowMs, Params.Bounds, TakeSeq()});
  return std::make_unique<HeadlessWindow>(*this, record);
}

platform::TimerId HeadlessPlatform::StartTimer(std::uint32_t IntervalMs, std::function<void()> OnTick) {
  // At 0 every start fails, a positive count allows that many more, and a negative one sets no
  // limit. With 2, two timers start and the third throws.
  if (TimersLeftBeforeFailure == 0) throw EOSError("Not enough memory resources are available to process this command.");
  if (TimersLeftBeforeFailure > 0) --TimersLeftBeforeFailure;
  const double interval = std::max<double>(IntervalMs, 10.0);  // the system's minimum
  const platform::TimerId id = FNextTimerId++;
  // The first tick comes one full interval from now: a timer of 3 ms started at 50 is raised to 10
  // and falls due at 60.
  FTimers.push_back({id, FNextSeq++, interval, FNowMs + interval, std::move(OnTick)});
  return id;
}

// An id that is unknown or already stopped is simply not found, so stopping twice does no harm.
void HeadlessPlatform::StopTimer(platform::TimerId Id) {
  std::erase_if(FTimers, [Id](const Timer& t) { return t.Id == Id; });
}

// The result may lie in the past when something overdue was not yet dispatched; AdvanceTo then
// leaves the clock alone.
std::optional<double> HeadlessPlatform::NextDueTime() const {
  std::optional<double> next;
  for (const Timer& t : FTimers) {
    if (!next || t.DueMs < *next) next = t.DueMs;
  }
  for (const Scheduled& s : FScheduled) {
    if (!next || s.AtMs < *next) next = s.AtMs;
  }
  return next;
}

// Runs at most one action or tick and tells whether it did, so a caller can loop until nothing is
// due at the current time.
bool HeadlessPlatform::DispatchOneDue() {
  // The earliest due of the scheduled actions and timers; at the same time,
  // the one set up first.
  auto s = std::min_element(FScheduled.begin(), FScheduled.end(), [](const Scheduled& a, const Scheduled& b) {
    return a.AtMs < b.AtMs || (a.AtMs == b.AtMs && a.Seq < b.Seq);
  });
  auto t = std::min_element(FTimers.begin(), FTimers.end(), [](const Timer& a, const Timer& b) {
    return a.DueMs < b.DueMs || (a.DueMs == b.DueMs && a.Seq < b.Seq);
  });
  const bool sDue = s != FScheduled.end() && s->AtMs <= FNowMs;
  const bool tDue = t != FTimers.end() && t->DueMs <= FNowMs;
  if (sDue && (!tDue || s->AtMs < t->DueMs || (s->AtMs == t->DueMs && s->Seq < t->Seq))) {
    // Moved out and erased before the call, because the action may schedule others or dispatch
    // messages itself, which could invalidate s or run the same action again.
    std::function<void()> action = std::move(s->Action);
    FScheduled.erase(s);
    action();
    return true;
  }
  if (tDue) {
    // Like the system's timer message: one per elapsed period, late ones
    // coalesce, and the next period starts from the due time.
    t->DueMs += t->IntervalMs;
    // With an interval of 10 and a tick due at 100, running it at 105 sets the next to 110;
    // running it at 137 sets it to 147, dropping the missed ones. This is done before the tick, so
    // a handler that dispatches messages does not find the same tick still due.
    if (t->DueMs <= FNowMs) t->DueMs = FNowMs + t->IntervalMs;
    // After the call t must not be used, since starting or stopping a timer in the handler can
    // move or erase its entry.
    std::function<void()> tick = t->OnTick;  // the handler may stop the timer
    tick();
    return true;
  }
  return false;
}

// Also runs what the handlers themselves set up for the current time, so an action that keeps
// scheduling another for now would keep this loop going.
void HeadlessPlatform::ProcessMessages() {
  while (DispatchOneDue()) {
  }
}

// Anything already due runs without time passing. Otherwise the clock jumps straight to the next
// due time, so a wait of an hour takes no real time; with nothing pending, the wait ends in an
// abort instead of a hang.
void HeadlessPlatform::WaitMessage() {
  if (DispatchOneDue()) {
    ProcessMessages();
    return;
  }
  const std::optional<double> next = NextDueTime();
  if (!next) throw HeadlessAbort{"the program waits for a message that can never come"};
  AdvanceTo(*next);
  ProcessMessages();
}

void HeadlessPlatform::RecordDialog(DialogRecord::TKind Kind, const std::string& Caption, const std::string& Text,
                                    platform::IWindow* Owner, bool Answer) {
  DialogRecord& record = FDialogs.emplace_back();
  record.Kind = Kind;
  record.Seq = TakeSeq();
  record.Caption = Caption;
  record.Text = Text;
  record.TimeMs = FNowMs;
  record.HadOwner = Owner != nullptr;
  record.Answer = Answer;
  if (OnDialog) {
    // The hook gets a copy and runs last, with the record complete: it may cause another dialog,
    // and adding that to FDialogs must not disturb what it is reading.
    DialogRecord copy = record;
    OnDialog(copy);
  }
}

// Returns without waiting for a user. No time passes and no messages run, except by what OnDialog
// does.
void HeadlessPlatform::ShowMessage(const std::string& Caption, const std::string& Text, platform::IWindow* Owner) {
  RecordDialog(DialogRecord::TKind::Message, Caption, Text, Owner, true);
}

bool HeadlessPlatform::ErrorDialog(const std::string& Caption, const std::string& Text, platform::IWindow* Owner) {
  // Answers are used up from the front, one per dialog; once none are left, the answer is true.
  bool answer = true;
  if (!ErrorDialogAnswers.empty()) {
    answer = ErrorDialogAnswers.front();
    ErrorDialogAnswers.pop_front();
  }
  RecordDialog(DialogRecord::TKind::Error, Caption, Text, Owner, answer);
  return answer;
}

namespace {

// The primary monitor is the one holding the screen origin.
bool HoldsOrigin(const MonitorInfo& M) {
  // The right and bottom edges are outside the monitor: one spanning -1280 to 0 does not hold the
  // origin, while its neighbour from 0 to 1920 does.
  return M.Bounds.Left <= 0 && M.Bounds.Top <= 0 && M.Bounds.Right > 0 && M.Bounds.Bottom > 0;
}

}  // namespace

// A point outside every monitor gets the nearest one, by squared distance to its closest pixel. At
// equal distance the monitor listed first wins, because a later one must be strictly closer.
std::optional<std::uintptr_t> HeadlessPlatform::MonitorFromPoint(TPoint Point) {
  if (Monitors.empty()) return std::nullopt;
  const MonitorInfo* best = nullptr;
  std::int64_t bestDistance = 0;
  for (const MonitorInfo& m : Monitors) {
    // The last column is Right - 1, so for a monitor from 0 to 1920 a point at X 2000 is 81 away.
    // The squares are summed in 64 bits, as they can exceed 32.
    const std::int64_t dx = Point.X < m.Bounds.Left ? m.Bounds.Left - Point.X
                            : Point.X >= m.Bounds.Right ? Point.X - (m.Bounds.Right - 1) : 0;
    const std::int64_t dy = Point.Y < m.Bounds.Top ? m.Bounds.Top - Point.Y
                            : Point.Y >= m.Bounds.Bottom ? Point.Y - (m.Bounds.Bottom - 1) : 0;
    const std::int64_t d = dx * dx + dy * dy;
    if (best == nullptr || d < bestDistance) {
      best = &m;
      bestDistance = d;
    }
  }
  return best->Handle;
}

// A handle not in the list gives default facts, not an error.
platform::Platform::MonitorFacts HeadlessPlatform::MonitorFactsOf(std::uintptr_t Monitor) {
  for (const MonitorInfo& m : Monitors) {
    if (m.Handle == Monitor) return MonitorFacts{m.WorkArea, HoldsOrigin(m)};
  }
  return MonitorFacts{};
}

std::int32_t HeadlessPlatform::MonitorDpi(std::uintptr_t Monitor) {
  for (const MonitorInfo& m : Monitors) {
    if (m.Handle == Monitor) return m.Dpi;
  }
  return 96;
}

// Falls back to 96 when no monitor covers the origin, for instance with an empty list.
std::int32_t HeadlessPlatform::PrimaryDpi() {
  for (const MonitorInfo& m : Monitors) {
    if (HoldsOrigin(m)) return m.Dpi;
  }
  return 96;
}

void HeadlessPlatform::ScheduleAnimationsWanted(double AtMs, std::optional<bool> Wanted) {
  Schedule(AtMs, [this, Wanted] {
    // The value is set before the hosts are told, so one that asks for it from SettingChanged gets
    // the new value. The windows are looked up when the action runs, so those created after the
    // scheduling are told too.
    AnimationsWantedValue = Wanted;
    for (WindowRecord& w : FWindows) {
      if (w.Alive && w.Host != nullptr) w.Host->SettingChanged();
    }
  });
}

// Without suggested bounds, each window is offered the bounds it has at that moment. Monitors is
// left as it is, so a test that wants the reported DPI to agree must change the entry itself.
void HeadlessPlatform::ScheduleDpiChange(double AtMs, std::int32_t Dpi, std::optional<TRect> Suggested) {
  Schedule(AtMs, [this, Dpi, Suggested] {
    for (WindowRecord& w : FWindows) {
      if (w.Alive && w.Host != nullptr) w.Host->DpiChanged(Dpi, Suggested.value_or(w.Bounds));
    }
  });
}

// ---- text ------------------------------------------------------------------------

// Heights grow with the font's display scale; the default size is 12 at 96 DPI.
std::int32_t HeadlessPlatform::GlyphHeight(const platform::FontSpec& Font) {
  // The sign follows the Windows font convention: negative is a character height, positive a cell
  // height. So -16 gives 16, and 16 gives 12; for 0, the default at 144 pixels per inch gives 18.
  const std::int32_t height = platform::ScaledFontHeight(Font);
  if (height < 0) return -height;
  if (height > 0) return height * 3 / 4;  // a cell height holds some leading
  return Font.PixelsPerInch > 0 ? platform::MulDivRound(12, Font.PixelsPerInch, 96) : 12;
}

std::int32_t HeadlessPlatform::GlyphAdvance(const platform::FontSpec& Font) {
  // All glyphs are equally wide: at height 12 the advance is 6, or 7 in bold. The minimum of 2
  // leaves a tiny font a box at least one pixel wide, since RenderText draws one less than the
  // advance.
  return std::max(2, GlyphHeight(Font) / 2) + (Font.Bold ? 1 : 0);
}

// Of the three extra rows, RenderText leaves one above the box and two below: at height 12 a line
// takes 15 rows, with the box in rows 1 to 12.
std::int32_t HeadlessPlatform::LineHeight(const platform::FontSpec& Font) { return GlyphHeight(Font) + 3; }

namespace {
// Characters, not bytes: UTF-8 continuation bytes do not start a glyph.
std::int32_t CountGlyphs(const std::string& Line) {
  std::int32_t n = 0;
  for (unsigned char c : Line) {
    // Continuation bytes have the form 10xxxxxx. The two bytes C3 A9 therefore count as one glyph.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}
}  // namespace

// Counts and advances just as RenderText does, so a measured width fits the drawn text. Three
// characters at height 12 measure 18 by 15; spaces count like any other character.
TSize HeadlessPlatform::MeasureText(const platform::FontSpec& Font, const std::string& Line) {
  return TSize{CountGlyphs(Line) * GlyphAdvance(Font), LineHeight(Font)};
}

void HeadlessPlatform::RenderText(TSurface& Surface, const TRect& Clip, std::int32_t X, std::int32_t Y,
                                  const platform::FontSpec& Font, TColor Color, const std::string& Line) {
  const std::int32_t advance = GlyphAdvance(Font), height = GlyphHeight(Font);
  const std::uint32_t word = ColorToOpaqueWord(Color);
  // The clip is also cut to the surface, so the loops below never write outside its pixels,
  // whatever X, Y and Clip are.
  const std::int32_t clipLeft = std::max(Clip.Left, 0), clipTop = std::max(Clip.Top, 0);
  const std::int32_t clipRight = std::min(Clip.Right, Surface.Width);
  const std::int32_t clipBottom = std::min(Clip.Bottom, Surface.Height);
  std::int32_t x = X;
  for (std::size_t i = 0; i < Line.size(); ++i) {
    const auto c = static_cast<unsigned char>(Line[i]);
    // Skipped without an advance, so a character of several bytes gets one box and stays in step
    // with CountGlyphs.
    if ((c & 0xC0) == 0x80) continue;
    if (c != ' ') {
      // A box one pixel narrower than the advance, below a one-pixel top gap.
      for (std::int32_t y = std::max(Y + 1, clipTop); y < std::min(Y + 1 + height, clipBottom); ++y) {
        // With X 10 and an advance of 6, the first box covers columns 10 to 14 and the next starts
        // at 16; the free column keeps neighbours apart.
        for (std::int32_t px = std::max(x, clipLeft); px < std::min(x + advance - 1, clipRight); ++px) {
          Surface.Row(y)[px] = word;
        }
      }
    }
    x += advance;
  }
}

TColor HeadlessPlatform::GetSysColor(platform::SysColor Which) {
  // Any value other than ButtonHighlight gets the shadow colour.
  return Which == platform::SysColor::ButtonHighlight ? ButtonHighlightColor : ButtonShadowColor;
}

// Windows-1252: Latin-1 but for 0x80-0x9F, where it has its own characters
// (five positions are unassigned and become U+FFFD).
std::string HeadlessPlatform::AnsiToUtf8(std::string_view Text) {
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  std::string out;
  out.reserve(Text.size() * 2);
  for (const char c : Text) {
    const auto byte = static_cast<unsigned char>(c);
    // Only 0x80 to 0x9F go through the table; the other bytes are their own code point. Byte 0x80
    // becomes 0x20AC and is written as E2 82 AC, while 0xE9 stays 0xE9 and is written as C3 A9.
    const std::uint32_t code = byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// ---- processes ---------------------------------------------------------------------

ChildRecord& HeadlessPlatform::AddChild(const platform::ProcessStartInfo& Info, const ChildScript& Script,
                                        double StartMs, std::uint32_t ParentId, std::uint32_t TreeId) {
  // Ids are given out at once, depth first, even to processes whose start lies in the future.
  const std::uint32_t id = NextProcessId++;
  {
    ChildRecord& record = FChildren.emplace_back();
    record.Seq = TakeSeq();
    record.Info = Info;
    record.ProcessId = id;
    record.ParentId = ParentId;
    // A TreeId of 0 asks for a new tree, named after the child's own id; descendants inherit the
    // id of the tree's root.
    record.TreeId = TreeId == 0 ? id : TreeId;
    record.StartMs = StartMs;
    record.Script = Script;
  }
  // What it starts in turn, if it still runs then; the records are made now
  // and count from their own start time on.
  for (const SpawnScript& spawn : Script.Spawns) {
    // A child that has ended by then, or ends at that very moment, starts nothing.
    if (spawn.AtMs >= Script.RunsForMs) continue;
    platform::ProcessStartInfo spawnInfo;
    spawnInfo.Program = "spawned by " + std::to_string(id);
    // Breaking away passes 0, so the spawned process heads a tree of its own and TreeOf no longer
    // lists it under the old root. Its parent id is still set, so a search by parent ids can see
    // the link.
    const std::uint32_t tree = spawn.BreaksAway ? 0 : (TreeId == 0 ? id : TreeId);
    AddChild(spawnInfo, spawn.Script, StartMs + spawn.AtMs, id, tree);
  }
  // Looked up anew because the calls above may have added to FChildren; the reference taken
  // earlier is confined to its block for the same reason.
  return *FindChildMutable(id);
}

ChildRecord* HeadlessPlatform::FindChildMutable(std::uint32_t ProcessId) {
  for (ChildRecord& c : FChildren) {
    if (c.ProcessId == ProcessId) return &c;
  }
  return nullptr;
}

// Root must be the id of a tree, not just of a member. The root's own end does not matter:
// descendants that still run are listed without it.
std::vector<std::uint32_t> HeadlessPlatform::TreeOf(std::uint32_t Root) const {
  std::vector<std::uint32_t> out;
  for (const ChildRecord& c : FChildren) {
    if (c.TreeId == Root && c.Running(FNowMs)) out.push_back(c.ProcessId);
  }
  return out;
}

std::unique_ptr<platform::IChildProcess> HeadlessPlatform::StartProcess(const platform::ProcessStartInfo& Info) {
  ChildScript script;
  if (!ChildScripts.empty()) {
    // The script stays in the queue when elevation is needed, so a following BeginElevated takes
    // the same one. With no scripts queued, the child gets a default script.
    if (ChildScripts.front().RequiresElevation) throw EElevationRequired("The requested operation requires elevation.");
    script = ChildScripts.front();
    ChildScripts.pop_front();
  }
  if (script.Refuse) {
    // A refused start still leaves a record, so a test can see the attempt; id 0 marks it as never
    // having run, and no process id is used up.
    ChildRecord& record = FChildren.emplace_back();
    record.Seq = TakeSeq();
    record.Info = Info;
    record.StartMs = FNowMs;
    record.Script = script;
    record.ProcessId = 0;
    throw EOSError(script.RefuseReason);
  }
  const ChildRecord& record = AddChild(Info, script, FNowMs, 0, 0);
  // Without jobs the tree is followed by parent ids, which needs snapshots and can differ from the
  // job's view, for example for a process that broke away.
  if (Info.TrackTree && !JobsAvailable)
    return std::make_unique<HeadlessChild>(*this, record.ProcessId, false, ParentIdTreeOf(*this, record));
  return std::make_unique<HeadlessChild>(*this, record.ProcessId, Info.TrackTree);
}

namespace {

// The consent prompt, up until the user's answer comes in virtual time.
class HeadlessElevatedStart final : public platform::Platform::IElevatedStart {
 public:
  // Takes the position of the prompt's record, not a reference, since later prompts may make
  // FElevations grow and move its entries.
  HeadlessElevatedStart(HeadlessPlatform& P, platform::ProcessStartInfo Info, ChildScript Script,
                        ElevationAnswer Answer, std::size_t Record)
      : FPlatform(P), FInfo(std::move(Info)), FScript(std::move(Script)), FAnswer(Answer), FRecord(Record) {}
  // The answer comes by the clock alone, so the caller has to let virtual time pass, by Sleep or
  // WaitMessage, for this to become true.
  bool Done() override { return FPlatform.NowMs() >= FPlatform.Elevations()[FRecord].AnsweredMs; }
  std::unique_ptr<platform::IChildProcess> Take() override {
    if (FTaken || !Done()) throw EOSError("The start is not over.");
    // Set before the start is finished, so a start that was declined or refused and threw cannot
    // be taken again.
    FTaken = true;
    return FPlatform.FinishElevated(FInfo, FScript, FAnswer);
  }

 private:
  HeadlessPlatform& FPlatform;
  platform::ProcessStartInfo FInfo;
  ChildScript FScript;
  ElevationAnswer FAnswer;
  std::size_t FRecord;
  bool FTaken = false;
};

}  // namespace

std::unique_ptr<platform::Platform::IElevatedStart> HeadlessPlatform::BeginElevated(
    const platform::ProcessStartInfo& Info, platform::IWindow* Owner) {
  // Script and answer are both taken from their queues when the prompt opens, not when it is
  // answered, so a process started meanwhile gets the next script.
  ChildScript script;
  if (!ChildScripts.empty()) {
    script = ChildScripts.front();
    ChildScripts.pop_front();
  }
  ElevationRecord prompt;
  prompt.TimeMs = FNowMs;
  prompt.AnsweredMs = FNowMs + ElevationAnswerMs;
  prompt.HadOwner = Owner != nullptr;
  prompt.HeldPaths = HeldPaths;
  // The cast gives null for a missing owner, and OwnerTopmost then keeps its default.
  if (const auto* owner = dynamic_cast<const HeadlessWindow*>(Owner)) prompt.OwnerTopmost = owner->Topmost();
  if (!ElevationAnswers.empty()) {
    prompt.Answer = ElevationAnswers.front();
    ElevationAnswers.pop_front();
  }
  FElevations.push_back(prompt);
  return std::make_unique<HeadlessElevatedStart>(*this, Info, std::move(script), prompt.Answer,
                                                 FElevations.size() - 1);
}

std::unique_ptr<platform::IChildProcess> HeadlessPlatform::FinishElevated(const platform::ProcessStartInfo& Info,
                                                                           const ChildScript& Script,
                                                                           ElevationAnswer Answer) {
  // Declining counts before the script's own refusal. Both throw before AddChild, so neither
  // leaves a child record, unlike a refusal in StartProcess.
  if (Answer == ElevationAnswer::Decline) throw EOSError("The operation was canceled by the user.");
  if (Script.Refuse) throw EOSError(Script.RefuseReason);
  // The child starts at the time of Take, which may be later than the answer.
  ChildRecord& record = AddChild(Info, Script, FNowMs, 0, 0);
  record.Elevated = true;
  // Null here is not a failure: the child runs and has its record, and only the handle on it is
  // missing.
  if (Answer == ElevationAnswer::AcceptWithoutHandle) return nullptr;
  // No job of ours may hold a program with administrator rights.
  if (Info.TrackTree) return std::make_unique<HeadlessChild>(*this, record.ProcessId, false, ParentIdTreeOf(*this, record));
  return std::make_unique<HeadlessChild>(*this, record.ProcessId, false);
}

// ---- threads -----------------------------------------------------------------------

namespace {

// Work done at once on the caller's thread: the order of events stays exact.
class HeadlessThread final : public platform::Platform::IThread {
 public:
  void Join() override {}
};

}  // namespace

std::unique_ptr<platform::Platform::IThread> HeadlessPlatform::StartThread(std::function<void()> Work) {
  // Work is over before the caller goes on, which is why Join has nothing to do. An exception from
  // it reaches the caller, and it must not wait for something the caller does afterwards.
  Work();
  return std::make_unique<HeadlessThread>();
}

std::unique_ptr<platform::TProcessHelperCore> HeadlessPlatform::NewProcessHelper(const std::string& MarkerName) {
  return std::make_unique<HeadlessProcessHelper>(*this, MarkerName);
}

// ---- files -------------------------------------------------------------------------

std::optional<std::span<const std::uint8_t>> HeadlessPlatform::ProgramResource(const std::string& Name) {
  const auto it = Resources.find(Name);
  if (it == Resources.end()) return std::nullopt;
  // The span owns nothing, so the bytes behind it must stay in place while the caller uses them.
  return it->second;
}

platform::FileKind HeadlessPlatform::GetFileKind(const std::string& Path) {
  std::error_code ec;
  const fs::file_status status = fs::status(PathOf(Path), ec);
  // Errors are taken through ec and count as missing, so the lookup does not throw for them.
  // Whatever exists and is not a directory counts as a file.
  if (ec || !fs::exists(status)) return platform::FileKind::Missing;
  return fs::is_directory(status) ? platform::FileKind::Directory : platform::FileKind::File;
}

std::unique_ptr<platform::IHeldFile> HeadlessPlatform::OpenHeld(const std::string& Path) {
  // The texts Windows gives for the usual causes.
  if (UnopenablePaths.count(Path) != 0)
    throw EOSError("The process cannot access the file because it is being used by another process.");
  // A directory gets the same error as a missing file. UnopenablePaths was asked first, so a path
  // listed there need not exist on disk to fail.
  if (GetFileKind(Path) != platform::FileKind::File) throw EOSError("The system cannot find the file specified.");
  std::ifstream stream(PathOf(Path), std::ios::binary);
  if (!stream) throw EOSError("Access is denied.");
  std::optional<std::size_t> failAfter;
  if (auto it = ReadFailsAfter.find(Path); it != ReadFailsAfter.end()) failAfter = it->second;
  return std::make_unique<HeadlessHeldFile>(*this, Path, std::move(stream), failAfter);
}

std::optional<std::vector<std::uint8_t>> HeadlessPlatform::ReadWholeFile(const std::string& Path) {
  // Unlike in OpenHeld, existence comes first: a missing file or a directory gives no value even
  // if its path is listed as unopenable, and only a file that is there can throw.
  if (GetFileKind(Path) != platform::FileKind::File) return std::nullopt;
  if (UnopenablePaths.count(Path) != 0)
    throw EOSError("The process cannot access the file because it is being used by another process.");
  std::ifstream stream(PathOf(Path), std::ios::binary);
  if (!stream) throw EOSError("Access is denied.");
  // Stream buffer iterators take every byte, whitespace included. An empty file gives an empty
  // vector, which differs from no value.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// ---- the splash channel --------------------------------------------------------------

// The channel as the Windows backend keeps it, with the clients the test
// plays in place of processes at the other end of a pipe. A client's number
// for the owner is its index plus one.
class HeadlessSplashChannel final : public platform::Platform::ISplashChannel {
 public:
  HeadlessSplashChannel(HeadlessPlatform& P, platform::Platform::ISplashChannelEvents& Events)
      : FPlatform(P), FEvents(Events), FName("\\\\.\\pipe\\ksvsplash-headless-" + std::to_string(++P.SplashChannelsOpened)) {
    // ConnectSplashClient takes clients only while this pointer is set. The running number in the
    // name gives each channel opened on this platform a different one.
    FPlatform.FSplashChannel = this;
    FPlatform.SplashVariable = FName;
  }
  ~HeadlessSplashChannel() override {
    for (HeadlessPlatform::SplashClient& client : FPlatform.FSplashClients) {
      // Clients that were refused, cut off or had left keep the state that tells how they ended.
      // The events object is not called for those closed here.
      if (client.State == TState::Connecting || client.State == TState::Heard) client.State = TState::ChannelClosed;
    }
    FPlatform.FSplashChannel = nullptr;
    FPlatform.SplashVariable.reset();
  }
  HeadlessSplashChannel(const HeadlessSplashChannel&) = delete;
  HeadlessSplashChannel& operator=(const HeadlessSplashChannel&) = delete;

  const std::string& Name() const override { return FName; }

  // Takes each client through its states: Connecting becomes Heard or Refused, and Heard may end
  // as CutOff or Left. One poll can admit a client, deliver its bytes and report that it left.
  void Poll() override {
    FPlatform.SplashPollTimes.push_back(FPlatform.NowMs());
    // By index: a callback may connect another client.
    for (std::size_t i = 0; i < FPlatform.FSplashClients.size(); ++i) {
      const std::uint64_t id = i + 1;
      if (Client(i).State == TState::Connecting) {
        const bool admitted = FEvents.Admits(Client(i).ProcessId);
        Client(i).State = admitted ? TState::Heard : TState::Refused;
      }
      if (Client(i).State != TState::Heard) continue;
      if (!Client(i).Unread.empty()) {
        // The bytes are taken out before the callback, so what is written during it stays for the
        // next poll. The span passed on is valid only during the call.
        const std::string bytes = std::exchange(Client(i).Unread, std::string());
        const bool keep =
            FEvents.Received(id, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        if (!keep) {
          Client(i).State = TState::CutOff;
          FEvents.Left(id);
          continue;
        }
      }
      // Checked after the delivery, so the last bytes of a closing client arrive before Left is
      // reported.
      if (Client(i).State == TState::Heard && Client(i).Closing) {
        Client(i).State = TState::Left;
        FEvents.Left(id);
      }
    }
  }

 private:
  using TState = HeadlessPlatform::SplashClient::TState;
  // Looked up afresh on each use, because a callback that connects a client may move the list's
  // elements.
  HeadlessPlatform::SplashClient& Client(std::size_t I) { return FPlatform.FSplashClients[I]; }

  HeadlessPlatform& FPlatform;
  platform::Platform::ISplashChannelEvents& FEvents;
  std::string FName;
};

std::unique_ptr<platform::Platform::ISplashChannel> HeadlessPlatform::OpenSplashChannel(ISplashChannelEvents& Events) {
  // Both failures throw before a channel is made, so an open channel and its SplashVariable stay
  // untouched.
  if (SplashChannelFails) throw EOSError("All pipe instances are busy.");
  if (FSplashChannel != nullptr) throw EOSError("Access is denied.");  // the name's first instance is taken
  return std::make_unique<HeadlessSplashChannel>(*this, Events);
}

std::optional<std::size_t> HeadlessPlatform::ConnectSplashClient(std::uint32_t ProcessId) {
  if (FSplashChannel == nullptr) return std::nullopt;
  FSplashClients.push_back(SplashClient{ProcessId, SplashClient::TState::Connecting, {}, false});
  // The index stays good later on, as clients that are done keep their place in the list, even
  // across channels.
  return FSplashClients.size() - 1;
}

void HeadlessPlatform::WriteSplashClient(std::size_t Client, const std::string& Bytes) {
  SplashClient& client = FSplashClients.at(Client);
  // Bytes written after closing, or once the client is refused, cut off or left, are dropped
  // silently. Those written while still connecting are kept and delivered if the client is
  // admitted.
  if (client.Closing) return;
  if (client.State == SplashClient::TState::Connecting || client.State == SplashClient::TState::Heard)
    client.Unread += Bytes;
}

// Only marks the wish to close; the next Poll hands over what is unread and then reports the
// client as gone.
void HeadlessPlatform::CloseSplashClient(std::size_t Client) { FSplashClients.at(Client).Closing = true; }

// ---- scope -------------------------------------------------------------------------

ScopedHeadlessPlatform::ScopedHeadlessPlatform() : FPrevious(platform::CurrentOrNull()) {
  // The former platform was read before this call, so scopes can be nested; they must end in
  // reverse order for each to put back the right one.
  platform::SetCurrent(&FPlatform);
}

// The body runs before the members are destroyed, so FPlatform is no longer the current platform
// when it goes away.
ScopedHeadlessPlatform::~ScopedHeadlessPlatform() { platform::SetCurrent(FPrevious); }

}  // namespace ksv::headless
