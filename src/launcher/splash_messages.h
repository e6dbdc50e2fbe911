// What the product may say to its splash, and the reader that turns the
// bytes of one client into messages.
//
// A client sends lines of UTF-8, each ended by LF (a CR before the LF is
// dropped), each at most SplashLineLimit bytes without its end:
//   status <text>      one line of text on the splash (empty text clears it)
//   progress <n>       the progress bar at n percent, n a whole number 0..100
//   progress off       the progress bar goes
//   ready              the product is ready: the splash hands over now
// Words are lower case, separated by one space, nothing after them. Any
// other line is ignored. A client that sends a longer line, or more than
// SplashLinesPerSecond lines within one second, is to be cut off: it is
// broken or hostile, and nothing it sends afterwards can be trusted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ksv::launcher {

inline constexpr std::size_t SplashLineLimit = 1024;
inline constexpr int SplashLinesPerSecond = 100;
// Characters (code points) of a status text that are shown.
inline constexpr std::size_t SplashStatusChars = 120;

struct TSplashMessage {
  enum class TKind { Status, Progress, ProgressOff, Ready };
  TKind Kind = TKind::Status;
  std::string Text;  // Status: the text as it is shown (clean UTF-8)
  int Percent = 0;   // Progress: 0..100
  friend bool operator==(const TSplashMessage&, const TSplashMessage&) = default;
};

// The message one line (without its end) carries; none for any other line.
std::optional<TSplashMessage> ParseSplashLine(std::string_view Line);

// The text as the splash shows it: invalid UTF-8 replaced by U+FFFD (one
// for each maximal invalid part, as Unicode recommends), control characters
// (C0, DEL, C1) dropped, and cut after SplashStatusChars characters.
std::string CleanStatusText(std::string_view Raw);

// The bytes of one client, as they arrive, in lines split anywhere.
class TSplashMessageReader {
 public:
  // Reads Bytes, which arrived at NowMs (milliseconds on a clock that never
  // goes back), and appends the messages of the complete lines to Out.
  // False once the client must be cut off; the messages of the lines
  // before the offending one are still in Out, and everything after it is
  // refused.
  bool Feed(std::span<const std::uint8_t> Bytes, double NowMs, std::vector<TSplashMessage>& Out);
  bool Feed(std::string_view Bytes, double NowMs, std::vector<TSplashMessage>& Out) {
    return Feed(std::span(reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size()), NowMs, Out);
  }
  bool CutOff() const { return FCutOff; }

 private:
  // Counts a line ended at NowMs; false when it makes one too many.
  bool CountLine(double NowMs);

  std::string FLine;  // the line so far, without its end
  // The times of the last SplashLinesPerSecond lines, oldest at FNext.
  std::array<double, SplashLinesPerSecond> FTimes{};
  std::size_t FCount = 0;
  std::size_t FNext = 0;
  bool FCutOff = false;
};

}  // namespace ksv::launcher
