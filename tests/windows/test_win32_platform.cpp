// The Windows backend against the real system (under Wine with Xvfb).
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "toolkit/background_job.h"
#include "toolkit/png/png_decode.h"
#include "toolkit/win32/system_library.h"
#include "toolkit/win32/win32_handles.h"
#include "toolkit/win32/win32_internal.h"
#include "toolkit/win32/win32_platform.h"
#include "win_test_util.h"

using namespace ksv;
using namespace ksv::wintest;
using platform::FileKind;

namespace {

// Each test gets a fresh fixture and so a platform of its own. P outlives the locals of the test
// body, so windows, threads and helpers made there are gone before it is.
class Win32Backend : public ::testing::Test {
 protected:
  std::unique_ptr<platform::Platform> P = win32::NewPlatform();
};

std::string Hex(const digest::Sha1Digest& D) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (auto b : D) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// ---- files and digests ----------------------------------------------------------

TEST_F(Win32Backend, Sha1KnownAnswers) {
  struct Case {
    std::string Input;
    const char* Expected;
  };
  // Nothing at all, less than one 64-byte SHA-1 block, and a million bytes that run through many
  // blocks.
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) {
    auto h = P->CreateSha1();
    // Fed in uneven pieces, as a block reader would.
    std::size_t at = 0;
    std::size_t piece = 1;
    // The pieces grow as 1, 4, 13, 40, 121, so they keep straddling block borders. "abc" goes in
    // as 1 and then 2 bytes; the empty input skips the loop and tests Finish without any Update.
    while (at < c.Input.size()) {
      const std::size_t n = std::min(piece, c.Input.size() - at);
      h->Update(reinterpret_cast<const std::uint8_t*>(c.Input.data() + at), n);
      at += n;
      piece = piece * 3 + 1;
    }
    EXPECT_EQ(Hex(h->Finish()), c.Expected) << c.Input.size() << " bytes";
  }
}

TEST_F(Win32Backend, HeldFileForbidsWritingAndDeleting) {
  TTempDir dir(L"held");
  const std::wstring path = dir.Path() + L"ksv.exe";
  WriteFileBytes(path, "abc");
  auto held = P->OpenHeld(Narrow(path));
  ASSERT_NE(held, nullptr);

  // This open offers every kind of sharing, so a refusal can only come from the sharing the held
  // handle denies.
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "another writer was let in";
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_FALSE(DeleteFileW(path.c_str())) << "the file could be deleted while held";
  // Readers are welcome.
  EXPECT_EQ(ReadFileText(path), "abc");

  std::uint8_t buffer[16];
  // A read at the end of the file returns what is left, 3 of the 16 bytes asked for, and the next
  // one returns 0 to mark the end.
  EXPECT_EQ(held->Read(buffer, sizeof buffer), 3u);
  EXPECT_EQ(held->Read(buffer, sizeof buffer), 0u);
  // Letting go of the object must close the file. The deletion that follows proves it and also
  // leaves the path missing for the last check.
  held.reset();
  EXPECT_TRUE(DeleteFileW(path.c_str()));

  // A missing file cannot be held; the system says why.
  try {
    P->OpenHeld(Narrow(path));
    ADD_FAILURE() << "a missing file was held";
  } catch (const EOSError& e) {
    EXPECT_FALSE(e.Message().empty());
  }
}

TEST_F(Win32Backend, FileKindsAndWholeFiles) {
  // Blanks and characters that no ANSI code page holds together.
  TTempDir dir(L"Kestr\u00f8va \u0416\u6f22 files");
  const std::wstring file = dir.Path() + L"package \u00e9\u0416.json";
  const std::wstring sub = dir.Path() + L"ksv.exe";
  WriteFileBytes(file, "{\"version\":\"1\"}");
  CreateDirectoryW(sub.c_str(), nullptr);

  EXPECT_EQ(P->GetFileKind(Narrow(file)), FileKind::File);
  EXPECT_EQ(P->GetFileKind(Narrow(sub)), FileKind::Directory);
  EXPECT_EQ(P->GetFileKind(Narrow(dir.Path() + L"none")), FileKind::Missing);

  std::optional<std::vector<std::uint8_t>> bytes = P->ReadWholeFile(Narrow(file));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "{\"version\":\"1\"}");
  EXPECT_EQ(P->ReadWholeFile(Narrow(sub)), std::nullopt);  // a folder is no file
  EXPECT_EQ(P->ReadWholeFile(Narrow(dir.Path() + L"none")), std::nullopt);

  // A file an editor holds open for reading and writing, sharing read,
  // write and delete, is read beside it.
  HANDLE editor = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(editor, INVALID_HANDLE_VALUE);
  bytes = P->ReadWholeFile(Narrow(file));
  CloseHandle(editor);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "{\"version\":\"1\"}");

  // A file someone else holds without sharing cannot be opened: the
  // system's reason.
  HANDLE exclusive = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  try {
    P->ReadWholeFile(Narrow(file));
    ADD_FAILURE() << "no error";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message().rfind("CreateFile: ", 0), 0u) << e.Message();
    EXPECT_GT(e.Message().size(), std::string("CreateFile: ").size());
  }
  CloseHandle(exclusive);

  // Larger than one read block.
  std::string big(200000, 'x');
  big[199999] = 'y';
  WriteFileBytes(file, big);
  bytes = P->ReadWholeFile(Narrow(file));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), big);
}

