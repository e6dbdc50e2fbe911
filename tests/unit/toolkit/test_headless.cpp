// The headless backend itself: its digest, its virtual clock and timers,
// its scripted children and its refusal to wait for nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/errors.h"
#include "toolkit/headless/headless_platform.h"

namespace ksv::headless {
namespace {

std::string Hex(const platform::Sha1Digest& D) {
  std::string out;
  char buf[3];
  for (std::uint8_t b : D) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

TEST(HeadlessSha1, KnownVectors) {
  struct Row {
    std::string Input;
    const char* Digest;
  };
  const Row rows[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      // 55, 56 and 64 bytes: the padding's edge cases.
      {std::string(55, 'x'), "cef734ba81a024479e09eb5a75b6ddae62e6abf1"},
      {std::string(56, 'x'), "901305367c259952f4e7af8323f480d59f81335b"},
      {std::string(64, 'x'), "bb2fa3ee7afb9f54c6dfb5d021f14b1ffe40c163"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Hex(Sha1::Of(row.Input)), row.Digest) << row.Input.size() << " bytes";
  }
}

TEST(HeadlessSha1, FeedingInPiecesGivesTheSameDigest) {
  std::string data;
  for (int i = 0; i < 5000; ++i) data += static_cast<char>(i * 7 + 3);
  for (std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 1024u}) {
    Sha1 sha;
    for (std::size_t at = 0; at < data.size(); at += piece) {
      const std::size_t n = std::min(piece, data.size() - at);
      sha.Update(reinterpret_cast<const std::uint8_t*>(data.data()) + at, n);
    }
    EXPECT_EQ(sha.Finish(), Sha1::Of(data)) << "pieces of " << piece;
  }
}

TEST(HeadlessClock, MovesOnlyWhenSleepingOrWaiting) {
  HeadlessPlatform p;
  const TDateTime t0 = p.Now();
  p.ProcessMessages();
  EXPECT_EQ(p.Now(), t0);
  p.Sleep(25);
  EXPECT_EQ(p.NowMs(), 25);
  EXPECT_NEAR((p.Now() - t0) * 86400000.0, 25.0, 1e-3);
}

TEST(HeadlessClock, WaitingMovesToTheNextTimerAndTicksRepeat) {
  HeadlessPlatform p;
  std::vector<double> ticks;
  const platform::TimerId id = p.StartTimer(250, [&] { ticks.push_back(p.NowMs()); });
  ASSERT_NE(id, 0u);
  for (int i = 0; i < 3; ++i) p.WaitMessage();
  EXPECT_EQ(ticks, (std::vector<double>{250, 500, 750}));
  // A late tick does not come twice: periods that passed in a sleep coalesce.
  p.Sleep(600);
  p.ProcessMessages();
  EXPECT_EQ(ticks.size(), 4u);
  EXPECT_EQ(ticks.back(), 1350);
  p.StopTimer(id);
  EXPECT_EQ(p.ActiveTimerCount(), 0);
}

TEST(HeadlessClock, WaitingForNothingAborts) {
  HeadlessPlatform p;
  EXPECT_THROW(p.WaitMessage(), HeadlessAbort);
}

TEST(HeadlessClock, TimeLimitAborts) {
  HeadlessPlatform p;
  p.TimeLimitMs = 1000;
  p.Sleep(999);
  EXPECT_THROW(p.Sleep(2), HeadlessAbort);
}

TEST(HeadlessClock, TimerRefusalAsScripted) {
  HeadlessPlatform p;
  p.TimersLeftBeforeFailure = 1;
  EXPECT_NE(p.StartTimer(10, [] {}), 0u);
  EXPECT_EQ(p.StartTimer(10, [] {}), 0u);
}

TEST(HeadlessChildren, FollowTheirScript) {
  HeadlessPlatform p;
  ChildScript script;
  script.RunsForMs = 100;
  script.Windows = {{10, Forever, true, true}, {0, Forever, false, true}};
  p.ChildScripts.push_back(script);
  p.Sleep(40);
  auto child = p.StartProcess(platform::ProcessStartInfo{});
  const ChildRecord* record = p.FindChild(child->ProcessId());
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(child->Running());
  EXPECT_FALSE(record->HasEnabledVisibleWindow(p.NowMs()));
  p.Sleep(10);
  EXPECT_TRUE(record->HasEnabledVisibleWindow(p.NowMs()));
  p.Sleep(90);  // 100 ms after the start
  EXPECT_FALSE(child->Running());
  EXPECT_FALSE(record->HasEnabledVisibleWindow(p.NowMs()));  // gone with its process

  ChildScript refused;
  refused.Refuse = true;
  refused.RefuseReason = "Access is denied.";
  p.ChildScripts.push_back(refused);
  try {
    p.StartProcess(platform::ProcessStartInfo{});
    ADD_FAILURE() << "no error";
  } catch (const ksv::EOSError& e) {
    EXPECT_EQ(e.Message(), "Access is denied.");
  }
}

TEST(HeadlessMonitors, ContainingOrNearest) {
  HeadlessPlatform p;
  p.Monitors = {{1, {0, 0, 100, 100}, TRect{0, 0, 100, 90}}, {2, {100, 0, 200, 100}, std::nullopt}};
  EXPECT_EQ(p.MonitorFromPoint({50, 50}), 1u);
  EXPECT_EQ(p.MonitorFromPoint({150, 50}), 2u);
  EXPECT_EQ(p.MonitorFromPoint({99, 500}), 1u);
  EXPECT_EQ(p.MonitorFromPoint({500, -20}), 2u);
  EXPECT_EQ(p.MonitorWorkArea(1), (TRect{0, 0, 100, 90}));
  EXPECT_EQ(p.MonitorWorkArea(2), (TRect{}));
  p.Monitors.clear();
  EXPECT_FALSE(p.MonitorFromPoint({0, 0}).has_value());
}

TEST(HeadlessText, BoxesOfFixedAdvanceCountingCharacters) {
  HeadlessPlatform p;
  platform::FontSpec font;
  font.Height = -16;
  const std::int32_t advance = HeadlessPlatform::GlyphAdvance(font);
  EXPECT_EQ(p.MeasureText(font, "abc").cx, 3 * advance);
  EXPECT_EQ(p.MeasureText(font, "\xC3\xBC\xE5\xB0\x88").cx, 2 * advance);  // two characters, five bytes
  TSurface s;
  s.SetSize(40, 30);
  std::fill(s.Pixels.begin(), s.Pixels.end(), 0u);
  p.RenderText(s, TRect{0, 0, 40, 30}, 2, 3, font, 0x0000FF, "a b");
  const std::uint32_t red = 0xFFFF0000u;
  EXPECT_EQ(s.At(2, 4), red);                         // first box, top-left
  EXPECT_EQ(s.At(2 + advance - 2, 3 + 16), red);      // first box, bottom-right
  EXPECT_EQ(s.At(2 + advance - 1, 4), 0u);            // the gap after it
  EXPECT_EQ(s.At(2 + advance, 4), 0u);                // the blank draws nothing
  EXPECT_EQ(s.At(2 + 2 * advance, 4), red);           // the third character
  EXPECT_EQ(s.At(2, 3), 0u);                          // the gap above
}

}  // namespace
}  // namespace ksv::headless
