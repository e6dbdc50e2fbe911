#include "toolkit/json_config.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/platform.h"

namespace ksv {

namespace {

// Tokens longer than this are cut short in messages.
constexpr std::size_t MaxShownChars = 40;

// Decodes the UTF-8 sequence at Text[At] strictly (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF). Gives its length, or 0 when
// the bytes there are not a valid sequence.
std::size_t Utf8Sequence(std::string_view Text, std::size_t At, char32_t& CodePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(Text[i]); };
  const unsigned char b0 = byte(At);
  if (b0 < 0x80) {
    CodePoint = b0;
    return 1;
  }
  std::size_t length;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0Fu;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07u;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (Text.size() - At < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(At + i);
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  CodePoint = cp;
  return length;
}

// Characters that show as nothing, or as blank space, in a message box.
bool IsInvisible(char32_t C) {
  return C < 0x20 || (C >= 0x7F && C <= 0xA0) || C == 0xAD || C == 0x34F || C == 0x61C ||
         C == 0x115F || C == 0x1160 || C == 0x180E || (C >= 0x2000 && C <= 0x200F) ||
         (C >= 0x2028 && C <= 0x202F) || (C >= 0x205F && C <= 0x206F) || C == 0x3000 ||
         C == 0x3164 || (C >= 0xFE00 && C <= 0xFE0F) || C == 0xFEFF || C == 0xFFA0 ||
         (C >= 0xFFF0 && C <= 0xFFFB) || C >= 0xE0000;
}

std::string CodePointName(char32_t C) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(C));
  return buffer;
}

std::string ByteName(unsigned char B) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(B));
  return buffer;
}

// The character at Text[At] as a message shows it: visible characters as
// themselves, invisible ones (a byte-order mark, a no-break space, control
// characters) as U+XXXX, and a byte that starts no valid UTF-8 sequence as \xNN.
std::string ShowCharacter(std::string_view Text, std::size_t At) {
  char32_t c = 0;
  const std::size_t length = Utf8Sequence(Text, At, c);
  if (length == 0) return ByteName(static_cast<unsigned char>(Text[At]));
  if (IsInvisible(c)) return CodePointName(c);
  return std::string(Text.substr(At, length));
}

// Count characters from Text[At] (fewer at the end of the text), each shown
// as ShowCharacter shows it, so a cut never splits a UTF-8 sequence.
std::string ShowCharacters(std::string_view Text, std::size_t At, std::size_t Count) {
  std::string shown;
  for (std::size_t n = 0; n < Count && At < Text.size(); ++n) {
    char32_t c = 0;
    const std::size_t length = Utf8Sequence(Text, At, c);
    shown += ShowCharacter(Text, At);
    At += length == 0 ? 1 : length;
  }
  return shown;
}

// Text of a token as a message shows it, cut after MaxShownChars characters.
std::string ShowToken(std::string_view Token) {
  std::size_t at = 0;
  std::size_t chars = 0;
  while (at < Token.size() && chars < MaxShownChars) {
    char32_t c = 0;
    const std::size_t length = Utf8Sequence(Token, at, c);
    at += length == 0 ? 1 : length;
    ++chars;
  }
  if (at >= Token.size()) return std::string(Token);
  return std::string(Token.substr(0, at)) + "...";
}

struct TTextPosition {
  std::size_t Line = 1;
  std::size_t Pos = 1;
};

