#include "toolkit/json_reader.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace ksv::json {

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

// The value of a hex digit; -1 for any other character.
int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// Checks that the text starts with one valid JSON value (RFC 8259) and finds
// where it ends. It reads no further than that value's last character, so
// whatever follows it is never looked at. Errors carry the line and position
// of the offending character or token.
class TFirstValueScanner {
 public:
  TFirstValueScanner(std::string_view Text, TJsonEvents* Events) : FText(Text), FEvents(Events) {}

  // The offset just past the first value; npos when the text holds nothing
  // but white space. FirstToken tells what the value is.
  std::size_t Scan(TToken& FirstToken) {
    Next();
    FirstToken = FToken;
    if (FToken == TToken::EndOfInput) return std::string_view::npos;
    for (;;) {
      if (TakeToken()) {
        if (FOpen.empty()) return FEnd;
        FExpect = TExpect::CommaOrEnd;
      }
      Next();
    }
  }

 private:
  // What the next token may be.
  enum class TExpect { Value, ValueOrEnd, Key, KeyOrEnd, Colon, CommaOrEnd };

  // Takes the current token as what is expected, or fails; true when it
  // completes a value (a scalar, or the end of an array or object).
  bool TakeToken() {
    switch (FExpect) {
      case TExpect::Value:
      case TExpect::ValueOrEnd: return TakeValue();
      case TExpect::Key:
      case TExpect::KeyOrEnd: return TakeKey();
      case TExpect::Colon:
        if (FToken != TToken::Colon) Unexpected();
        FExpect = TExpect::Value;
        return false;
      case TExpect::CommaOrEnd: return TakeCommaOrEnd();
    }
    return false;
  }

  bool TakeValue() {
    if (FToken == TToken::EndArray && FExpect == TExpect::ValueOrEnd) return Close();
    if (FToken == TToken::BeginObject) {
      FOpen.push_back('o');
      if (FEvents) FEvents->BeginObject();
      FExpect = TExpect::KeyOrEnd;
      return false;
    }
    if (FToken == TToken::BeginArray) {
      FOpen.push_back('a');
      if (FEvents) FEvents->BeginArray();
      FExpect = TExpect::ValueOrEnd;
      return false;
    }
    if (FToken == TToken::String || FToken == TToken::Number || FToken == TToken::Literal) {
      if (FEvents) FEvents->Scalar(FToken, Token());
      return true;
    }
    Unexpected();
  }

  bool TakeKey() {
    if (FToken == TToken::EndObject && FExpect == TExpect::KeyOrEnd) return Close();
    if (FToken != TToken::String) Unexpected();
    if (FEvents) FEvents->Key(Token());
    FExpect = TExpect::Colon;
    return false;
  }

  bool TakeCommaOrEnd() {
    const bool inObject = FOpen.back() == 'o';
    if (FToken == TToken::Comma) {
      FExpect = inObject ? TExpect::Key : TExpect::Value;
      return false;
    }
    if (FToken == (inObject ? TToken::EndObject : TToken::EndArray)) return Close();
    Unexpected();
  }

  // Ends the innermost open array or object, which completes it as a value.
  bool Close() {
    FOpen.pop_back();
    if (FEvents) FEvents->End();
    return true;
  }

  std::string_view Token() const { return FText.substr(FStart, FEnd - FStart); }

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
    // A number beyond the range of a double is refused: no reader could give
    // its value.
    if (!std::isfinite(NumberValue(number))) {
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
  TJsonEvents* FEvents;
  TToken FToken = TToken::EndOfInput;
  std::size_t FStart = 0;  // the current token: [FStart, FEnd)
  std::size_t FEnd = 0;
  // The arrays ('a') and objects ('o') open around the current token: a
  // stack, not recursion, since the nesting depth is untrusted.
  std::vector<char> FOpen;
  TExpect FExpect = TExpect::Value;
};

// The value of the four hex digits that Digits starts with (checked before).
unsigned HexUnit(std::string_view Digits) {
  unsigned value = 0;
  for (const char c : Digits.substr(0, 4)) value = value * 16 + static_cast<unsigned>(HexValue(c));
  return value;
}

// Builds a document's tree from its events, with a stack of the open
// objects and arrays instead of recursion.
class TDocumentBuilder : public TJsonEvents {
 public:
  TJsonValue& Root() { return FRoot; }

