// libFuzzer target: package.json as the splash reads it. The input is the
// file's content; the version, licence and edition are then read from it as
// the splash form does, each read tried even when one before it failed.
// Beyond what the sanitizers see, it stops on:
//  - an error that is not one of the reader's own, or a message that is empty
//    or not UTF-8 (the error dialog shows it as it stands);
//  - a text read that is not UTF-8 (the labels show it as it stands);
//  - a syntax verdict that differs from nlohmann's parser on the same text,
//    taken as it stands or read in the ANSI code page;
//  - a configuration that keeps values after a failed load;
//  - the same bytes read as a whole document (as the form description is)
//    with a verdict that differs from nlohmann's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <span>
#include <string>

#include "base/errors.h"
#include "json_oracle.h"
#include "toolkit/headless/headless_platform.h"
#include "toolkit/json_config.h"
#include "toolkit/json_reader.h"

namespace {

using ksv::test::AcceptedByNlohmann;
using ksv::test::IsUtf8;

[[noreturn]] void Stop(const char* What, const std::string& Detail) {
  std::fprintf(stderr, "fuzz_json_config: %s: %s\n", What, Detail.c_str());
  std::abort();
}

void CheckMessage(const ksv::Exception& E) {
  if (E.Message().empty() || !IsUtf8(E.Message())) Stop("bad message", E.Message());
}

ksv::headless::HeadlessPlatform& Platform() {
  // The headless platform's code page is Windows-1252.
  static ksv::headless::ScopedHeadlessPlatform platform;
  return *platform;
}

const std::string FileName = "C:\\Programme\\Kestrova Pr\xC3\xBC" "fung\\package.json";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  ksv::headless::HeadlessPlatform& platform = Platform();
  const std::string text(reinterpret_cast<const char*>(Data), Size);

  ksv::TJSONConfig config;
  bool syntaxOk = true;
  bool loaded = false;
  std::string message;
  try {
    config.LoadFromBytes(std::span(Data, Size), FileName);
    loaded = true;
  } catch (const ksv::EJSONParserError& e) {
    CheckMessage(e);
    syntaxOk = false;
    message = e.Message();
  } catch (const ksv::EJSONConfigError& e) {
    CheckMessage(e);
  }

  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (text.starts_with("\xEF\xBB\xBF")) {
    // nlohmann passes over a byte-order mark; the reader refuses it, always.
    if (message != "Invalid character at line 1, pos 1: 'U+FEFF'") Stop("byte-order mark taken", message);
  } else if (first == std::string::npos || text[first] != '{') {
    // No object: never a configuration. (A number or word at the top is
    // checked as a whole, "-1-1" included, where nlohmann stops after "-1";
    // both refuse the file.)
    if (loaded) Stop("loaded without an object", "");
  } else {
    const bool theirs = AcceptedByNlohmann(text) || AcceptedByNlohmann(platform.AnsiToUtf8(text));
    if (syntaxOk != theirs) Stop(syntaxOk ? "took what nlohmann refuses" : "refused what nlohmann takes", message);
  }

  // The same text as a whole document, as the form description is read:
  // taken exactly when nlohmann takes it, but for its byte-order mark and
  // nesting deeper than the reader allows.
  {
    // (nlohmann takes a NUL byte as the end of the text; JSON does not.)
    const bool theirs = text.find('\0') == std::string::npos && nlohmann::json::accept(text);
    try {
      (void)ksv::json::ReadJsonDocument(text);
      if (!theirs) Stop("document taken that nlohmann refuses", "");
    } catch (const ksv::EJSONParserError& e) {
      CheckMessage(e);
      if (theirs && !text.starts_with("\xEF\xBB\xBF") && e.Message() != "Values nest more than 64 deep.") {
        Stop("document refused that nlohmann takes", e.Message());
      }
    }
  }

  static const char* const Names[] = {"version", "licence", "edition"};
  for (const char* name : Names) {
    const std::string fallback = name == std::string("licence") ? "Unregistered version" : "";
    try {
      const std::string value = config.GetValue(name, fallback);
      if (!IsUtf8(value)) Stop("value not UTF-8", value);
      if (!loaded && value != fallback) Stop("value kept after a failed load", value);
    } catch (const ksv::EConvertError& e) {
      CheckMessage(e);
      if (!loaded) Stop("value kept after a failed load", e.Message());
    }
  }
  return 0;
}