// Line and position of the byte offset At: 1-based, positions counted in
// characters; LF, CR and CR LF end a line.
TTextPosition PositionOf(std::string_view Text, std::size_t At) {
  TTextPosition p;
  std::size_t i = 0;
  while (i < At && i < Text.size()) {
    const char b = Text[i];
    if (b == '\n' || b == '\r') {
      ++p.Line;
      p.Pos = 1;
      i += (b == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    char32_t c = 0;
    const std::size_t length = Utf8Sequence(Text, i, c);
    i += length == 0 ? 1 : length;
    ++p.Pos;
  }
  return p;
}

// Raised by the scanner when it meets a byte that starts no valid UTF-8
// sequence: the text is then not UTF-8, and the caller reads it again in the
// system's ANSI code page. Its message is the error to give when it is UTF-8
// all the same (a conversion that left such bytes).
class ENotUtf8 : public EJSONParserError {
 public:
  explicit ENotUtf8(const std::string& Message) : EJSONParserError(Message) {}
};

enum class TToken {
  BeginObject, EndObject, BeginArray, EndArray, Colon, Comma,
  String, Number, Literal, Word, EndOfInput
};

// Checks that the text starts with one valid JSON value (RFC 8259) and finds
// where it ends. It reads no further than that value's last character, so
// whatever follows it is never looked at. Errors carry the line and position
// of the offending character or token.
class TFirstValueScanner {
 public:
  explicit TFirstValueScanner(std::string_view Text) : FText(Text) {}

  // The offset just past the first value; npos when the text holds nothing
  // but white space. FirstToken tells what the value is.
  std::size_t Scan(TToken& FirstToken) {
    Next();
    FirstToken = FToken;
    if (FToken == TToken::EndOfInput) return std::string_view::npos;

    enum class TExpect { Value, ValueOrEnd, Key, KeyOrEnd, Colon, CommaOrEnd };
    std::vector<char> open;  // 'o' object, 'a' array; a stack, not recursion: nesting depth is untrusted
    TExpect expect = TExpect::Value;
    for (;;) {
      bool valueDone = false;
      switch (expect) {
        case TExpect::Value:
        case TExpect::ValueOrEnd:
          if (FToken == TToken::EndArray && expect == TExpect::ValueOrEnd) {
            open.pop_back();
            valueDone = true;
          } else if (FToken == TToken::BeginObject) {
            open.push_back('o');
            expect = TExpect::KeyOrEnd;
          } else if (FToken == TToken::BeginArray) {
            open.push_back('a');
            expect = TExpect::ValueOrEnd;
          } else if (FToken == TToken::String || FToken == TToken::Number ||
                     FToken == TToken::Literal) {
            valueDone = true;
          } else {
            Unexpected();
          }
          break;
        case TExpect::Key:
        case TExpect::KeyOrEnd:
          if (FToken == TToken::EndObject && expect == TExpect::KeyOrEnd) {
            open.pop_back();
            valueDone = true;
          } else if (FToken == TToken::String) {
            expect = TExpect::Colon;
          } else {
            Unexpected();
          }
          break;
        case TExpect::Colon:
          if (FToken != TToken::Colon) Unexpected();
          expect = TExpect::Value;
          break;
        case TExpect::CommaOrEnd:
          if (FToken == TToken::Comma) {
            expect = open.back() == 'o' ? TExpect::Key : TExpect::Value;
          } else if (FToken == (open.back() == 'o' ? TToken::EndObject : TToken::EndArray)) {
            open.pop_back();
            valueDone = true;
          } else {
            Unexpected();
          }
          break;
      }
      if (valueDone) {
        if (open.empty()) return FEnd;
        expect = TExpect::CommaOrEnd;
      }
      Next();
    }
  }

 private:
  std::string ErrorText(std::size_t At, const std::string& Description) const {
    const TTextPosition p = PositionOf(FText, At);
    return "Error at line " + std::to_string(p.Line) + ", Pos " + std::to_string(p.Pos) + ": " +
           Description;
  }

  [[noreturn]] void Fail(std::size_t At, const std::string& Description) const {
    throw EJSONParserError(ErrorText(At, Description));
  }

  bool IsUtf8At(std::size_t At) const {
    char32_t c = 0;
    return Utf8Sequence(FText, At, c) != 0;
  }

  [[noreturn]] void FailEof() const { Fail(FText.size(), "Unexpected EOF encountered."); }

  [[noreturn]] void Unexpected() const {
    if (FToken == TToken::EndOfInput) FailEof();
    Fail(FStart, "Unexpected token (" + ShowToken(FText.substr(FStart, FEnd - FStart)) +
                     ") encountered.");
  }

  bool At(std::size_t I, char C) const { return I < FText.size() && FText[I] == C; }
  bool DigitAt(std::size_t I) const { return I < FText.size() && FText[I] >= '0' && FText[I] <= '9'; }

  void Next() {
    std::size_t i = FEnd;
    while (i < FText.size() &&
           (FText[i] == ' ' || FText[i] == '\t' || FText[i] == '\n' || FText[i] == '\r')) {
      ++i;
    }
    FStart = i;
    if (i == FText.size()) {
      FToken = TToken::EndOfInput;
      FEnd = i;
      return;
    }
    const char c = FText[i];
    FEnd = i + 1;
    switch (c) {
      case '{': FToken = TToken::BeginObject; return;
      case '}': FToken = TToken::EndObject; return;
      case '[': FToken = TToken::BeginArray; return;
      case ']': FToken = TToken::EndArray; return;
      case ':': FToken = TToken::Colon; return;
      case ',': FToken = TToken::Comma; return;
      case '"': ScanString(); return;
      default: break;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      ScanNumber();
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      ScanWord();
    } else {
      const TTextPosition p = PositionOf(FText, i);
      const std::string message = "Invalid character at line " + std::to_string(p.Line) + ", pos " +
                                  std::to_string(p.Pos) + ": '" + ShowCharacter(FText, i) + "'";
      if (!IsUtf8At(i)) throw ENotUtf8(message);
      throw EJSONParserError(message);
    }
  }

  static int HexValue(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
  }

  // Reads the four hex digits of a \u escape starting at the backslash;
  // -1 when they are not all there, with Stop at the first character that is
  // not a hex digit.
  int ReadUnicodeEscape(std::size_t Backslash, std::size_t& Stop) const {
    int value = 0;
    for (std::size_t k = Backslash + 2; k < Backslash + 6; ++k) {
      if (k >= FText.size()) FailEof();
      const int digit = HexValue(FText[k]);
      if (digit < 0) {
        Stop = k;
        return -1;
      }
      value = value * 16 + digit;
    }
    return value;
  }

  void ScanString() {
    FToken = TToken::String;
    std::size_t i = FStart + 1;
    for (;;) {
      if (i >= FText.size()) FailEof();
      const auto b = static_cast<unsigned char>(FText[i]);
      if (b == '"') {
        FEnd = i + 1;
        return;
      }
      if (b == '\\') {
        if (i + 1 >= FText.size()) FailEof();
        const char e = FText[i + 1];
        if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
            e == 't') {
          i += 2;
          continue;
        }
        if (e != 'u') {
          const std::string message =
              ErrorText(i, "Invalid escape sequence (\\" + ShowCharacter(FText, i + 1) + ") in string.");
          if (!IsUtf8At(i + 1)) throw ENotUtf8(message);
          throw EJSONParserError(message);
        }
        std::size_t stop = 0;
        const int unit = ReadUnicodeEscape(i, stop);
        if (unit < 0) {
          const std::string message =
              ErrorText(i, "Invalid escape sequence (" + ShowCharacters(FText, i, 6) + ") in string.");
          if (!IsUtf8At(stop)) throw ENotUtf8(message);
          throw EJSONParserError(message);
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
          Fail(i, "Unpaired surrogate (" + std::string(FText.substr(i, 6)) + ") in string.");
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          // A high surrogate must be followed at once by a \u escape of a low one.
          if (i + 6 >= FText.size() || (At(i + 6, '\\') && i + 7 >= FText.size())) FailEof();
          std::size_t stop = 0;
          const int low = At(i + 6, '\\') && At(i + 7, 'u') ? ReadUnicodeEscape(i + 6, stop) : -1;
          if (low < 0xDC00 || low > 0xDFFF) {
            Fail(i, "Unpaired surrogate (" + std::string(FText.substr(i, 6)) + ") in string.");
          }
          i += 12;
        } else {
          i += 6;
        }
        continue;
      }
      if (b < 0x20) Fail(i, "Unescaped control character (" + CodePointName(b) + ") in string.");
      char32_t c = 0;
      const std::size_t length = Utf8Sequence(FText, i, c);
      if (length == 0) throw ENotUtf8(ErrorText(i, "Invalid UTF-8 byte (" + ByteName(b) + ") in string."));
      i += length;
    }
  }

  void ScanNumber() {
    FToken = TToken::Number;
    // Take every character that can belong to a number, then check the form,
    // so that "01" or "1.e5" is reported as one bad number.
    std::size_t end = FStart;
    while (end < FText.size() &&
           ((FText[end] >= '0' && FText[end] <= '9') || FText[end] == '-' || FText[end] == '+' ||
            FText[end] == '.' || FText[end] == 'e' || FText[end] == 'E')) {
      ++end;
    }
    FEnd = end;
    std::size_t i = FStart;
    bool ok = true;
    if (At(i, '-')) ++i;
    if (At(i, '0')) {
      ++i;
    } else if (DigitAt(i)) {
      while (DigitAt(i)) ++i;
    } else {
      ok = false;
    }
    if (ok && At(i, '.')) {
      ++i;
      ok = DigitAt(i);
      while (DigitAt(i)) ++i;
    }
    if (ok && (At(i, 'e') || At(i, 'E'))) {
      ++i;
      if (At(i, '+') || At(i, '-')) ++i;
      ok = DigitAt(i);
      while (DigitAt(i)) ++i;
    }
    const std::string_view number = FText.substr(FStart, end - FStart);
    if (!ok || i != end) Fail(FStart, "Invalid number (" + ShowToken(number) + ").");
    // A number beyond the range of a double is refused, by the same rule as
    // the parser that reads the values afterwards.
    if (nlohmann::json::parse(number.begin(), number.end(), nullptr, false).is_discarded()) {
      Fail(FStart, "Number out of range (" + ShowToken(number) + ").");
    }
  }

  void ScanWord() {
    std::size_t end = FStart;
    while (end < FText.size() &&
           ((FText[end] >= 'a' && FText[end] <= 'z') || (FText[end] >= 'A' && FText[end] <= 'Z') ||
            (FText[end] >= '0' && FText[end] <= '9') || FText[end] == '_')) {
      ++end;
    }
    FEnd = end;
    const std::string_view word = FText.substr(FStart, end - FStart);
    FToken = (word == "true" || word == "false" || word == "null") ? TToken::Literal : TToken::Word;
  }

  std::string_view FText;
  TToken FToken = TToken::EndOfInput;
  std::size_t FStart = 0;  // the current token: [FStart, FEnd)
  std::size_t FEnd = 0;
};

bool IsIntegerLiteral(const std::string& Text) {
  return Text.find_first_of(".eE") == std::string::npos;
}

// Collects the members of the top-level object from nlohmann's event parser,
// which decodes the strings and numbers. Nested values are passed over.
class TTopLevelMembers {
 public:
  using json = nlohmann::json;
  using TValue = TJSONConfig::TValue;
  using TKind = TValue::TKind;

  explicit TTopLevelMembers(std::map<std::string, TValue, std::less<>>& Members) : FMembers(Members) {}

  bool null() { return Put(TKind::Null); }
  bool boolean(bool Value) {
    if (FDepth == 1) FMembers[FKey] = TValue{TKind::Boolean, {}, Value};
    return true;
  }
  bool number_integer(json::number_integer_t Value) { return Put(TKind::Integer, std::to_string(Value)); }
  bool number_unsigned(json::number_unsigned_t Value) { return Put(TKind::Integer, std::to_string(Value)); }
  bool number_float(json::number_float_t Value, const json::string_t& Literal) {
    // Integers beyond 64 bits arrive here: they keep their digits.
    if (IsIntegerLiteral(Literal)) return Put(TKind::Integer, Literal);
    return Put(TKind::Float, JSONFloatToText(Value));
  }
  bool string(json::string_t& Value) { return Put(TKind::String, std::move(Value)); }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) {
    Put(TKind::Object);
    ++FDepth;
    return true;
  }
  bool end_object() {
    --FDepth;
    return true;
  }
  bool start_array(std::size_t) {
    Put(TKind::Array);
    ++FDepth;
    return true;
  }
  bool end_array() {
    --FDepth;
    return true;
  }
  bool key(json::string_t& Name) {
    if (FDepth == 1) FKey = std::move(Name);
    return true;
  }
  bool parse_error(std::size_t Position, const std::string&, const json::exception&) {
    FErrorPosition = Position;
    return false;
  }

  std::size_t ErrorPosition() const { return FErrorPosition; }

 private:
  bool Put(TKind Kind, std::string Text = {}) {
    if (FDepth == 1) FMembers[FKey] = TValue{Kind, std::move(Text), false};
    return true;
  }

  std::map<std::string, TValue, std::less<>>& FMembers;
  std::string FKey;
  int FDepth = 0;  // 1 inside the top-level object
  std::size_t FErrorPosition = 0;
};