TEST_F(Win32Backend, ModuleFileNameIsThisProgram) {
  const std::string name = P->ModuleFileName();
  // Ties the test to the file name and folder of its own executable: renaming the program means
  // changing this line.
  EXPECT_EQ(Widen(name), BinDir() + L"windows_backend_tests.exe");
  EXPECT_EQ(P->GetFileKind(name), FileKind::File);
}

// ---- pictures ---------------------------------------------------------------------

TEST_F(Win32Backend, PngKeepsStraightAlpha) {
  const std::string png = ReadFileText(Widen(KSV_TESTDATA_DIR "/win/alpha.png"));
  ASSERT_FALSE(png.empty());
  TSurface out;
  ASSERT_TRUE(ksv::DecodePng({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()}, out));
  ASSERT_EQ(out.Width, 3);
  ASSERT_EQ(out.Height, 1);
  // Premultiplied, the red would be scaled by the alpha and the value would be 0x80800000.
  EXPECT_EQ(out.At(0, 0), 0x80FF0000u) << "half-transparent red, not premultiplied";
  EXPECT_EQ(out.At(1, 0), 0xFF0000FFu);
  // Only the alpha is checked, since the colour of a fully transparent pixel is never seen.
  EXPECT_EQ(out.At(2, 0) >> 24, 0u);

  TSurface bad;
  const std::uint8_t junk[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
  // The junk starts like the PNG signature and then departs from it; the next case is a real
  // picture cut in half. Both must be refused, not decoded in part.
  EXPECT_FALSE(ksv::DecodePng(junk, bad));
  EXPECT_FALSE(ksv::DecodePng({reinterpret_cast<const std::uint8_t*>(png.data()), png.size() / 2}, bad));
}

// ---- threads -----------------------------------------------------------------------

// Work beside the GUI thread runs on a thread of its own while the caller
// goes on, and Join, or the end of the thread object, waits for it.
TEST_F(Win32Backend, ThreadsRunBesideTheCallerAndAreJoined) {
  // A manual-reset event stays set once signalled, so the second thread below passes it at once.
  const win32::ScopedHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(go.Valid());
  std::atomic<DWORD> ranOn{0};
  std::atomic<bool> done{false};
  const auto work = [&] {
    // Holds the work back until SetEvent, which makes the check that done is still false certain
    // instead of a matter of timing. Work run inside StartThread itself would never get past this
    // line.
    WaitForSingleObject(go.Get(), INFINITE);  // only once the caller has gone on
    ranOn = GetCurrentThreadId();
    // Gives a Join that does not really wait time to return early, with done still false.
    Sleep(30);
    done = true;
  };
  // Declared after everything the work captures by reference, so if the test leaves early the
  // thread is destroyed, and thereby joined, before those variables go.
  std::unique_ptr<platform::Platform::IThread> thread = P->StartThread(work);
  EXPECT_FALSE(done);
  SetEvent(go.Get());
  thread->Join();
  EXPECT_TRUE(done);
  EXPECT_NE(ranOn, GetCurrentThreadId());
  thread->Join();  // again: at once

  done = false;
  thread = P->StartThread(work);
  thread.reset();  // waits, since the event is still set
  EXPECT_TRUE(done);
}

// A thread whose work is done takes the next piece, which then starts
// without a thread's start; two pieces at once get two threads; and an idle
// thread ends by itself once it has waited a while for work.
TEST_F(Win32Backend, AThreadTakesTheNextWorkThenEndsWhenIdle) {
  std::atomic<DWORD> first{0}, second{0};
  P->StartThread([&] { first = GetCurrentThreadId(); })->Join();
  P->StartThread([&] { second = GetCurrentThreadId(); })->Join();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(second, first) << "the idle thread took the second piece";

  const win32::ScopedHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(release.Valid());
  std::atomic<DWORD> a{0}, b{0};
  auto one = P->StartThread([&] {
    a = GetCurrentThreadId();
    WaitForSingleObject(release.Get(), INFINITE);
  });
  auto other = P->StartThread([&] {
    b = GetCurrentThreadId();
    WaitForSingleObject(release.Get(), INFINITE);
  });
  // Each waits for the event, so each must have a thread of its own.
  for (int i = 0; i < 500 && (a == 0 || b == 0); ++i) Sleep(10);
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  SetEvent(release.Get());
  one.reset();
  other.reset();

  const win32::ScopedHandle thread(OpenThread(SYNCHRONIZE, FALSE, first));
  ASSERT_TRUE(thread.Valid());
  EXPECT_EQ(WaitForSingleObject(thread.Get(), 10000), WAIT_OBJECT_0) << "the idle thread never ended";
}

// A background job carries its failure to the thread that waits for it,
// once; and its end waits for the work even when nobody asked.
TEST_F(Win32Backend, BackgroundJobRaisesItsFailureOnceInTheCaller) {
  // The jobs are handed no platform, so the current one is set before the first is made. It is a
  // plain pointer to the fixture's object and is cleared at the end, before that object dies.
  platform::SetCurrent(P.get());
  {
    // The short sleep makes it likely that the caller is already inside Wait when the work fails.
    TBackgroundJob job([] {
      Sleep(20);
      throw EOSError("Access is denied");
    });
    try {
      job.Wait();
      ADD_FAILURE() << "no error";
    } catch (const EOSError& e) {
      EXPECT_EQ(e.Message(), "Access is denied");
    }
    EXPECT_NO_THROW(job.Wait());
  }
  std::atomic<bool> done{false};
  {
    TBackgroundJob job([&] {
      Sleep(30);
      done = true;
    });
  }
  // Nobody called Wait, so only the job's destructor at the end of the block can have waited. The
  // flag lives outside the block because the work writes to it until then.
  EXPECT_TRUE(done);
  platform::SetCurrent(nullptr);
}

// ---- text -------------------------------------------------------------------------

platform::FontSpec NarrowBold() {
  platform::FontSpec f;
  f.Name = "Arial Narrow";
  f.Height = -16;
  f.Bold = true;
  f.Quality = platform::FontQuality::CleartypeNatural;
  return f;
}

TEST_F(Win32Backend, TextIsMeasuredInTheGivenFace) {
  platform::FontSpec wide = NarrowBold();
  wide.Name = "Arial";
  // Both measurements share text, height, weight and quality, so a difference in width can only
  // come from the face. If the narrow face were silently replaced by Arial, the two would be
  // equal.
  const TSize narrow = P->MeasureText(NarrowBold(), "Version 1.2.3 Professional");
  const TSize normal = P->MeasureText(wide, "Version 1.2.3 Professional");
  EXPECT_GT(narrow.cx, 0);
  EXPECT_LT(narrow.cx, normal.cx) << "the narrow face is narrower";
  EXPECT_GE(narrow.cy, 16);
  // Name and height keep their defaults here: a barely filled description must still give a usable
  // font.
  platform::FontSpec italic;
  italic.Italic = true;
  EXPECT_GT(P->MeasureText(italic, "Licence").cx, 0);
}

TEST_F(Win32Backend, RenderedTextLeavesTheClipOpaque) {
  TSurface s;
  s.SetSize(200, 40);
  // Starting from alpha 0 tells the two areas apart afterwards: inside the clip every pixel must
  // be opaque, glyph or not, and outside it the start value must survive.
  std::fill(s.Pixels.begin(), s.Pixels.end(), 0x00FFFFFFu);  // white, fully transparent
  const TRect clip{10, 5, 150, 35};
  P->RenderText(s, clip, 12, 8, NarrowBold(), 0x000000, "Kestrova 2026");
  int dark = 0;
  for (int y = 0; y < s.Height; ++y)
    for (int x = 0; x < s.Width; ++x) {
      const std::uint32_t p = s.At(x, y);
      // Right and bottom edges are exclusive: columns 10 to 149 and rows 5 to 34 are inside.
      const bool inside = x >= clip.Left && x < clip.Right && y >= clip.Top && y < clip.Bottom;
      if (inside) {
        ASSERT_EQ(p >> 24, 0xFFu) << x << "," << y;
        // Black text on white is grey at its edges. The lowest byte, blue, below 0x80 counts the
        // pixel as ink.
        if ((p & 0xFF) < 0x80) ++dark;
      } else {
        ASSERT_EQ(p, 0x00FFFFFFu) << "drawn outside the clip at " << x << "," << y;
      }
    }
  EXPECT_GT(dark, 30) << "the text was drawn";

  // Text past the clip is cut off at its edge.
  TSurface t;
  t.SetSize(100, 30);
  std::fill(t.Pixels.begin(), t.Pixels.end(), 0xFFFFFFFFu);
  // Eight letters of this size are far shorter than 1000 pixels, so text starting at -1000 ends
  // before the surface begins and must leave it as it was.
  P->RenderText(t, TRect{0, 0, 100, 30}, -1000, 0, NarrowBold(), 0x000000, "Kestrova");
  for (auto p : t.Pixels) ASSERT_EQ(p, 0xFFFFFFFFu);
}

TEST_F(Win32Backend, SystemColoursAndScreen) {
  EXPECT_EQ(P->GetSysColor(platform::SysColor::ButtonHighlight), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(P->GetSysColor(platform::SysColor::ButtonShadow), GetSysColor(COLOR_BTNSHADOW));
  // The test harness runs Xvfb at 1920 x 1080.
  EXPECT_EQ(P->ScreenWidth(), 1920);
  EXPECT_EQ(P->ScreenHeight(), 1080);
  ASSERT_TRUE(P->CursorPos().has_value());
  const auto monitor = P->MonitorFromPoint(TPoint{100000, 100000});  // nearest
  ASSERT_TRUE(monitor.has_value());
  const platform::Platform::MonitorFacts facts = P->MonitorFactsOf(*monitor);
  EXPECT_TRUE(facts.Primary) << "the one monitor is the primary";
  const TRect work = facts.WorkArea.value_or(TRect{});
  EXPECT_FALSE(work.IsEmpty());
  EXPECT_GE(work.Left, 0);
  EXPECT_LE(work.Right, 1920);
}

// The cursor's position read when the platform reached the display answers
// the first question only, and only while no message has been handled: a
// program that has handled one may have heard of a move.
TEST_F(Win32Backend, TheCursorReadAtTheStartAnswersOnlyTheFirstQuestion) {
  POINT start{};
  ASSERT_TRUE(GetCursorPos(&start));
  const POINT moved{start.x == 300 ? 301 : 300, start.y == 200 ? 201 : 200};
  for (const bool handled : {false, true}) {
    SCOPED_TRACE(handled ? "after a message" : "before any message");
    ASSERT_TRUE(SetCursorPos(start.x, start.y));
    const std::unique_ptr<platform::Platform> fresh = win32::NewPlatform();
    ASSERT_TRUE(SetCursorPos(moved.x, moved.y));
    POINT now{};
    ASSERT_TRUE(GetCursorPos(&now));
    if (now.x != moved.x || now.y != moved.y) GTEST_SKIP() << "the display does not move the cursor";
    if (handled) fresh->ProcessMessages();
    const std::optional<TPoint> first = fresh->CursorPos();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, (handled ? TPoint{moved.x, moved.y} : TPoint{start.x, start.y}));
    EXPECT_EQ(fresh->CursorPos(), (TPoint{moved.x, moved.y})) << "the second question";
  }
  SetCursorPos(start.x, start.y);
}

// ---- windows, timers, messages ----------------------------------------------------------

struct THost : platform::IWindowHost {
  int Paints = 0;
  int Closes = 0;
  bool ThrowOnPaint = false;
  HWND ActiveAtFirstPaint = nullptr;
  void PaintRequested() override {
    if (++Paints == 1) ActiveAtFirstPaint = GetActiveWindow();
    if (ThrowOnPaint) throw std::runtime_error("paint failed");
  }
  void CloseRequested() override { ++Closes; }
  void DpiChanged(std::int32_t Dpi, const TRect& Suggested) override {
    Dpis.push_back(Dpi);
    Suggestions.push_back(Suggested);
  }
  std::vector<std::int32_t> Dpis;
  std::vector<TRect> Suggestions;
};

// A window of the backend at Bounds, for Host, and the system's handle of one.
std::unique_ptr<platform::IWindow> WindowAt(platform::Platform& P, THost& Host, const TRect& Bounds) {
  platform::WindowParams params;
  params.Bounds = Bounds;
  return P.NewWindow(Host, params);
}

HWND HandleOf(const platform::IWindow& W) { return reinterpret_cast<HWND>(W.NativeHandle()); }

BOOL CALLBACK AddClassName(HWND Window, LPARAM Into) {
  wchar_t name[64] = {};
  GetClassNameW(Window, name, 64);
  reinterpret_cast<std::vector<std::wstring>*>(Into)->push_back(name);
  return TRUE;
}

// The backend's windows take no typed text: no input method serves them, so
// a thread's first window is made alone, without the input method's hidden
// window beside it (under Wine, half the cost of making it).
TEST_F(Win32Backend, AThreadsFirstWindowIsMadeWithoutAnInputMethodWindow) {
  using ImmGetDefaultImeWndFn = HWND(WINAPI*)(HWND);
  const auto defaultImeWindow = win32::SystemFunction<ImmGetDefaultImeWndFn>(L"imm32.dll", "ImmGetDefaultIMEWnd");
  ASSERT_NE(defaultImeWindow, nullptr);
  std::vector<std::wstring> classes;
  HWND ime = nullptr;
  std::thread([&] {
    THost host;
    const auto window = WindowAt(*P, host, TRect{0, 0, 120, 80});
    ime = defaultImeWindow(HandleOf(*window));
    EnumThreadWindows(GetCurrentThreadId(), AddClassName, reinterpret_cast<LPARAM>(&classes));
  }).join();
  EXPECT_EQ(ime, nullptr) << "the thread's default input method window";
  EXPECT_EQ(std::count(classes.begin(), classes.end(), std::wstring(L"IME")), 0);
  EXPECT_EQ(classes.size(), 1u) << "the thread's windows: the form's only";
}

// The window passes the system's new scale on to its form; the monitors
// report the scale the system has (Wine: the prefix's LogPixels).
TEST_F(Win32Backend, DisplayScaleReachesTheFormAndTheQueries) {
  THost host;
  auto w = WindowAt(*P, host, TRect{10, 10, 110, 110});
  HWND h = HandleOf(*w);
  RECT suggested{10, 10, 160, 160};
  SendMessageW(h, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  P->ProcessMessages();
  EXPECT_EQ(host.Dpis, (std::vector<std::int32_t>{144}));
  EXPECT_EQ(host.Suggestions, (std::vector<TRect>{TRect{10, 10, 160, 160}}));

  HDC screen = GetDC(nullptr);
  const int systemDpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  const auto monitor = P->MonitorFromPoint(TPoint{0, 0});
  ASSERT_TRUE(monitor.has_value());
  EXPECT_EQ(P->MonitorDpi(*monitor), systemDpi);
  EXPECT_EQ(P->PrimaryDpi(), systemDpi);
}

// A font drawn at twice the scale is twice as tall; 0 keeps the described size.
TEST_F(Win32Backend, FontsGrowWithTheirScale) {
  platform::FontSpec font;
  font.Name = "Arial";
  font.Height = -16;
  const std::int32_t plain = P->MeasureText(font, "Kestrova").cy;
  font.PixelsPerInch = 96;
  // 96 pixels per inch is the unscaled size, so it must agree with the default of 0.
  EXPECT_EQ(P->MeasureText(font, "Kestrova").cy, plain);
  font.PixelsPerInch = 192;
  const std::int32_t doubled = P->MeasureText(font, "Kestrova").cy;
  // Leading and rounding do not double exactly, hence two pixels either way: a plain height of 18
  // would allow 34 to 38.
  EXPECT_GE(doubled, 2 * plain - 2);
  EXPECT_LE(doubled, 2 * plain + 2);
}

// The system's message font (the default face) is read once and kept until
// a window hears that the settings changed; text measured after that takes
// the new font.
TEST_F(Win32Backend, TheDefaultFaceFollowsAChangeOfTheSettings) {
  THost host;
  auto w = WindowAt(*P, host, TRect{0, 0, 100, 80});
  HWND h = HandleOf(*w);
  NONCLIENTMETRICSW before{};
  before.cbSize = sizeof(before);
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(before), &before, 0));
  const platform::FontSpec system;
  const TSize small = P->MeasureText(system, "Licence for Kestrova");
  NONCLIENTMETRICSW larger = before;
  larger.lfMessageFont.lfHeight = (before.lfMessageFont.lfHeight < 0 ? -1 : 1) *
                                  std::max<LONG>(3 * std::abs(before.lfMessageFont.lfHeight), 30);
  larger.lfMessageFont.lfWidth = 0;
  // For this session only (not written to the profile), undone below.
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof(larger), &larger, 0));
  SendMessageW(h, WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS, 0);
  const TSize large = P->MeasureText(system, "Licence for Kestrova");
  SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof(before), &before, 0);
  SendMessageW(h, WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS, 0);
  EXPECT_GT(large.cy, small.cy + small.cy / 2);
  EXPECT_GT(large.cx, small.cx);
  EXPECT_EQ(P->MeasureText(system, "Licence for Kestrova"), small) << "back to the font before";
}

