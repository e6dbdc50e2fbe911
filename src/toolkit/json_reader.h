// Reading JSON text (RFC 8259), strictly and without recursion.
//
// ScanFirstValue checks that a text starts with one valid JSON value and
// reports that value's structure, token by token, to a TJsonEvents; errors
// carry the line and position of the offending character or token, in the
// words the user sees (see json_config.h). ReadJsonDocument builds a small
// tree of a whole document from the same events, for the program's own data
// such as the form description.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

namespace ksv {

class EJSONParserError : public Exception {
 public:
  explicit EJSONParserError(const std::string& message) : Exception(message) {}
};

namespace json {

// Raised by the scanner when it meets a byte that starts no valid UTF-8
// sequence: the text is then not UTF-8, and a caller may read it again in the
// system's ANSI code page. Its message is the error to give when it is UTF-8
// all the same (a conversion that left such bytes).
class ENotUtf8 : public EJSONParserError {
 public:
  explicit ENotUtf8(const std::string& Message) : EJSONParserError(Message) {}
};

// Appends the UTF-8 form of a code point (at most U+10FFFF, no surrogate).
void AppendUtf8(std::string& Out, char32_t C);

enum class TToken {
  BeginObject, EndObject, BeginArray, EndArray, Colon, Comma,
  String, Number, Literal, Word, EndOfInput
};

// The structure of a value, in text order. Tokens come as they stand in the
// text, already checked: a string with its quotes and escapes (DecodeString
// gives its text), a number's literal, true, false or null.
class TJsonEvents {
 public:
  virtual ~TJsonEvents() = default;
  virtual void BeginObject() = 0;
  virtual void BeginArray() = 0;
  virtual void End() = 0;  // of the innermost open object or array
  virtual void Key(std::string_view Token) = 0;
  virtual void Scalar(TToken Kind, std::string_view Token) = 0;  // String, Number or Literal
};

// Checks that Text starts with one valid JSON value and gives the offset just
// past it; npos when the text holds nothing but white space. It reads no
// further than the value's last character. FirstToken tells what the value
// is. A number beyond the range of a double is an error. Events, when given,
// hears the value's structure as it is checked (so it may hear the start of
// a value that then turns out invalid).
std::size_t ScanFirstValue(std::string_view Text, TToken& FirstToken, TJsonEvents* Events = nullptr);

// The text of a checked string token: escapes decoded, \u escapes (surrogate
// pairs included) into UTF-8.
std::string DecodeString(std::string_view Token);

// The double nearest to a checked number token, as strtod reads it but in
// every locale: +-infinity beyond the range of a double, +-0 below it.
double NumberValue(std::string_view Token);

// A value of a document.
struct TJsonMember;
struct TJsonValue {
  enum class TKind { Null, Boolean, Integer, Float, String, Array, Object };
  TKind Kind = TKind::Null;
  bool Bool = false;
  std::int64_t Integer = 0;  // an integer literal within 64 signed bits
  double Float = 0;          // any other number
  std::string String;
  std::vector<TJsonValue> Items;     // of an array
  std::vector<TJsonMember> Members;  // of an object, in text order

  // The member Name of an object; nullptr when there is none.
  const TJsonValue* Find(std::string_view Name) const;
};

struct TJsonMember {
  std::string Name;
  TJsonValue Value;
};

// Reads a whole document: one value and nothing after it but white space.
// A name given twice keeps its first place and its last value. Objects and
// arrays nest at most MaxDocumentDepth deep. Errors are EJSONParserError.
constexpr int MaxDocumentDepth = 64;
TJsonValue ReadJsonDocument(std::string_view Text);

}  // namespace json
}  // namespace ksv
