#include "launcher/splash_messages.h"

#include <algorithm>

#include "toolkit/json_reader.h"

namespace ksv::launcher {

namespace {

constexpr std::string_view kStatusWord = "status ";
constexpr std::string_view kProgressWord = "progress ";
constexpr char32_t kReplacement = 0xFFFD;

// The next character of Text from Pos, which moves past it: an invalid
// sequence gives U+FFFD and moves past its longest start that could have
// begun a valid one (at least one byte).
char32_t NextCharacter(std::string_view Text, std::size_t& Pos) {
  const auto byte = [&](std::size_t I) { return static_cast<unsigned char>(Text[I]); };
  const unsigned char lead = byte(Pos);
  if (lead < 0x80) {
    ++Pos;
    return lead;
  }
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    ++Pos;
    return kReplacement;
  }
  char32_t code = lead & (0x7F >> length);
  std::size_t i = 1;
  for (; i < length; ++i) {
    if (Pos + i >= Text.size()) break;
    const unsigned char next = byte(Pos + i);
    const unsigned char from = i == 1 ? low : 0x80, to = i == 1 ? high : 0xBF;
    if (next < from || next > to) break;
    code = (code << 6) | (next & 0x3F);
  }
  Pos += i;
  return i == length ? code : kReplacement;
}

bool IsControl(char32_t Code) { return Code < 0x20 || (Code >= 0x7F && Code <= 0x9F); }

std::optional<int> ParsePercent(std::string_view Digits) {
  if (Digits.empty() || Digits.size() > 3) return std::nullopt;
  int value = 0;
  for (const char c : Digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 100) return std::nullopt;
  return value;
}

}  // namespace

std::string CleanStatusText(std::string_view Raw) {
  std::string out;
  out.reserve(std::min(Raw.size(), SplashStatusChars * 4));
  std::size_t shown = 0;
  for (std::size_t pos = 0; pos < Raw.size() && shown < SplashStatusChars;) {
    const char32_t code = NextCharacter(Raw, pos);
    if (IsControl(code)) continue;
    json::AppendUtf8(out, code);
    ++shown;
  }
  return out;
}

std::optional<TSplashMessage> ParseSplashLine(std::string_view Line) {
  using TKind = TSplashMessage::TKind;
  if (Line == "ready") return TSplashMessage{TKind::Ready, {}, 0};
  if (Line == "progress off") return TSplashMessage{TKind::ProgressOff, {}, 0};
  if (Line.starts_with(kProgressWord)) {
    if (const std::optional<int> percent = ParsePercent(Line.substr(kProgressWord.size())))
      return TSplashMessage{TKind::Progress, {}, *percent};
    return std::nullopt;
  }
  if (Line.starts_with(kStatusWord)) return TSplashMessage{TKind::Status, CleanStatusText(Line.substr(kStatusWord.size())), 0};
  return std::nullopt;
}

bool TSplashMessageReader::CountLine(double NowMs) {
  if (FCount == FTimes.size() && NowMs - FTimes[FNext] < 1000.0) return false;
  FTimes[FNext] = NowMs;
  FNext = (FNext + 1) % FTimes.size();
  if (FCount < FTimes.size()) ++FCount;
  return true;
}

bool TSplashMessageReader::Feed(std::span<const std::uint8_t> Bytes, double NowMs, std::vector<TSplashMessage>& Out) {
  for (const std::uint8_t b : Bytes) {
    if (FCutOff) break;
    if (b != '\n') {
      FLine += static_cast<char>(b);
      // One byte more than the limit may still be the CR of the line's end.
      if (FLine.size() > SplashLineLimit && !(FLine.size() == SplashLineLimit + 1 && b == '\r')) FCutOff = true;
      continue;
    }
    if (!FLine.empty() && FLine.back() == '\r') FLine.pop_back();
    if (FLine.size() > SplashLineLimit || !CountLine(NowMs)) {
      FCutOff = true;
      break;
    }
    if (std::optional<TSplashMessage> message = ParseSplashLine(FLine)) Out.push_back(std::move(*message));
    FLine.clear();
  }
  if (FCutOff) FLine.clear();
  return !FCutOff;
}

}  // namespace ksv::launcher