TEST_F(Win32Backend, SplashWindowStyleAndPresent) {
  THost host;
  platform::WindowParams params;
  params.Caption = "Kestrova";
  params.Bounds = TRect{100, 120, 100 + 240, 120 + 150};
  auto w = P->NewWindow(host, params);
  HWND h = reinterpret_cast<HWND>(w->NativeHandle());
  ASSERT_NE(h, nullptr);
  const LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
  const LONG_PTR ex = GetWindowLongPtrW(h, GWL_EXSTYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME));
  EXPECT_TRUE(ex & WS_EX_TOPMOST);
  EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
  EXPECT_EQ(w->Bounds(), params.Bounds);
  EXPECT_FALSE(w->Showing());

  EXPECT_EQ(SendMessageW(h, WM_GETICON, ICON_BIG, 0), 0);
  // The arrow over the window, set as the pointer comes over it.
  SetCursor(nullptr);
  EXPECT_EQ(SendMessageW(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), TRUE);
  EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));
  w->Show();
  // Painted by Show itself, before the window was activated; activated
  // before Show returned.
  EXPECT_EQ(host.Paints, 1);
  EXPECT_NE(host.ActiveAtFirstPaint, h) << "activated before its first paint";
  EXPECT_EQ(GetActiveWindow(), h);
  EXPECT_EQ(GetForegroundWindow(), h);
  P->ProcessMessages();
  EXPECT_TRUE(w->Showing());
  EXPECT_GE(host.Paints, 1);
  // The program's icon, at both sizes, once the window is on screen.
  EXPECT_NE(SendMessageW(h, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(h, WM_GETICON, ICON_SMALL, 0), 0);

  TSurface s;
  s.SetSize(240, 150);
  std::fill(s.Pixels.begin(), s.Pixels.end(), 0xFF2040C0u);
  for (int y = 50; y < 60; ++y)
    for (int x = 30; x < 40; ++x) s.Row(y)[x] = 0xFF00FF00u;
  w->Present(s, TRect{0, 0, 240, 150});
  HDC dc = GetDC(h);
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0x20, 0x40, 0xC0));
  EXPECT_EQ(GetPixel(dc, 35, 55), RGB(0, 0xFF, 0));
  // Only the given area is presented.
  for (int y = 50; y < 60; ++y)
    for (int x = 30; x < 40; ++x) s.Row(y)[x] = 0xFFFF0000u;
  w->Present(s, TRect{30, 50, 35, 60});
  EXPECT_EQ(GetPixel(dc, 31, 55), RGB(0xFF, 0, 0));
  EXPECT_EQ(GetPixel(dc, 37, 55), RGB(0, 0xFF, 0));
  ReleaseDC(h, dc);

  w->SetBounds(TRect{10, 20, 10 + 300, 20 + 200});
  EXPECT_EQ(w->Bounds(), (TRect{10, 20, 310, 220}));

  // Down from topmost while a consent prompt may be up, and back.
  w->SetTopmost(false);
  EXPECT_FALSE(GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_TOPMOST);
  w->SetTopmost(true);
  EXPECT_TRUE(GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_TOPMOST);

  PostMessageW(h, WM_CLOSE, 0, 0);
  P->ProcessMessages();
  EXPECT_EQ(host.Closes, 1) << "a close request reaches the host, the window stays";
  EXPECT_TRUE(IsWindow(h));

  w->Hide();
  EXPECT_FALSE(w->Showing());
  w.reset();
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(Win32Backend, ErrorInPaintReachesTheCallerOfTheMessagePump) {
  THost host;
  auto w = WindowAt(*P, host, TRect{0, 0, 50, 50});
  w->Show();
  P->ProcessMessages();
  host.ThrowOnPaint = true;
  InvalidateRect(reinterpret_cast<HWND>(w->NativeHandle()), nullptr, FALSE);
  EXPECT_THROW(P->ProcessMessages(), std::runtime_error);
  host.ThrowOnPaint = false;
}