  void BeginObject() override { Open(TJsonValue::TKind::Object); }
  void BeginArray() override { Open(TJsonValue::TKind::Array); }
  void End() override { FOpen.pop_back(); }
  void Key(std::string_view Token) override { FKey = DecodeString(Token); }

  void Scalar(TToken Kind, std::string_view Token) override {
    TJsonValue& value = Place();
    if (Kind == TToken::String) {
      value.Kind = TJsonValue::TKind::String;
      value.String = DecodeString(Token);
    } else if (Kind == TToken::Literal) {
      value.Kind = Token == "null" ? TJsonValue::TKind::Null : TJsonValue::TKind::Boolean;
      value.Bool = Token == "true";
    } else {
      const std::string literal(Token);
      value.Kind = TJsonValue::TKind::Float;
      value.Float = NumberValue(Token);
      if (literal.find_first_of(".eE") == std::string::npos) {
        char* end = nullptr;
        errno = 0;
        const long long n = std::strtoll(literal.c_str(), &end, 10);
        if (errno == 0 && *end == '\0') {
          value.Kind = TJsonValue::TKind::Integer;
          value.Integer = n;
        }
      }
    }
  }

 private:
  void Open(TJsonValue::TKind Kind) {
    if (static_cast<int>(FOpen.size()) >= MaxDocumentDepth) {
      throw EJSONParserError("Values nest more than " + std::to_string(MaxDocumentDepth) + " deep.");
    }
    TJsonValue& value = Place();
    value.Kind = Kind;
    FOpen.push_back(&value);
  }

  // Where the next value goes: the root, the end of the open array, or the
  // open object's member of the last key (its old value replaced when the
  // name was given before).
  TJsonValue& Place() {
    if (FOpen.empty()) return FRoot;
    TJsonValue& parent = *FOpen.back();
    if (parent.Kind == TJsonValue::TKind::Array) return parent.Items.emplace_back();
    for (TJsonMember& member : parent.Members) {
      if (member.Name == FKey) return member.Value = TJsonValue();
    }
    return parent.Members.emplace_back(TJsonMember{FKey, TJsonValue()}).Value;
  }

  TJsonValue FRoot;
  std::vector<TJsonValue*> FOpen;  // each points into its parent, which does not change while it is open
  std::string FKey;
};

}  // namespace

void AppendUtf8(std::string& Out, char32_t C) {
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (C >> 18));
    Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

std::size_t ScanFirstValue(std::string_view Text, TToken& FirstToken, TJsonEvents* Events) {
  return TFirstValueScanner(Text, Events).Scan(FirstToken);
}

namespace {

// A nonnegative integer in base 2^32, least significant word first, with
// no zero word at the top.
class TBigNumber {
 public:
  explicit TBigNumber(std::uint64_t Value) {
    for (; Value != 0; Value >>= 32) FWords.push_back(static_cast<std::uint32_t>(Value));
  }

