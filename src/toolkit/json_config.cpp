#include "toolkit/json_config.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "toolkit/json_reader.h"
#include "toolkit/platform.h"

namespace ksv {

namespace {

// Collects the members of the top-level object as the scanner checks the
// text. Nested values are passed over.
class TTopLevelMembers : public json::TJsonEvents {
 public:
  using TValue = TJSONConfig::TValue;
  using TKind = TValue::TKind;

  explicit TTopLevelMembers(std::map<std::string, TValue, std::less<>>& Members) : FMembers(Members) {}

  void BeginObject() override { Open(TKind::Object); }
  void BeginArray() override { Open(TKind::Array); }
  void End() override { --FDepth; }
  void Key(std::string_view Token) override {
    if (FDepth == 1) FKey = json::DecodeString(Token);
  }

  void Scalar(json::TToken Kind, std::string_view Token) override {
    if (FDepth != 1) return;
    if (Kind == json::TToken::String) {
      Put(TKind::String, json::DecodeString(Token));
    } else if (Kind == json::TToken::Literal) {
      if (Token == "null") {
        Put(TKind::Null);
      } else {
        FMembers[FKey] = TValue{TKind::Boolean, {}, Token == "true"};
      }
    } else if (Token.find_first_of(".eE") == std::string_view::npos) {
      // An integer keeps its digits, beyond 64 bits too; minus zero is 0.
      Put(TKind::Integer, Token == "-0" ? std::string("0") : std::string(Token));
    } else {
      Put(TKind::Float, JSONFloatToText(json::NumberValue(Token)));
    }
  }

 private:
  void Open(TKind Kind) {
    Put(Kind);
    ++FDepth;
  }

  void Put(TKind Kind, std::string Text = {}) {
    if (FDepth == 1) FMembers[FKey] = TValue{Kind, std::move(Text), false};
  }

  std::map<std::string, TValue, std::less<>>& FMembers;
  std::string FKey;
  int FDepth = 0;  // 1 inside the top-level object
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

// Whether Text, Value's printf form at some precision, reads back as Value.
bool ReadsBack(const std::string& Text, double Value) { return json::NumberValue(Text) == Value; }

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
    if (ReadsBack(text, Value)) break;
    std::string above = OneUnitAbove(text);
    if (ReadsBack(above, Value)) {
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
  std::optional<std::vector<std::uint8_t>> content;
  try {
    content = platform::Current().ReadWholeFile(Path);
  } catch (const EOSError&) {
    throw EFOpenError("Unable to open file \"" + Path + "\"");
  }
  if (content) LoadFromBytes(*content, Path);
}

void TJSONConfig::LoadFromBytes(std::span<const std::uint8_t> Content, const std::string& FileName) {
  FMembers.clear();
  std::string_view text(reinterpret_cast<const char*>(Content.data()), Content.size());

  // A byte-order mark is not JSON: the scanner reports it as an invalid
  // character at line 1, position 1. As a mark of UTF-8 it is met before
  // anything else, so such a file is never read in the ANSI code page.
  // Members are collected while the text is checked, and kept only when
  // all of it is right.
  std::map<std::string, TValue, std::less<>> members;
  json::TToken first = json::TToken::EndOfInput;
  std::size_t end = 0;
  std::string converted;
  try {
    TTopLevelMembers reader(members);
    end = json::ScanFirstValue(text, first, &reader);
  } catch (const json::ENotUtf8&) {
    // Not UTF-8: a file saved by an editor in the system's ANSI code page.
    // The whole file is converted, so that a double-byte code page's
    // characters are never split, and read again by the same rules.
    converted = platform::Current().AnsiToUtf8(text);
    text = converted;
    members.clear();
    TTopLevelMembers reader(members);
    end = json::ScanFirstValue(text, first, &reader);
  }
  if (end == std::string_view::npos || first != json::TToken::BeginObject) {
    throw EJSONConfigError("\"" + FileName + "\" is not a valid JSON configuration file.");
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