TEST_F(Win32Backend, TimersTickFromThePump) {
  int ticks = 0;
  // The callback needs the id before StartTimer has returned it, so it captures this variable by
  // reference. Ticks only come from the pump, which runs after the assignment.
  platform::TimerId id = 0;
  id = P->StartTimer(30, [&] {
    if (++ticks == 3) P->StopTimer(id);
  });
  ASSERT_NE(id, 0u);
  // Three ticks of 30 ms need about 90 ms; the limit of five seconds only ends the loop when ticks
  // fail to come.
  const ULONGLONG start = GetTickCount64();
  while (ticks < 3 && GetTickCount64() - start < 5000) P->WaitMessage();
  EXPECT_EQ(ticks, 3);
  // Stopped from its own tick: no more.
  Sleep(100);
  // The pause is longer than three intervals, so a timer that was still alive would have a tick
  // waiting here.
  P->ProcessMessages();
  EXPECT_EQ(ticks, 3);

  platform::TimerId failing = P->StartTimer(10, [] { throw std::logic_error("tick failed"); });
  // WaitMessage may return for messages other than the tick, so it is called repeatedly until the
  // exception comes through.
  EXPECT_THROW(
      {
        for (int i = 0; i < 500; ++i) P->WaitMessage();
      },
      std::logic_error);
  // A tick that throws does not count as a request to stop, so the timer is ended explicitly.
  P->StopTimer(failing);
}

