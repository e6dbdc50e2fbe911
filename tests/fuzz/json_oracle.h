// The independent oracle for the JSON reader, shared by the package.json
// fuzzer and its unit test: nlohmann's parser, asked only whether it takes
// a text, and whether a text is UTF-8.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace ksv::test {

// Takes everything: only whether nlohmann's parser takes the text counts.
struct NlohmannAcceptAll {
  using json = nlohmann::json;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool key(json::string_t&) { return true; }
  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }
};

// Whether nlohmann takes Text as one JSON value followed by anything.
inline bool AcceptedByNlohmann(const std::string& Text) {
  NlohmannAcceptAll accept;
  return nlohmann::json::sax_parse(Text.begin(), Text.end(), &accept, nlohmann::json::input_format_t::json,
                                   false);
}

inline bool IsUtf8(const std::string& Text) {
  try {
    (void)nlohmann::json(Text).dump();  // refuses text that is not UTF-8
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

}  // namespace ksv::test
