// The reader of what the product says to its splash: every message, the
// limits, garbage, invalid UTF-8 and lines split across reads.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "launcher/splash_messages.h"
#include "splash_message_print.h"

namespace ksv::launcher {


namespace {

using namespace std::string_literals;
using TKind = TSplashMessage::TKind;

// The expected-value builders fill in the fields a kind has no use for in one fixed way: Percent
// is 0 here, and Text is empty in the three below.
TSplashMessage Status(std::string Text) { return {TKind::Status, std::move(Text), 0}; }
TSplashMessage Progress(int Percent) { return {TKind::Progress, {}, Percent}; }
const TSplashMessage ProgressOff{TKind::ProgressOff, {}, 0};
const TSplashMessage Ready{TKind::Ready, {}, 0};

// One call of Feed: the bytes that arrive together and the time they arrive. A row that splits a
// line does it by spreading the line over several of these.
struct TRead {
  // In milliseconds and handed to Feed as it is, so the rate rows need no real waiting. Times
  // within a row do not go backwards.
  double AtMs;
  // A std::string and not a C string, because some rows carry NUL bytes; their literals need the s
  // suffix, or the text would end at the first NUL.
  std::string Bytes;
};

// One case of the table: what goes in, what must come out, and whether the connection survives it.
struct ReaderRow {
  const char* Name;
  std::vector<TRead> Reads;
  // The messages of all Reads together, in order, not one list for each read. For a row that cuts,
  // these are the messages completed before the cut.
  std::vector<TSplashMessage> Expected;
  // True by default, so that only the rows that break a limit have to say false.
  bool StaysConnected = true;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReaderRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const ReaderRow& Row, std::ostream* Os) { *Os << Row.Name; }

// Reads at time 0.
std::vector<TRead> At0(std::vector<std::string> Chunks) {
  std::vector<TRead> reads;
  // Chunks is the function's own copy, so its strings can be moved out. Each chunk stays a read of
  // its own, in the order given; joining them would undo the split rows.
  for (std::string& c : Chunks) reads.push_back({0, std::move(c)});
  return reads;
}

// Adds no line end: the caller puts "\n" into Line. This lets rows also repeat a single character,
// as in 130 times the two bytes of U+00E9, which makes 260 bytes but 130 characters.
std::string Lines(const std::string& Line, int Count) {
  std::string out;
  for (int i = 0; i < Count; ++i) out += Line;
  return out;
}

std::vector<TSplashMessage> Repeat(const TSplashMessage& M, int Count) { return std::vector<TSplashMessage>(Count, M); }

// Holds no state; the reader is made in the test body, so no row sees the partial line or the line
// count of another.
class Reader : public ::testing::TestWithParam<ReaderRow> {};

TEST_P(Reader, Reads) {
  const ReaderRow& row = GetParam();
  // One reader for all reads of the row, since an unfinished line and the rate have to carry over
  // from one Feed to the next: "sta" and "tus Hel" give a message only after "lo\n".
  TSplashMessageReader reader;
  std::vector<TSplashMessage> got;
  bool connected = true;
  // Feed stands left of && so that it still runs after an earlier read has answered false; the
  // other way round, the reads after a cut would be skipped and NothingAfterTheCut would prove
  // nothing. One false answer keeps connected false to the end.
  for (const TRead& read : row.Reads) connected = reader.Feed(read.Bytes, read.AtMs, got) && connected;
  EXPECT_EQ(got, row.Expected);
  EXPECT_EQ(connected, row.StaysConnected);
  // CutOff has to agree with what Feed answered: set after a cut, and not set by lines that are
  // merely ignored.
  EXPECT_EQ(reader.CutOff(), !row.StaysConnected);
}

// Over the 120 characters shown but, at 207 bytes with "status ", well under the line limit, so
// the text is shortened and the connection stays.
const std::string kLong(200, 'x');
// Serves as the expected result of a cut and as the longest input that passes whole.
const std::string k120(120, 'x');
// "status " and text: a line of exactly the limit.
const std::string kLimitLine = "status " + std::string(SplashLineLimit - 7, 'y');

// The name of a row becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores. In the rate rows a line counts for less than 1000 ms: in SlidingSecond
// the 100 lines at 0 no longer count at 1000, but those of 1000 still do at 1500, where "ready" is
// the 101st and cuts without giving a message. Literals such as "\xFF" "b" are split because b
// would otherwise be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Rows, Reader,
    ::testing::Values(
        // Every message.
        ReaderRow{"Status", At0({"status Loading modules\n"}), {Status("Loading modules")}},
        ReaderRow{"EmptyStatusClears", At0({"status \n"}), {Status("")}},
        ReaderRow{"Progress", At0({"progress 0\nprogress 42\nprogress 100\n"}),
                  {Progress(0), Progress(42), Progress(100)}},
        ReaderRow{"ProgressWithLeadingZeros", At0({"progress 007\n"}), {Progress(7)}},
        ReaderRow{"ProgressOff", At0({"progress off\n"}), {ProgressOff}},
        ReaderRow{"Ready", At0({"ready\n"}), {Ready}},
        ReaderRow{"CrLfEndsALine", At0({"ready\r\nprogress 5\r\n"}), {Ready, Progress(5)}},
        // Other lines are ignored, and the client stays.
        ReaderRow{"OtherLinesIgnored",
                  At0({"status\nREADY\nready \n ready\nProgress 5\nprogress\nprogress \nprogress 101\n"
                       "progress -1\nprogress +5\nprogress 5 \nprogress  5\nprogress 1000\nprogress 5.0\n"
                       "progress Off\nprogress off \nstatus:x\nhello\n\n\nready\n"}),
                  {Ready}},
        ReaderRow{"BinaryGarbageIgnored", At0({"\x00\xFF\xFE\x01 garbage\n\x7F\x80\n"s, "ready\n"}),
                  {Ready}},
        ReaderRow{"UnendedLineWaits", At0({"ready"}), {}},
        // Lines split anywhere across reads, also inside a character.
        ReaderRow{"SplitAcrossReads", At0({"sta", "tus Hel", "lo\nprog", "ress 5", "0\n", "rea", "dy", "\n"}),
                  {Status("Hello"), Progress(50), Ready}},
        ReaderRow{"SplitInsideCharacterAndLineEnd", At0({"status \xC3", "\xA9t\xC3", "\xA9\r", "\n"}),
                  {Status("\xC3\xA9t\xC3\xA9")}},
        // Invalid UTF-8: one U+FFFD per maximal invalid part.
        ReaderRow{"InvalidByteReplaced", At0({"status a\xFF" "b\n"}), {Status("a\xEF\xBF\xBD" "b")}},
        ReaderRow{"OverlongReplacedByteByByte", At0({"status \xC0\xAF!\n"}),
                  {Status("\xEF\xBF\xBD\xEF\xBF\xBD!")}},
        ReaderRow{"SurrogateReplaced", At0({"status \xED\xA0\x80.\n"}),
                  {Status("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.")}},
        ReaderRow{"TruncatedSequenceOneReplacement", At0({"status \xE2\x82" "z\n"}), {Status("\xEF\xBF\xBDz")}},
        ReaderRow{"TruncatedAtLineEnd", At0({"status z\xF0\x9F\x98\n"}), {Status("z\xEF\xBF\xBD")}},
        ReaderRow{"AboveUnicodeReplaced", At0({"status \xF4\x90\x80\x80\n"}),
                  {Status("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")}},
        ReaderRow{"ValidCharactersKept", At0({"status \xD0\x9F \xE5\xB0\x88 \xF0\x9F\x98\x80\n"}),
                  {Status("\xD0\x9F \xE5\xB0\x88 \xF0\x9F\x98\x80")}},
        // Control characters (C0, DEL, C1) dropped.
        ReaderRow{"ControlCharactersDropped", At0({"status a\tb\x7F c\xC2\x85" "d\x00" "e\rf\x1B\n"s}),
                  {Status("ab cdef")}},
        // At most 120 characters shown, counted as characters.
        ReaderRow{"LongStatusCut", At0({"status " + kLong + "\n"}), {Status(k120)}},
        ReaderRow{"ExactlyTheCharacters", At0({"status " + k120 + "\n"}), {Status(k120)}},
        ReaderRow{"CutCountsCharactersNotBytes", At0({"status " + Lines("\xC3\xA9", 130) + "\n"}),
                  {Status(Lines("\xC3\xA9", 120))}},
        ReaderRow{"ReplacementsCountAsCharacters", At0({"status " + std::string(130, '\xFF') + "\n"}),
                  {Status(Lines("\xEF\xBF\xBD", 120))}},
        // The line limit: 1,024 bytes without the line's end.
        ReaderRow{"LineAtTheLimit", At0({kLimitLine + "\n", kLimitLine + "\r\n"}),
                  {Status(std::string(120, 'y')), Status(std::string(120, 'y'))}},
        ReaderRow{"LineOverTheLimitCuts", At0({"ready\n" + kLimitLine + "y\nprogress 5\n"}), {Ready}, false},
        ReaderRow{"CrThenMoreOverTheLimitCuts", At0({kLimitLine + "\rx\n"}), {}, false},
        ReaderRow{"UnendedLineOverTheLimitCuts", At0({"progress 1\n", std::string(SplashLineLimit, 'z'), "z"}),
                  {Progress(1)}, false},
        ReaderRow{"NothingAfterTheCut", At0({std::string(SplashLineLimit + 1, 'z'), "\nready\n", "ready\n"}), {},
                  false},
        // The rate: more than 100 lines within one second cuts.
        ReaderRow{"HundredLinesInASecond", {{0, Lines("progress 1\n", 50)}, {999, Lines("progress 1\n", 50)}},
                  Repeat(Progress(1), 100)},
        ReaderRow{"HundredAndOneInASecondCuts",
                  {{0, Lines("progress 1\n", 50)}, {500, Lines("progress 1\n", 50)}, {999, "ready\n"}},
                  Repeat(Progress(1), 100), false},
        ReaderRow{"OneBurstCuts", At0({Lines("progress 2\n", 150)}), Repeat(Progress(2), 100), false},
        ReaderRow{"EmptyAndIgnoredLinesCount", At0({Lines("\n", 60) + Lines("junk\n", 40) + "ready\n"}), {}, false},
        ReaderRow{"SlidingSecond",
                  {{0, Lines("progress 3\n", 100)}, {1000, Lines("progress 3\n", 100)}, {1500, "ready\n"}},
                  Repeat(Progress(3), 200), false},
        ReaderRow{"SteadyRateStays",
                  {{0, Lines("progress 4\n", 100)}, {1000, Lines("progress 4\n", 100)},
                   {2000, Lines("progress 4\n", 100)}, {3000, "ready\n"}},
                  [] {
                    // 300 lines in all, but each burst of 100 comes 1000 ms after the one before,
                    // so no second holds more than 100.
                    std::vector<TSplashMessage> v = Repeat(Progress(4), 300);
                    // Sent at 3000, when the burst of 2000 has stopped counting; its arrival shows
                    // that the reader still accepts lines.
                    v.push_back(Ready);
                    return v;
                  }()}),
    [](const ::testing::TestParamInfo<ReaderRow>& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace ksv::launcher