  void MultiplyAdd(std::uint32_t Factor, std::uint32_t Addend) {
    std::uint64_t carry = Addend;
    for (std::uint32_t& word : FWords) {
      carry += std::uint64_t{word} * Factor;
      word = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    if (carry != 0) FWords.push_back(static_cast<std::uint32_t>(carry));
  }

  void MultiplyByPower(std::uint32_t Base, long long Exponent) {
    while (Exponent > 0) {
      std::uint32_t factor = 1;
      for (; Exponent > 0 && factor <= UINT32_MAX / Base; --Exponent) factor *= Base;
      MultiplyAdd(factor, 0);
    }
  }

  friend int Compare(const TBigNumber& A, const TBigNumber& B) {
    if (A.FWords.size() != B.FWords.size()) return A.FWords.size() < B.FWords.size() ? -1 : 1;
    for (std::size_t i = A.FWords.size(); i-- > 0;) {
      if (A.FWords[i] != B.FWords[i]) return A.FWords[i] < B.FWords[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  std::vector<std::uint32_t> FWords;
};

// A positive decimal Digits x 10^Exponent compared with the midpoint
// between Low (finite, not negative) and the next double above it (2^1024
// above the largest): below zero, zero or above zero as it is smaller,
// equal or larger.
int CompareWithMidpointAbove(const TBigNumber& Digits, long long Exponent, double Low) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &Low, sizeof bits);
  const int biased = static_cast<int>(bits >> 52);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased != 0) mantissa |= std::uint64_t{1} << 52;
  // Low is mantissa x 2^power; the midpoint (2 mantissa + 1) x 2^(power - 1).
  const long long power = (biased != 0 ? biased : 1) - 1075 - 1;
  TBigNumber decimal = Digits;
  TBigNumber midpoint(2 * mantissa + 1);
  if (Exponent > 0) decimal.MultiplyByPower(10, Exponent);
  else midpoint.MultiplyByPower(10, -Exponent);
  if (power > 0) midpoint.MultiplyByPower(2, power);
  else decimal.MultiplyByPower(2, -power);
  return Compare(decimal, midpoint);
}

bool IsOdd(double Value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &Value, sizeof bits);
  return (bits & 1) != 0;
}

// A nonnegative decimal Digits x 10^Exponent, Digits without leading or
// trailing zeros (none at all for zero).
struct TDecimal {
  std::string Digits;
  long long Exponent = 0;
};

// The digits and the exponent of a checked number token, without its sign.
// An exponent written beyond a billion counts as a billion: the value is
// out of a double's range long before.
TDecimal ReadDecimal(std::string_view Token) {
  TDecimal decimal;
  std::size_t i = Token[0] == '-' ? 1 : 0;
  bool fraction = false;
  for (; i < Token.size() && Token[i] != 'e' && Token[i] != 'E'; ++i) {
    if (Token[i] == '.') {
      fraction = true;
      continue;
    }
    if (fraction) --decimal.Exponent;
    if (!decimal.Digits.empty() || Token[i] != '0') decimal.Digits += Token[i];
  }
  if (i < Token.size()) {
    ++i;
    const bool negative = Token[i] == '-';
    if (Token[i] == '-' || Token[i] == '+') ++i;
    long long written = 0;
    for (; i < Token.size(); ++i) written = std::min(written * 10 + (Token[i] - '0'), 1'000'000'000LL);
    decimal.Exponent += negative ? -written : written;
  }
  while (!decimal.Digits.empty() && decimal.Digits.back() == '0') {
    decimal.Digits.pop_back();
    ++decimal.Exponent;
  }
  return decimal;
}

// A midpoint between two doubles has fewer than 800 significant digits:
// further digits (not all zero, the last one is not) only tell that the
// value lies above the first 799, which a last digit 1 tells as well.
void DropDigitsBeyondAnyMidpoint(TDecimal& Decimal) {
  if (Decimal.Digits.size() <= 800) return;
  Decimal.Exponent += static_cast<long long>(Decimal.Digits.size()) - 800;
  Decimal.Digits.resize(799);
  Decimal.Digits += '1';
}

// A double within a few units in the last place of a nonzero Decimal whose
// value lies inside a double's range, from its first 19 digits; DBL_MAX for
// one just above it.
double EstimateOf(const TDecimal& Decimal) {
  const std::string& digits = Decimal.Digits;
  const std::size_t leading = std::min<std::size_t>(digits.size(), 19);
  long double estimate = 0;
  for (std::size_t d = 0; d < leading; ++d) estimate = estimate * 10 + (digits[d] - '0');
  const long long scale = Decimal.Exponent + static_cast<long long>(digits.size() - leading);
  long double power = 1;
  for (long long p = 0; p < (scale < 0 ? -scale : scale); ++p) power *= 10;
  estimate = scale < 0 ? estimate / power : estimate * power;
  return estimate > DBL_MAX ? DBL_MAX : static_cast<double>(estimate);
}

// The double nearest to Decimal's exact value, found from Value near it:
// up a step while the value lies above the midpoint to the next double,
// down while it lies below the one to the previous double; a tie goes to
// the double whose last bit is 0. HUGE_VAL where the value rounds beyond
// DBL_MAX.
double NearestDouble(const TDecimal& Decimal, double Value) {
  TBigNumber exact(0);
  for (const char d : Decimal.Digits) exact.MultiplyAdd(10, static_cast<std::uint32_t>(d - '0'));
  for (;;) {
    const int above = CompareWithMidpointAbove(exact, Decimal.Exponent, Value);
    if (above > 0 || (above == 0 && IsOdd(Value))) {
      if (Value == DBL_MAX) return HUGE_VAL;
      Value = std::nextafter(Value, HUGE_VAL);
      continue;
    }
    if (Value == 0) return Value;
    const double below = std::nextafter(Value, 0.0);
    const int under = CompareWithMidpointAbove(exact, Decimal.Exponent, below);
    if (under < 0 || (under == 0 && IsOdd(Value))) {
      Value = below;
      continue;
    }
    return Value;
  }
}

}  // namespace

double NumberValue(std::string_view Token) {
  TDecimal decimal = ReadDecimal(Token);
  DropDigitsBeyondAnyMidpoint(decimal);
  const double sign = Token[0] == '-' ? -1.0 : 1.0;
  // The value is below 10^place.
  const long long place = static_cast<long long>(decimal.Digits.size()) + decimal.Exponent;
  if (decimal.Digits.empty() || place < -324) return sign * 0.0;
  if (place > 310) return sign * HUGE_VAL;
  return sign * NearestDouble(decimal, EstimateOf(decimal));
}

std::string DecodeString(std::string_view Token) {
  std::string text;
  text.reserve(Token.size());
  const std::string_view inner = Token.substr(1, Token.size() - 2);
  for (std::size_t i = 0; i < inner.size();) {
    if (inner[i] != '\\') {
      text += inner[i++];
      continue;
    }
    const char e = inner[i + 1];
    if (e != 'u') {
      switch (e) {
        case 'b': text += '\b'; break;
        case 'f': text += '\f'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        default: text += e; break;  // " \\ /
      }
      i += 2;
      continue;
    }
    char32_t c = HexUnit(inner.substr(i + 2));
    i += 6;
    if (c >= 0xD800 && c <= 0xDBFF) {  // the scanner has checked that a low surrogate follows
      c = 0x10000 + ((c - 0xD800) << 10) + (HexUnit(inner.substr(i + 2)) - 0xDC00);
      i += 6;
    }
    AppendUtf8(text, c);
  }
  return text;
}

const TJsonValue* TJsonValue::Find(std::string_view Name) const {
  for (const TJsonMember& member : Members) {
    if (member.Name == Name) return &member.Value;
  }
  return nullptr;
}

TJsonValue ReadJsonDocument(std::string_view Text) {
  TDocumentBuilder builder;
  TToken first = TToken::EndOfInput;
  const std::size_t end = ScanFirstValue(Text, first, &builder);
  if (end == std::string_view::npos) throw EJSONParserError("The text holds no JSON value.");
  const std::size_t rest = Text.find_first_not_of(" \t\r\n", end);
  if (rest != std::string_view::npos) {
    const TTextPosition p = PositionOf(Text, rest);
    throw EJSONParserError("Error at line " + std::to_string(p.Line) + ", Pos " + std::to_string(p.Pos) +
                           ": Unexpected text after the value.");
  }
  return std::move(builder.Root());
}

}  // namespace ksv::json