TEST_F(Win32Backend, ClockIsLocalTimeInDays) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  const double now = P->Now();
  // 2026-12-15 is day 46371 after 1899-12-30.
  const double day = std::floor(now);
  const double expectedHour = st.wHour + st.wMinute / 60.0;
  // The fraction of the day times 24 gives the hour: at 18:30 both sides are near 18.5. The
  // tolerance of 0.05 hours is three minutes, enough for the seconds left out above.
  EXPECT_NEAR((now - day) * 24.0, expectedHour, 0.05);
  // Day 45000 is in March 2023. A count from another epoch, such as 1970, would fall well below
  // it.
  EXPECT_GT(day, 45000);
  // The comma operator sleeps first and reads the clock afterwards; 50 ms is longer than the usual
  // step of the system clock.
  const double later = (Sleep(50), P->Now());
  EXPECT_GT(later, now);
}

// Finds a message box of this process by caption, reads it and presses Button.
struct TBoxPresser {
  TBoxPresser(std::wstring ACaption, int AButton) : Caption(std::move(ACaption)), Button(AButton) {}
  std::wstring Caption;
  int Button;
  std::wstring Text;
  bool Topmost = false;
  // Starts as true so that a presser which never found its box cannot pass a check for a box
  // without an icon.
  bool HadIcon = true;
  HWND Owner = nullptr;
  std::thread Thread;

