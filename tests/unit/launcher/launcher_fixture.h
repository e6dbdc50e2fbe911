// Runs the whole launcher on the headless backend: a launcher folder in a
// temporary directory, the backend's own process helper (its marker in the
// backend's atom table, its probes recorded), and the expected digest of the
// ksv.exe the test writes.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "launcher/launcher_main.h"
#include "launcher/processhelper.h"
#include "launcher/splash_form.h"
#include "toolkit/headless/headless_platform.h"

namespace ksv::launcher {

// Reaches the splash form's scale factors. They are checked themselves: a
// factor one float step off still rounds to the same rectangles at most
// screen widths, so no pixel would show it.
struct TSplashFormTestAccess {
  static float ScaleX(const TSplashForm& F) { return F.FScaleX; }
  static float ScaleY(const TSplashForm& F) { return F.FScaleY; }
  static bool HasAnimation(const TSplashForm& F) { return F.FAnimGif != nullptr || F.FAnimJob != nullptr; }
};

inline constexpr const char* MarkerName = InstanceMarkerName;

// The digest of ksv.exe begins as the splash shows (here it is over at
// once); StartTimer ticks at kStart: the checks' messages. The wait timer's
// first pass, 25 ms later, reads the digest and starts the product; each
// pass is one 25 ms tick, so the window probe runs every 250 ms after the
// start.
inline constexpr double kStart = 500;
inline constexpr double kLaunch = kStart + 25;

// The backend's scripts, which every launcher test writes.
using headless::ChildScript;
using headless::ChildWindowScript;
using headless::ElevationAnswer;
using headless::Forever;
using headless::SpawnScript;
using headless::WindowEvent;

// A scripted process: how long it runs, its windows and what it starts in
// turn, times from its own start.
inline ChildScript Child(double RunsFor, std::vector<ChildWindowScript> Windows = {},
                         std::vector<SpawnScript> Spawns = {}) {
  ChildScript s;
  s.RunsForMs = RunsFor;
  s.Windows = std::move(Windows);
  s.Spawns = std::move(Spawns);
  return s;
}

// The same process, which only an administrator may start.
inline ChildScript NeedsAdministrator(ChildScript S) {
  S.RequiresElevation = true;
  return S;
}

// The same process, running the program at Path; a Path that starts with
// "@/" lies in the launcher's folder (see LauncherTest::Resolve).
inline ChildScript Running(std::string Path, ChildScript S) {
  S.Program = std::move(Path);
  return S;
}

// A visible, enabled window of a scripted process, shown from From to Until
// (times from the process's start), as Change makes it.
inline ChildWindowScript WindowOf(double From, double Until = Forever, void (*Change)(ChildWindowScript&) = nullptr) {
  ChildWindowScript w{From, Until, true, true};
  if (Change != nullptr) Change(w);
  return w;
}
// A window the user sees from the process's start to its end, and one that
// comes 100 ms after the start.
inline const ChildWindowScript kWindow = WindowOf(0);
inline const ChildWindowScript kLaterWindow = WindowOf(100);

// An empty folder of the running test's own under the temporary folder:
// Prefix, the test's suite and name, and a count, so that no two tests (nor
// the cases of one parameterised test) share it.
inline std::filesystem::path FreshTestFolder(const std::string& Prefix) {
  static std::atomic<int> counter{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / (Prefix + name + "_" + std::to_string(++counter));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = FreshTestFolder("ksv_launcher_");
    SetFolder(Dir);
  }

  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }

  // Moves the launcher into Folder (created when needed).
  void SetFolder(const std::filesystem::path& Folder) {
    std::filesystem::create_directories(Folder);
    Folder_ = Folder;
    P->ModuleFileNameValue = Utf8(Folder / "launcher.exe");
  }

  // Puts the launcher's folder in place of "@" in every program path of
  // Script and of the processes it starts.
  void Resolve(ChildScript& Script) const {
    if (Script.Program.rfind("@/", 0) == 0) Script.Program = Utf8(Folder_) + Script.Program.substr(1);
    for (SpawnScript& spawn : Script.Spawns) Resolve(spawn.Script);
  }