// Text "d.ddde+XX" with its mantissa one unit larger in the last digit
// (larger in magnitude), e.g. "9.99e+00" -> "1.00e+01".
std::string OneUnitAbove(const std::string& Text) {
  const std::size_t e = Text.find('e');
  if (e == std::string::npos) return Text;
  std::string mantissa = Text.substr(0, e);
  int exponent = std::atoi(Text.c_str() + e + 1);
  const std::size_t first = mantissa[0] == '-' ? 1 : 0;
  std::size_t i = mantissa.size();
  while (i > first) {
    --i;
    if (mantissa[i] == '.') continue;
    if (mantissa[i] != '9') {
      ++mantissa[i];
      break;
    }
    mantissa[i] = '0';
    if (i == first) {
      // 9.99 became 0.00: it is 1.00 at the next power of ten.
      mantissa[first] = '1';
      ++exponent;
    }
  }
  char tail[16];
  std::snprintf(tail, sizeof tail, "e%+03d", exponent);
  return mantissa + tail;
}

}  // namespace

std::string JSONFloatToText(double Value) {
  // The fewest significant digits that read back as Value, e.g. "1.5e+00",
  // "2e+00". printf rounds correctly, so the first precision that reads back
  // is the shortest; 17 digits always do. (std::to_chars gives the same text
  // but brings about 170 KB of tables and code into the executable.) The
  // launcher never sets a locale, so the decimal point is '.'.
  // At a power of two the values that read back reach further above than
  // below, so the nearest text of a precision may miss while the one a unit
  // above it in the last digit reads back: that one is then the shortest.
  std::string text;
  for (int precision = 0; precision <= 16; ++precision) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.*e", precision, Value);
    text = buffer;
    if (std::strtod(text.c_str(), nullptr) == Value) break;
    std::string above = OneUnitAbove(text);
    if (std::strtod(above.c_str(), nullptr) == Value) {
      text = std::move(above);
      break;
    }
  }
  const std::size_t e = text.find('e');
  if (e == std::string::npos) return text;  // not finite: the reader never gives these
  std::string mantissa = text.substr(0, e);
  if (mantissa.find('.') == std::string::npos) mantissa += ".0";
  const char sign = text[e + 1];
  std::size_t digits = e + 2;
  while (digits + 1 < text.size() && text[digits] == '0') ++digits;
  return mantissa + "E" + sign + text.substr(digits);
}