  void Start() {
    // The call that shows the box blocks until it is answered, so the answer has to come from
    // another thread. The results may be read only after Join, and the object must stay in place
    // until then because the thread works on it.
    Thread = std::thread([this] {
      HWND box = nullptr;
      WaitFor(
          [&] {
            box = FindWindowW(L"#32770", Caption.c_str());
            return box != nullptr && IsWindowVisible(box);
          },
          10000);
      // After a timeout the fields keep their starting values, so the caller's comparison of the
      // text fails.
      if (box == nullptr) return;
      wchar_t text[1024] = {};
      GetDlgItemTextW(box, 0xFFFF, text, 1024);
      Text = text;
      Topmost = (GetWindowLongPtrW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
      // The static that holds a message box's icon (Windows: 20, Wine: 0x440).
      HadIcon = false;
      for (int id : {0x0014, 0x0440}) {
        HWND icon = GetDlgItem(box, id);
        if (icon != nullptr && SendMessageW(icon, STM_GETICON, 0, 0) != 0) HadIcon = true;
      }
      // Everything is read before the button is pressed, since the box is gone soon after.
      Owner = GetWindow(box, GW_OWNER);
      // The button's id with a zero high word is what a click sends. Posting returns at once and
      // does not wait for the box to close.
      PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(Button), 0);
    });
  }
  void Join() { Thread.join(); }
};

TEST_F(Win32Backend, MessageBoxesAboveTheOwnerAndAnswered) {
  THost host;
  auto owner = WindowAt(*P, host, TRect{0, 0, 50, 50});
  owner->Show();

  const std::string caption = UniqueName("KsvBox");
  TBoxPresser ok(Widen(caption), IDOK);
  ok.Start();
  P->ShowMessage(caption, "Line one\r\n\r\nLine three \u00e9", owner.get());
  ok.Join();
  EXPECT_EQ(ok.Text, L"Line one\r\n\r\nLine three \u00e9");
  EXPECT_TRUE(ok.Topmost);
  EXPECT_FALSE(ok.HadIcon);
  EXPECT_EQ(ok.Owner, reinterpret_cast<HWND>(owner->NativeHandle()));

  TBoxPresser yes(Widen(caption), IDOK);
  yes.Start();
  EXPECT_TRUE(P->ErrorDialog(caption, "Bad.", owner.get()));
  yes.Join();
  EXPECT_TRUE(yes.HadIcon);
  EXPECT_EQ(yes.Text, L"Bad.");

  TBoxPresser no(Widen(caption), IDCANCEL);
  no.Start();
  EXPECT_FALSE(P->ErrorDialog(caption, "Bad.", nullptr));
  no.Join();
  EXPECT_EQ(no.Owner, nullptr);
}

// ---- processes ---------------------------------------------------------------------

// What CommandLineToArgvW (and so the C runtime) reads back from a command line.
std::vector<std::string> ParsedArguments(const std::string& Line) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(Widen(Line).c_str(), &argc);
  std::vector<std::string> out;
  for (int i = 0; i < argc; ++i) out.push_back(Narrow(argv[i]));
  // The array and its strings are one block, freed with a single LocalFree, so the arguments are
  // copied out first.
  LocalFree(argv);
  return out;
}

