// TJSONConfig: a read-only JSON configuration file (package.json).
//
// The file is read once, when its name is set. Its first JSON value must be
// an object; its top-level members are then read by name with GetValue,
// turned into text. Nothing is ever written back.
//
// Text is UTF-8 throughout: strings come back exactly as the file holds them,
// with escapes decoded (\u escapes, surrogate pairs included, into UTF-8).
// A file that is not UTF-8 (a byte that starts no valid UTF-8 sequence is met
// before the end of its first value) was saved in the system's ANSI code
// page: the whole file is converted to UTF-8 through the platform and read
// again by the same rules, so "Pr\xFCfung" in Windows-1252 reads "Prüfung".
// A file that begins with a UTF-8 byte-order mark is UTF-8 by its own word
// and never converted (the mark itself is an error, see below).
//
// Failures are exceptions whose Message() is shown to the user:
//   EFOpenError       the file exists but cannot be opened;
//   EJSONParserError  the text is not valid JSON up to the end of its first
//                     value, a number out of the range of a double included
//                     ("Error at line L, Pos P: ..." or
//                     "Invalid character at line L, pos P: '...'");
//   EJSONConfigError  the file holds no JSON value, or one that is not an object;
//   EConvertError     a member asked for is null or an array.
// Lines and positions are 1-based; a position counts characters (UTF-8 code
// points, an undecodable byte counting as one) from the start of its line.
// LF, CR and CR LF each end a line. In a converted file they count the
// characters of the converted text, which is what an editor shows in that
// code page: on a single-byte code page, one character per byte of the file.
// Messages show a character as itself, or as U+XXXX when it would not show
// (a byte-order mark, a no-break space, a control character), and a byte
// that starts no UTF-8 sequence as \xNN.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "toolkit/json_reader.h"  // EJSONParserError

namespace ksv {

class EFOpenError : public EStreamError {
 public:
  explicit EFOpenError(const std::string& message) : EStreamError(message) {}
};


class TJSONConfig {
 public:
  // An empty configuration: every GetValue gives its default.
  TJSONConfig() = default;
  ~TJSONConfig() = default;
  TJSONConfig(const TJSONConfig&) = delete;
  TJSONConfig& operator=(const TJSONConfig&) = delete;

  // Loads the file at once, through the platform (opened with no sharing
  // allowed to others). A file that does not exist, or a folder of that
  // name, leaves the configuration empty. On an error the configuration is
  // left empty too.
  void SetFilename(const std::string& Path);
  const std::string& Filename() const { return FFilename; }

  // Loads the configuration from a file's content; FileName is the name the
  // messages give. This is SetFilename's work once the bytes are read. Text
  // that is not UTF-8 is converted by the current platform.
  void LoadFromBytes(std::span<const std::uint8_t> Content, const std::string& FileName);

  // The text of the top-level member Name (matched exactly, with case), or
  // Default when there is none or its value is an object. Numbers: an
  // integer gives its decimal digits; any other number gives the shortest
  // scientific form that reads back to the same double, with at least one
  // decimal: 1.5 -> "1.5E+0", 2.0 -> "2.0E+0", -0.00025 -> "-2.5E-4",
  // 1e21 -> "1.0E+21". true and false give "True" and "False".
  std::string GetValue(const std::string& Name, const std::string& Default) const;

  // One top-level member's value, as read from the file.
  struct TValue {
    enum class TKind { String, Integer, Float, Boolean, Null, Array, Object };
    TKind Kind = TKind::Null;
    std::string Text;  // String: the decoded text; Integer: the digits; Float: the text form
    bool Bool = false;
  };

 private:
  std::string FFilename;
  // Members of the top-level object. When a name occurs more than once, the
  // last occurrence counts, as in most JSON readers.
  std::map<std::string, TValue, std::less<>> FMembers;
};

// The text form TJSONConfig gives a non-integer number (see GetValue).
std::string JSONFloatToText(double Value);

}  // namespace ksv