  static std::string Utf8(const std::filesystem::path& Path) {
    const std::u8string s = Path.generic_u8string();
    return std::string(s.begin(), s.end());
  }
  std::string ExePath() const { return Utf8(Folder_ / "ksv.exe"); }
  // Whether ksv.exe is open and held, as other programs would find it.
  bool ExeHeld() const { return P->HeldPaths.count(ExePath()) != 0; }

  void WriteFile(const std::string& Name, const std::string& Content) {
    std::ofstream out(Folder_ / Name, std::ios::binary);
    out << Content;
  }
  // Writes ksv.exe and makes its digest the expected one.
  void WriteProduct(const std::string& Content = std::string(3000, 'k')) {
    WriteFile("ksv.exe", Content);
    Expected = digest::Sha1::Of(Content);
  }

  // Runs the launcher to its end; fails the test when the run cannot end.
  int Run() {
    try {
      return RunLauncher(Expected);
    } catch (const headless::HeadlessAbort& abort) {
      ADD_FAILURE() << "the launcher did not end: " << abort.Reason;
      return -1;
    }
  }

  // Runs Probe on the splash form at virtual time AtMs.
  void At(double AtMs, std::function<void(TSplashForm&)> Probe) {
    P->Schedule(AtMs, [Probe] {
      ASSERT_NE(SplashForm, nullptr);
      Probe(*SplashForm);
    });
  }

  std::vector<headless::DialogRecord> Messages() const {
    std::vector<headless::DialogRecord> out;
    for (const auto& d : P->Dialogs()) {
      if (d.Kind == headless::DialogRecord::TKind::Message) out.push_back(d);
    }
    return out;
  }
  std::string OnlyMessage() const {
    const auto m = Messages();
    EXPECT_EQ(m.size(), 1u);
    return m.empty() ? std::string() : m[0].Text;
  }
  bool MarkerPresent() const { return P->Atoms.count(headless::HeadlessPlatform::AtomKey(MarkerName)) != 0; }

  const headless::WindowRecord& Splash() const {
    EXPECT_FALSE(P->Windows().empty());
    return P->Windows().front();
  }
  // When the splash began to go at the hand-over: the first step of its
  // fade, or its hiding where it did not fade; -1 when neither.
  double HandOverTime() const {
    if (!Splash().Opacities.empty()) return Splash().Opacities.front().TimeMs;
    return EventTime(WindowEvent::TKind::Hide);
  }
  // Time of the first window event of the kind; -1 when none.
  double EventTime(WindowEvent::TKind Kind) const {
    for (const auto& e : Splash().Events) {
      if (e.Kind == Kind) return e.TimeMs;
    }
    return -1;
  }
  // Time of the last window event of the kind; -1 when none.
  double LastEventTime(WindowEvent::TKind Kind) const {
    double last = -1;
    for (const auto& e : Splash().Events) {
      if (e.Kind == Kind) last = e.TimeMs;
    }
    return last;
  }
  // How many window events of the kind the splash had.
  int EventCount(WindowEvent::TKind Kind) const {
    int n = 0;
    for (const auto& e : Splash().Events) n += e.Kind == Kind ? 1 : 0;
    return n;
  }
  // The splash ended (its window destroyed) at the first watch tick, 250 ms
  // apart, at or after AtMs.
  void ExpectEndedInTheWatchTickAfter(double AtMs) const {
    const double ended = EventTime(WindowEvent::TKind::Destroyed);
    EXPECT_GE(ended, AtMs) << "the launcher ended before the product";
    EXPECT_LE(ended, AtMs + 250) << "the launcher outlived the product by more than a watch tick";
  }

  headless::ScopedHeadlessPlatform P;
  // The digest the launcher accepts: that of the last ksv.exe WriteProduct wrote.
  digest::Sha1Digest Expected{};
  std::filesystem::path Dir;
  std::filesystem::path Folder_;
};

}  // namespace ksv::launcher