TEST(Win32StartInfo, CommandLineQuotedByWindowsRules) {
  struct Row {
    const char* Program;
    std::vector<std::string> Arguments;
    const char* Expected;
  };
  // Backslashes matter only before a quote. In "C:\my dir\" the last one is doubled, or it would
  // escape the closing quote; "C:\dir\" needs no quotes and stays as it is. Two backslashes before
  // a quote become four, and a fifth escapes the quote itself.
  const Row rows[] = {
      {"C:\\Apps\\ksv.exe", {}, "C:\\Apps\\ksv.exe"},
      {"C:\\Program Files\\Kestrova\\ksv.exe", {}, "\"C:\\Program Files\\Kestrova\\ksv.exe\""},
      {"C:\\odd\"dir x\\ksv.exe", {}, "C:\\odd\"dir x\\ksv.exe"},  // a quote inside: unchanged
      {"", {}, ""},
      {"a.exe", {"plain", "two words", ""}, "a.exe plain \"two words\" \"\""},
      {"a.exe", {"say \"hi\"", "C:\\dir\\", "C:\\my dir\\"}, "a.exe \"say \\\"hi\\\"\" C:\\dir\\ \"C:\\my dir\\\\\""},
      {"a.exe", {"back\\\\\"slash", "tab\there"}, "a.exe \"back\\\\\\\\\\\"slash\" \"tab\there\""},
  };
  for (const Row& row : rows) {
    platform::ProcessStartInfo info;
    info.Program = row.Program;
    info.Arguments = row.Arguments;
    const std::string line = win32::CommandLineFor(info);
    EXPECT_EQ(line, row.Expected) << row.Program;
    // The arguments alone, as the elevated start hands them over: the line
    // after the program and its blank.
    const std::string arguments = row.Arguments.empty() ? "" : std::string(row.Expected).substr(std::string("a.exe ").size());
    // The expected text is the line without its first six characters, "a.exe ", so a new row with
    // arguments must keep that program name.
    EXPECT_EQ(win32::ArgumentsFor(info), arguments) << row.Program;
    // These two do not survive the round trip: for an empty line CommandLineToArgvW returns the
    // path of the running program, and a program path with a bare quote is parsed differently from
    // how it was given.
    if (row.Program[0] == '\0' || std::string(row.Program).find('"') != std::string::npos) continue;
    // Every argument comes back as it was given.
    std::vector<std::string> expected{row.Program};
    expected.insert(expected.end(), row.Arguments.begin(), row.Arguments.end());
    EXPECT_EQ(ParsedArguments(line), expected) << line;
  }
}

TEST(Win32StartInfo, FlagsAndShowWindow) {
  platform::ProcessStartInfo info;
  EXPECT_EQ(win32::CreationFlagsFor(info), DWORD{NORMAL_PRIORITY_CLASS});
  EXPECT_FALSE(win32::ShowWindowFor(info).has_value()) << "left to the system";

  struct FlagRow {
    // A pointer to member lets the table name the field, so each row switches on exactly one
    // option in an otherwise default description.
    bool platform::ProcessStartInfo::*Field;
    DWORD Flag;
  };
  const FlagRow flags[] = {
      {&platform::ProcessStartInfo::DefaultErrorMode, CREATE_DEFAULT_ERROR_MODE},
      {&platform::ProcessStartInfo::NewConsole, CREATE_NEW_CONSOLE},
      {&platform::ProcessStartInfo::NoConsole, DETACHED_PROCESS},
      {&platform::ProcessStartInfo::NewProcessGroup, CREATE_NEW_PROCESS_GROUP},
      {&platform::ProcessStartInfo::Suspended, CREATE_SUSPENDED},
  };
  for (const FlagRow& row : flags) {
    platform::ProcessStartInfo one;
    one.*row.Field = true;
    // The option is added to the priority class and does not replace it.
    EXPECT_EQ(win32::CreationFlagsFor(one), row.Flag | NORMAL_PRIORITY_CLASS);
  }
  const std::pair<platform::ProcessPriority, DWORD> priorities[] = {
      {platform::ProcessPriority::High, HIGH_PRIORITY_CLASS},
      {platform::ProcessPriority::Idle, IDLE_PRIORITY_CLASS},
      {platform::ProcessPriority::RealTime, REALTIME_PRIORITY_CLASS},
  };
  for (const auto& [priority, flag] : priorities) {
    info.Priority = priority;
    // A priority other than normal takes the place of NORMAL_PRIORITY_CLASS; the comparison is
    // exact, so both together would fail.
    EXPECT_EQ(win32::CreationFlagsFor(info), flag);
  }

  using platform::StartWindowState;
  const std::pair<StartWindowState, int> states[] = {
      {StartWindowState::Hide, SW_HIDE},
      {StartWindowState::Maximize, SW_MAXIMIZE},
      {StartWindowState::Minimize, SW_MINIMIZE},
      {StartWindowState::Restore, SW_RESTORE},
      {StartWindowState::Show, SW_SHOW},
      {StartWindowState::ShowDefault, SW_SHOWDEFAULT},
      {StartWindowState::ShowMaximized, SW_SHOWMAXIMIZED},
      {StartWindowState::ShowMinimized, SW_SHOWMINIMIZED},
      {StartWindowState::ShowMinNoActive, SW_SHOWMINNOACTIVE},
      {StartWindowState::ShowNA, SW_SHOWNA},
      {StartWindowState::ShowNoActivate, SW_SHOWNOACTIVATE},
      {StartWindowState::ShowNormal, SW_SHOWNORMAL},
  };
  for (const auto& [state, show] : states) {
    info.WindowState = state;
    ASSERT_TRUE(win32::ShowWindowFor(info).has_value());
    EXPECT_EQ(*win32::ShowWindowFor(info), show);
  }
}