void TJSONConfig::SetFilename(const std::string& Path) {
  FFilename = Path;
  FMembers.clear();
  std::vector<std::uint8_t> content;
  switch (platform::Current().ReadWholeFile(Path, content)) {
    case platform::ReadFileStatus::Missing:
    case platform::ReadFileStatus::IsDirectory:
      return;
    case platform::ReadFileStatus::CannotOpen:
      throw EFOpenError("Unable to open file \"" + Path + "\"");
    case platform::ReadFileStatus::Ok:
      break;
  }
  LoadFromBytes(content, Path);
}

void TJSONConfig::LoadFromBytes(std::span<const std::uint8_t> Content, const std::string& FileName) {
  FMembers.clear();
  std::string_view text(reinterpret_cast<const char*>(Content.data()), Content.size());

  // A byte-order mark is not JSON: the scanner reports it as an invalid
  // character at line 1, position 1. As a mark of UTF-8 it is met before
  // anything else, so such a file is never read in the ANSI code page.
  TToken first = TToken::EndOfInput;
  std::size_t end = 0;
  std::string converted;
  try {
    end = TFirstValueScanner(text).Scan(first);
  } catch (const ENotUtf8&) {
    // Not UTF-8: a file saved by an editor in the system's ANSI code page.
    // The whole file is converted, so that a double-byte code page's
    // characters are never split, and read again by the same rules.
    converted = platform::Current().AnsiToUtf8(text);
    text = converted;
    end = TFirstValueScanner(text).Scan(first);
  }
  if (end == std::string_view::npos || first != TToken::BeginObject) {
    throw EJSONConfigError("\"" + FileName + "\" is not a valid JSON configuration file.");
  }

  std::map<std::string, TValue, std::less<>> members;
  TTopLevelMembers reader(members);
  const char* begin = text.data();
  if (!nlohmann::json::sax_parse(begin, begin + end, &reader)) {
    // The scanner has checked the same rules, so this is not expected; report
    // it the same way all the same.
    const std::size_t at = reader.ErrorPosition() > 0 ? reader.ErrorPosition() - 1 : 0;
    const TTextPosition p = PositionOf(text, at);
    throw EJSONParserError("Error at line " + std::to_string(p.Line) + ", Pos " +
                           std::to_string(p.Pos) + ": Invalid JSON text.");
  }
  FMembers = std::move(members);
}

std::string TJSONConfig::GetValue(const std::string& Name, const std::string& Default) const {
  const auto it = FMembers.find(Name);
  if (it == FMembers.end()) return Default;
  const TValue& value = it->second;
  switch (value.Kind) {
    case TValue::TKind::String:
    case TValue::TKind::Integer:
    case TValue::TKind::Float:
      return value.Text;
    case TValue::TKind::Boolean:
      return value.Bool ? "True" : "False";
    case TValue::TKind::Null:
      throw EConvertError("Cannot convert data from Null value");
    case TValue::TKind::Array:
      throw EConvertError("Cannot convert data from array value");
    case TValue::TKind::Object:
      return Default;
  }
  return Default;
}

}  // namespace ksv