TEST_F(Win32Backend, StartsTheProcessAsGivenAndWatchesIt) {
  TTempDir dir(L"start dir \u00e9");
  // The fake product in a folder with blanks and non-ASCII characters.
  const std::wstring exe = dir.Path() + L"ksv.exe";
  ASSERT_TRUE(CopyFileW((BinDir() + L"ksv_fake_product.exe").c_str(), exe.c_str(), FALSE));
  const std::wstring info = dir.Path() + L"info.txt";
  // Set before the start, because the child gets its copy of the environment when it is created.
  TScopedEnv env({{L"KSV_FAKE_MODE", L"exit"}, {L"KSV_FAKE_DELAY_MS", L"0"}, {L"KSV_FAKE_INFO_FILE", info}});

  platform::ProcessStartInfo si;
  si.Program = Narrow(exe);
  // One argument with a blank and one with a quote, so that the quoting is tested through a real
  // process and not only as text.
  si.Arguments = {"--a b", "c\"d"};
  si.DefaultErrorMode = true;
  auto child = P->StartProcess(si);
  ASSERT_NE(child, nullptr);
  EXPECT_NE(child->ProcessId(), 0u);
  ASSERT_TRUE(WaitFor([&] { return !child->Running(); }, 15000));
  EXPECT_FALSE(child->Running()) << "once ended, it stays ended";
  const std::string text = ReadFileText(info);
  // The fake product writes its own process id on the first line, which must be the id the
  // platform reports.
  EXPECT_EQ(text.substr(0, text.find('\n')), std::to_string(child->ProcessId()));
  const std::string line = win32::CommandLineFor(si);
  // With a line break on both sides only a complete line matches, so nothing may be added before
  // or after the command line.
  EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << text;
  EXPECT_EQ(ParsedArguments(line), (std::vector<std::string>{si.Program, "--a b", "c\"d"}));

  si.Program = Narrow(dir.Path()) + "missing.exe";
  si.Arguments.clear();
  EXPECT_THROW(P->StartProcess(si), EOSError);
}

// A tracked start runs the program in a job: a copy it starts before it
// ends is still known, and its window is found among the tree's processes.
// An untracked start knows the started process alone.
TEST_F(Win32Backend, TrackedStartFollowsTheProcessesItStarts) {
  TTempDir dir(L"tree");
  const std::wstring exe = dir.Path() + L"ksv.exe";
  ASSERT_TRUE(CopyFileW((BinDir() + L"ksv_fake_product.exe").c_str(), exe.c_str(), FALSE));
  const std::wstring info = dir.Path() + L"info.txt";
  for (const bool track : {true, false}) {
    DeleteFileW(info.c_str());
    TScopedEnv env({{L"KSV_FAKE_RELAUNCH_AFTER_MS", L"0"}, {L"KSV_FAKE_LIFETIME_MS", L"3000"},
                    {L"KSV_FAKE_INFO_FILE", info}});
    platform::ProcessStartInfo si;
    si.Program = Narrow(exe);
    si.TrackTree = track;
    auto child = P->StartProcess(si);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->TracksTree(), track);
    ASSERT_TRUE(WaitFor([&] { return FileExists(info); }, 15000)) << "the copy was not started";
    const std::string text = ReadFileText(info);
    const auto copy = static_cast<std::uint32_t>(std::stoul(text.substr(0, text.find('\n'))));
    ASSERT_TRUE(WaitFor([&] { return !child->Running(); }, 15000)) << "the stub did not end";
    const std::vector<std::uint32_t> tree = child->TreeProcessIds();
    if (track) {
      EXPECT_EQ(tree, std::vector<std::uint32_t>{copy}) << "the copy is the tree once the stub has ended";
      auto helper = P->NewProcessHelper(UniqueName("KsvTreeMarker"));
      platform::WindowListing found;
      ASSERT_TRUE(WaitFor([&] { return !(found = helper->ListWindows(tree)).Windows.empty(); }, 15000));
      EXPECT_EQ(found.Windows[0].ProcessId, copy);
      EXPECT_EQ(GetWindowThreadProcessId(reinterpret_cast<HWND>(found.Windows[0].Window), nullptr) != 0, true);
      EXPECT_TRUE(helper->ListWindows(std::vector<std::uint32_t>{child->ProcessId()}).Windows.empty());
      // The copy ends: so does the tree.
      ASSERT_TRUE(WaitFor([&] { return child->TreeProcessIds().empty(); }, 15000));
    } else {
      EXPECT_TRUE(tree.empty()) << "an untracked start knows nothing past its own end";
      HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, copy);
      if (h != nullptr) {
        WaitForSingleObject(h, 15000);
        CloseHandle(h);
      }
    }
  }
}

// The platform's helper is the Windows one (tests/windows/test_processhelper.cpp
// tries it against other processes): the marker stands while it lives.
TEST_F(Win32Backend, ProcessHelperHoldsTheMarkerForItsLife) {
  const std::string name = UniqueName("KsvPlatformMarker");
  {
    auto helper = P->NewProcessHelper(name);
    EXPECT_FALSE(helper->AlreadyRunning());
    EXPECT_TRUE(AtomPresent(name));
    EXPECT_TRUE(helper->ListWindows(std::vector<std::uint32_t>{0xFFFFFFF0u}).Windows.empty()) << "no such process";
  }
  EXPECT_FALSE(AtomPresent(name));
}

// A resource that is not there is an empty result, not an error, so callers can tell it apart and
// decide for themselves.
TEST_F(Win32Backend, ProgramResourceIsAbsentWhenTheExecutableCarriesNone) {
  // This test program has no RCDATA resources; the launcher's are found in
  // the end-to-end tests, which start the real launcher.
  EXPECT_FALSE(P->ProgramResource("TSPLASHFORM").has_value());
}

}  // namespace
