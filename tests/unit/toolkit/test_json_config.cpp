// TJSONConfig on real files in a temporary folder, read through the headless
// platform (the real file system).
#include "toolkit/json_config.h"
#include "toolkit/json_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "../../fuzz/json_oracle.h"
#include "toolkit/headless/headless_platform.h"

namespace ksv {
namespace {

namespace fs = std::filesystem;

// Goes through u8string because the narrow string of a path is in the platform's own encoding,
// which need not be UTF-8. The bytes are copied one for one from char8_t to char.
std::string Utf8Of(const fs::path& Path) {
  const std::u8string s = Path.u8string();
  return std::string(s.begin(), s.end());
}

// Gives each test a folder of its own and a headless platform for its whole length. Write always
// uses the same file name, so a second call in a test replaces the first file, and expected
// messages can be built from FDir alone.
class JsonConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter keeps the folders of tests in one process apart, even if two read the same clock
    // value; the time stamp does so for separate runs.
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // A folder name with non-ASCII characters and a blank: paths reach the
    // file system and the messages as UTF-8.
    FDir = fs::temp_directory_path() /
           fs::path(u8"ksv json Prüfung ✓ " + std::u8string(reinterpret_cast<const char8_t*>(
                                                   std::to_string(stamp).c_str())) +
                    u8"-" +
                    std::u8string(reinterpret_cast<const char8_t*>(
                        std::to_string(counter++).c_str())));
    fs::create_directories(FDir);
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail a test that has already passed.
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }

  // Writes package.json with exactly these bytes and gives its path.
  std::string Write(const std::string& Content) {
    const fs::path path = FDir / "package.json";
    // Binary mode keeps the bytes as given. In text mode Windows would write \n as \r\n, and the
    // cases about line ends would no longer test what they spell out.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(Content.data(), static_cast<std::streamsize>(Content.size()));
    out.close();
    return Utf8Of(path);
  }

  // Loads Content as package.json; gives the message of the error it raises,
  // or "" when it loads.
  template <typename TError>
  std::string LoadError(const std::string& Content) {
    // An error of another type than TError is not caught here and fails the test, so callers check
    // the type together with the message.
    TJSONConfig config;
    try {
      config.SetFilename(Write(Content));
    } catch (const TError& e) {
      return e.Message();
    }
    return "";
  }

  // Reading files and converting from the ANSI code page both go through this platform, and tests
  // script its failures, such as a path that cannot be opened.
  headless::ScopedHeadlessPlatform FPlatform;
  fs::path FDir;
};

TEST_F(JsonConfigTest, NewConfigurationIsEmpty) {
  TJSONConfig config;
  EXPECT_EQ(config.GetValue("version", "dflt"), "dflt");
}

TEST_F(JsonConfigTest, MissingFileOrFolderCountsAsAbsent) {
  const std::string missing = Utf8Of(FDir / "package.json");
  TJSONConfig config;
  ASSERT_NO_THROW(config.SetFilename(missing));
  EXPECT_EQ(config.GetValue("version", ""), "");
  EXPECT_EQ(config.GetValue("licence", "Unregistered version"), "Unregistered version");

  // A folder now stands at the very path of the file. It is treated like a missing file, not like
  // one that cannot be opened.
  fs::create_directory(FDir / "package.json");
  TJSONConfig folder;
  ASSERT_NO_THROW(folder.SetFilename(missing));
  EXPECT_EQ(folder.GetValue("edition", "none"), "none");
}

TEST_F(JsonConfigTest, UnopenableFileIsAnError) {
  const std::string path = Write(R"({"version":"1"})");
  // The file exists, but the platform refuses to open it. That must raise an error, whereas a
  // missing file quietly leaves the defaults in force.
  FPlatform->UnopenablePaths.insert(path);
  TJSONConfig config;
  try {
    config.SetFilename(path);
    FAIL() << "no error";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Unable to open file \"" + path + "\"");
  }
  // The configuration can still be asked after the failed load and answers with the default, not
  // with the "1" in the file.
  EXPECT_EQ(config.GetValue("version", "d"), "d");
}

TEST_F(JsonConfigTest, NotAnObjectIsNotAConfiguration) {
  const std::string expected =
      "\"" + Utf8Of(FDir / "package.json") + "\" is not a valid JSON configuration file.";
  // Apart from the two texts without a value, these begin with a well-formed value that is not an
  // object. They raise EJSONConfigError, which names the file, and not the parser's error with a
  // line and position.
  const std::vector<std::string> cases = {
      "",
      " \t\r\n  \n",
      R"(["1.0","Pro","Licensed"])",
      R"("1.0")",
      "42",
      "-1.5e3",
      "true",
      "false",
      "null",
      "[]  {\"version\": \"1\"}",  // only the first value counts
      "7 } not looked at",
  };
  for (const std::string& content : cases) {
    EXPECT_EQ(LoadError<EJSONConfigError>(content), expected) << "content: " << content;
  }
}

TEST_F(JsonConfigTest, SyntaxErrorsGiveLineAndPosition) {
  struct Case {
    std::string Content;
    std::string Message;
  };
  // Long tokens are cut to 40 characters in messages: here the opening quote and 39 of the 60 x,
  // and for the long number below "-1" and 38 zeros, each followed by "...".
  const std::string longText(60, 'x');
  const std::vector<Case> cases = {
      // A byte-order mark is not JSON.
      {"\xEF\xBB\xBF{\"version\": \"1.0\"}", "Invalid character at line 1, pos 1: 'U+FEFF'"},
      {"{", "Error at line 1, Pos 2: Unexpected EOF encountered."},
      {"{\"version\": \"1.0\"", "Error at line 1, Pos 18: Unexpected EOF encountered."},
      {"{\"version\": \"1.0", "Error at line 1, Pos 17: Unexpected EOF encountered."},
      {"{\"version\": \"1.0\",}", "Error at line 1, Pos 19: Unexpected token (}) encountered."},
      {"{\n  \"version\" \"1.0\"\n}", "Error at line 2, Pos 13: Unexpected token (\"1.0\") encountered."},
      {"{\"a\" :: 1}", "Error at line 1, Pos 7: Unexpected token (:) encountered."},
      {"{1: 2}", "Error at line 1, Pos 2: Unexpected token (1) encountered."},
      {"{\"a\": [1, 2}", "Error at line 1, Pos 12: Unexpected token (}) encountered."},
      {"{\"a\": [1, 2,]}", "Error at line 1, Pos 13: Unexpected token (]) encountered."},
      {"{\"a\": True}", "Error at line 1, Pos 7: Unexpected token (True) encountered."},
      {"{\r\n\"a\": tru}", "Error at line 2, Pos 6: Unexpected token (tru) encountered."},
      {"{\r\r\"a\" 1}", "Error at line 3, Pos 5: Unexpected token (1) encountered."},
      {"{\"a\" \"" + longText + "\"}",
       "Error at line 1, Pos 6: Unexpected token (\"" + std::string(39, 'x') + "...) encountered."},
      {"{\"a\": 'x'}", "Invalid character at line 1, pos 7: '''"},
      {"{\"a\": 1 // note\n}", "Invalid character at line 1, pos 9: '/'"},
      // Positions count characters, not bytes: "é" is two bytes.
      {"{\"é\": #}", "Invalid character at line 1, pos 7: '#'"},
      {"{\"a\": \xC2\xA0 1}", "Invalid character at line 1, pos 7: 'U+00A0'"},
      {"{\xE2\x80\x9C" "a\xE2\x80\x9D: 1}", "Invalid character at line 1, pos 2: '\xE2\x80\x9C'"},
      {"{\"a\": 01}", "Error at line 1, Pos 7: Invalid number (01)."},
      {"{\"a\": 1.}", "Error at line 1, Pos 7: Invalid number (1.)."},
      {"{\"a\": -}", "Error at line 1, Pos 7: Invalid number (-)."},
      {"{\"a\": 1e+}", "Error at line 1, Pos 7: Invalid number (1e+)."},
      {"{\"a\": 1e400}", "Error at line 1, Pos 7: Number out of range (1e400)."},
      {"{\"a\": -1" + std::string(400, '0') + "}",
       "Error at line 1, Pos 7: Number out of range (-1" + std::string(38, '0') + "...)."},
      {"{\"a\": \"x\\qy\"}", "Error at line 1, Pos 9: Invalid escape sequence (\\q) in string."},
      {"{\"a\": \"\\u12G4\"}", "Error at line 1, Pos 8: Invalid escape sequence (\\u12G4) in string."},
      // The escape is shown in whole characters: "é" is not cut after its first byte.
      {"{\"a\": \"\\u123\xC3\xA9\"}",
       "Error at line 1, Pos 8: Invalid escape sequence (\\u123\xC3\xA9) in string."},
      {"{\"a\": \"\\u1\n\"}", "Error at line 1, Pos 8: Invalid escape sequence (\\u1U+000A\"}) in string."},
      {"{\"a\": \"\\uD83D\"}", "Error at line 1, Pos 8: Unpaired surrogate (\\uD83D) in string."},
      {"{\"a\": \"\\uDE00\\uD83D\"}", "Error at line 1, Pos 8: Unpaired surrogate (\\uDE00) in string."},
      {"{\"a\": \"x\ty\"}", "Error at line 1, Pos 9: Unescaped control character (U+0009) in string."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadError<EJSONParserError>(c.Content), c.Message) << "content: " << c.Content;
  }
}

// A file that is not UTF-8 is read in the ANSI code page (Windows-1252 on
// the headless platform), the whole file at once; UTF-8 stays as it is.
TEST_F(JsonConfigTest, FileThatIsNotUtf8IsReadInTheAnsiCodePage) {
  struct Case {
    std::string Content;
    std::string Name;
    std::string Text;
  };
  // The bytes C0 AF and ED A0 80 look like UTF-8 sequences but are an overlong form and an encoded
  // surrogate, which UTF-8 forbids. A check of lead and continuation bytes alone would let them
  // through, and the file would not be converted.
  const std::vector<Case> cases = {
      {"{\"licence\": \"Lizenz f\xFCr J\xFCrgen\"}", "licence", "Lizenz f\xC3\xBCr J\xC3\xBCrgen"},
      // The code page's own characters in 0x80-0x9F; an unassigned one gives U+FFFD.
      {"{\"edition\": \"\x80 \x93Pro\x94 \x99 \x81\"}", "edition",
       "\xE2\x82\xAC \xE2\x80\x9CPro\xE2\x80\x9D \xE2\x84\xA2 \xEF\xBF\xBD"},
      {"{\"a\": \"\xA9\"}", "a", "\xC2\xA9"},
      {"{\"a\": \"\xC0\xAF\"}", "a", "\xC3\x80\xC2\xAF"},
      {"{\"a\": \"\xED\xA0\x80\"}", "a", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      // Names are converted too, and escapes still decode.
      {"{\"\xE9" "dition\": \"\\u00e9 \xE9\"}", "\xC3\xA9" "dition", "\xC3\xA9 \xC3\xA9"},
      // One byte that is not UTF-8 makes the whole file the code page's: the
      // UTF-8 "é" before it reads as the two characters its bytes are there.
      {"{\"version\": \"\xC3\xA9\", \"edition\": \"\xFC\"}", "version", "\xC3\x83\xC2\xA9"},
      // Valid UTF-8 is never converted, even where the code page would read it.
      {"{\"edition\": \"Pr\xC3\xBC" "fung\"}", "edition", "Pr\xC3\xBC" "fung"},
      // Bytes after the first value are not read, so they do not decide.
      {"{\"edition\": \"Pr\xC3\xBC" "fung\"} \xFC", "edition", "Pr\xC3\xBC" "fung"},
  };
  for (const Case& c : cases) {
    TJSONConfig config;
    // The content goes into the failure message because the cases share one loop and the line
    // number would not tell them apart.
    ASSERT_NO_THROW(config.SetFilename(Write(c.Content))) << c.Content;
    EXPECT_EQ(config.GetValue(c.Name, "absent"), c.Text) << c.Content;
  }
}

// Errors in a converted file: the same rules, with lines and positions in
// characters of the converted text (one per byte of a Windows-1252 file) and
// the characters shown as the code page gives them.
TEST_F(JsonConfigTest, ErrorsInAnAnsiFileGiveTheirPlaceInItsCharacters) {
  struct Case {
    std::string Content;
    std::string Message;
  };
  // In the first case the brace is character 1, the quoted name with its one-byte "ä" takes 2 to 7
  // and the blank 8, so the unexpected string starts at 9. Counting the bytes of the converted
  // UTF-8 text would give 10.
  const std::vector<Case> cases = {
      {"{\"n\xE4me\" \"x\"}", "Error at line 1, Pos 9: Unexpected token (\"x\") encountered."},
      {"{\r\n\"\xFC\": 1,\r\n\"b\" 2}", "Error at line 3, Pos 5: Unexpected token (2) encountered."},
      {"{\"a\" \"Gr\xFC\xDF\"}", "Error at line 1, Pos 6: Unexpected token (\"Gr\xC3\xBC\xC3\x9F\") encountered."},
      {"{\"a\": \xA9}", "Invalid character at line 1, pos 7: '\xC2\xA9'"},
      {"{\"a\": \xA0 1}", "Invalid character at line 1, pos 7: 'U+00A0'"},
      {"{\"a\": \"x\\\xFC\"}", "Error at line 1, Pos 9: Invalid escape sequence (\\\xC3\xBC) in string."},
      {"{\"a\": \"\\u00\xFC\"}", "Error at line 1, Pos 8: Invalid escape sequence (\\u00\xC3\xBC\") in string."},
      {"{\"\xFC\": \"1\"", "Error at line 1, Pos 10: Unexpected EOF encountered."},
      // An error met before the first byte that is not UTF-8 is reported on
      // the UTF-8 reading, where "é" is one character.
      {"{\"\xC3\xA9\" 1, \"b\": \"\xFC\"}", "Error at line 1, Pos 6: Unexpected token (1) encountered."},
      // A byte-order mark says UTF-8: the file is not converted, whatever follows.
      {"\xEF\xBB\xBF{\"version\": \"\xFC\"}", "Invalid character at line 1, pos 1: 'U+FEFF'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadError<EJSONParserError>(c.Content), c.Message) << "content: " << c.Content;
  }
  // The converted text is a well-formed string, so the parser has nothing to report and the
  // complaint is that the file holds no object.
  EXPECT_EQ(LoadError<EJSONConfigError>("\"Gr\xFC\xDF\""),
            "\"" + Utf8Of(FDir / "package.json") + "\" is not a valid JSON configuration file.");
}

TEST_F(JsonConfigTest, DeepNestingIsCheckedWithoutRecursion) {
  // A parser that called itself for each bracket could exhaust the stack at this depth.
  const std::string open(200000, '[');
  // The five characters of {"a": and 200000 brackets come first, so the end is met at position
  // 200006.
  EXPECT_EQ(LoadError<EJSONParserError>("{\"a\":" + open),
            "Error at line 1, Pos 200006: Unexpected EOF encountered.");
  const std::string closed = "{\"a\":" + open + std::string(200000, ']') + ", \"version\": \"3\"}";
  TJSONConfig config;
  config.SetFilename(Write(closed));
  // The member after the nested arrays is still found, so the skipping ends at the matching
  // bracket.
  EXPECT_EQ(config.GetValue("version", ""), "3");
  EXPECT_THROW(config.GetValue("a", ""), EConvertError);
}

TEST_F(JsonConfigTest, TextAfterTheFirstValueIsNotRead) {
  // The rest may be words, stray bytes or even a second object. The byte A9 in the first case is
  // not valid UTF-8 there, yet it neither raises an error nor causes a conversion.
  const std::vector<std::string> cases = {
      "{\"version\": \"1.0\"} trailing words ' \xEF\xBB\xBF \xA9 {",
      "{\"version\": \"1.0\"}{\"version\": \"2.0\"}",
      "\r\n  {\"version\": \"1.0\"}\n]]]",
  };
  for (const std::string& content : cases) {
    TJSONConfig config;
    ASSERT_NO_THROW(config.SetFilename(Write(content))) << content;
    EXPECT_EQ(config.GetValue("version", ""), "1.0") << content;
  }
}

TEST_F(JsonConfigTest, MembersBecomeText) {
  struct Case {
    std::string Json;  // the value of member "m"
    std::string Text;
  };
  // A number without fraction or exponent keeps its digits, even 30 of them, which no 64-bit
  // integer could hold. With a fraction or exponent it becomes a double and is written in
  // scientific form: 2.0 gives 2.0E+0, and 1e-400 is too small for a double and gives 0.0E+0.
  const std::vector<Case> cases = {
      {R"("2.4.1")", "2.4.1"},
      {R"("")", ""},
      {"2", "2"},
      {"0", "0"},
      {"-17", "-17"},
      {"9223372036854775807", "9223372036854775807"},
      {"18446744073709551615", "18446744073709551615"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"1.5", "1.5E+0"},
      {"2.0", "2.0E+0"},
      {"-0.00025", "-2.5E-4"},
      {"1e21", "1.0E+21"},
      {"6.02214076E23", "6.02214076E+23"},
      {"0.1", "1.0E-1"},
      {"1e-400", "0.0E+0"},
      {"true", "True"},
      {"false", "False"},
      // Escapes decode to UTF-8; other bytes stay as they are.
      {R"("caf\u00e9 \u20AC \ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t")",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \"q\" \\ / \b\f\n\r\t"},
      {"\"\xD0\x9B\xD0\xB8\xD1\x86\xD0\xB5\xD0\xBD\xD0\xB7\xD0\xB8\xD1\x8F \xC2\xAB\xD0\xA0\xC2\xBB \xE2\x9C\x93 "
       "\xF0\x9F\x98\x80\"",
       "\xD0\x9B\xD0\xB8\xD1\x86\xD0\xB5\xD0\xBD\xD0\xB7\xD0\xB8\xD1\x8F \xC2\xAB\xD0\xA0\xC2\xBB \xE2\x9C\x93 "
       "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    TJSONConfig config;
    // The value stands between two other members, so reading it must first pass over an array and
    // then stop at the comma.
    ASSERT_NO_THROW(config.SetFilename(Write("{\"other\": [1], \"m\": " + c.Json + ", \"z\": null}")))
        << c.Json;
    EXPECT_EQ(config.GetValue("m", "default"), c.Text) << c.Json;
  }
}

TEST_F(JsonConfigTest, NamesMatchExactlyAndOnlyAtTopLevel) {
  TJSONConfig config;
  config.SetFilename(Write(R"({
    "Version": "9", "LICENCE": "x", "edition ": "y",
    "info": {"version": "3", "edition": "Pro"},
    "licence": {"text": "nested"},
    "list": [{"version": "4"}],
    "edition": "Home"
  })"));
  // "Version" differs in case, and the exact matches lie inside "info" and "list", where no search
  // takes place.
  EXPECT_EQ(config.GetValue("version", ""), "");
  EXPECT_EQ(config.GetValue("Version", ""), "9");
  // An object counts as absent.
  EXPECT_EQ(config.GetValue("licence", "Unregistered version"), "Unregistered version");
  EXPECT_EQ(config.GetValue("info", "d"), "d");
  // Neither "edition " with its trailing blank nor the "edition" inside "info" is taken for this
  // member.
  EXPECT_EQ(config.GetValue("edition", ""), "Home");
}

TEST_F(JsonConfigTest, LastOfRepeatedNamesCounts) {
  TJSONConfig config;
  // The last value decides even if it is of no use: "version" ends as an object and so counts as
  // absent, although a text came before it. "edition" goes the other way.
  config.SetFilename(Write(R"({"version": "1", "version": {"a": 1}, "edition": {}, "edition": "E"})"));
  EXPECT_EQ(config.GetValue("version", "d"), "d");
  EXPECT_EQ(config.GetValue("edition", ""), "E");
}

TEST_F(JsonConfigTest, NullAndArrayCannotBeConverted) {
  TJSONConfig config;
  config.SetFilename(Write(R"({"edition": null, "licence": [], "version": ["1", "2"], "ok": "x"})"));
  // Gives the message instead of letting the error out, so that one configuration can be asked
  // several times. The default passed to GetValue does not help for null or an array; unlike an
  // object, these raise an error.
  const auto message = [&](const std::string& Name) -> std::string {
    try {
      config.GetValue(Name, "");
    } catch (const EConvertError& e) {
      return e.Message();
    }
    return "no error";
  };
  EXPECT_EQ(message("edition"), "Cannot convert data from Null value");
  EXPECT_EQ(message("licence"), "Cannot convert data from array value");
  EXPECT_EQ(message("version"), "Cannot convert data from array value");
  // The failed conversions leave the other members readable.
  EXPECT_EQ(config.GetValue("ok", ""), "x");
}

TEST_F(JsonConfigTest, ErrorLeavesConfigurationEmpty) {
  TJSONConfig config;
  config.SetFilename(Write(R"({"version": "1"})"));
  ASSERT_EQ(config.GetValue("version", ""), "1");
  // This load fails at the end of the text, after "version" has been read. Neither the new "2" nor
  // the earlier "1" may remain, so the default comes back below.
  EXPECT_THROW(config.SetFilename(Write(R"({"version": "2",)")), EJSONParserError);
  EXPECT_EQ(config.GetValue("version", "d"), "d");
}

using test::AcceptedByNlohmann;
using test::IsUtf8;

// Mutated configurations: the syntax check must take exactly the texts that
// nlohmann's parser takes as a first value, either as they are or read in
// the ANSI code page; never reach the fallback message for a text it let
// through; and give messages in valid UTF-8.
TEST(JsonConfigText, AgreesWithNlohmannOnMutatedInput) {
  headless::ScopedHeadlessPlatform platform;
  // The seed is valid and holds each kind of value, nesting, a surrogate pair and a line end, so
  // that a small edit can strike any of these rules.
  const std::string seed =
      "{\"version\": \"2.4.1\", \"edition\": \"Pro \\u00e9\\ud83d\\ude00\",\r\n"
      " \"licence\": [1, -2.5e3, true, false, null, {\"a\": {}}], \"n\": 0.5E+2}";
  // The second part needs its length of 13 because it starts with a zero byte, at which a plain
  // literal would end. Its other bytes are mostly pieces of UTF-8 sequences, which push texts
  // towards the ANSI reading.
  const std::string alphabet = std::string("{}[]:,\"\\u0123456789abcdefABCDEF.-+eEtrunlsx /\t\r\n") +
                               std::string("\x00\x7F\xC3\xA9\xED\xA0\xF0\x9F\xEF\xBB\xBF\x80\xFC", 13);
  std::uint32_t state = 12345;
  const auto random = [&](std::uint32_t Bound) {
    // A linear congruential generator that wraps at 32 bits. With a fixed start it yields the same
    // texts on each run, so a failure can be repeated. The low bits of such a generator repeat
    // quickly, hence the shift by 8 before the remainder is taken.
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % Bound;
  };
  int accepted = 0;
  int rejected = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = seed;
    // One to three edits keep the text close to valid, so that a fair share is still accepted.
    const int edits = 1 + static_cast<int>(random(3));
    for (int k = 0; k < edits; ++k) {
      // Index 0 is never replaced, erased or pushed back by an insertion. The text thus starts as
      // an object and cannot raise EJSONConfigError, which the loop below does not catch.
      const std::size_t at = 1 + random(static_cast<std::uint32_t>(text.size() - 1));  // keep the '{'
      const char c = alphabet[random(static_cast<std::uint32_t>(alphabet.size()))];
      switch (random(3)) {
        case 0: text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: text.erase(at, 1); break;
      }
    }
    // A text counts as good if either reading is good, since the configuration falls back to the
    // code page when the bytes are not UTF-8.
    const bool theirs = AcceptedByNlohmann(text) || AcceptedByNlohmann(platform->AnsiToUtf8(text));
    bool ours = true;
    std::string message;
    try {
      TJSONConfig config;
      // Reads from memory, which spares 4000 files; the name serves for messages.
      config.LoadFromBytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                           "package.json");
    } catch (const EJSONParserError& e) {
      ours = false;
      message = e.Message();
    }
    ASSERT_EQ(ours, theirs) << "text: " << text << "\nmessage: " << message;
    ASSERT_EQ(message.find("Invalid JSON text"), std::string::npos) << text;
    ASSERT_TRUE(IsUtf8(message)) << "text: " << text << "\nmessage: " << message;
    ++(ours ? accepted : rejected);
  }
  // Both outcomes must be well represented for the comparison to mean anything.
  EXPECT_GT(accepted, 300);
  EXPECT_GT(rejected, 300);
}

TEST(JsonFloatToText, ShortestScientificWithOneDecimalAtLeast) {
  EXPECT_EQ(JSONFloatToText(1.5), "1.5E+0");
  EXPECT_EQ(JSONFloatToText(100.0), "1.0E+2");
  EXPECT_EQ(JSONFloatToText(-0.0), "-0.0E+0");
  EXPECT_EQ(JSONFloatToText(1.0 / 3.0), "3.333333333333333E-1");
  EXPECT_EQ(JSONFloatToText(5e-324), "5.0E-324");
  EXPECT_EQ(JSONFloatToText(1.7976931348623157e308), "1.7976931348623157E+308");
  // A power of two whose nearest 16-digit text does not read back, and the
  // double nearest 1e23, which 17 digits would print as 9.9999999999999992e22.
  EXPECT_EQ(JSONFloatToText(std::ldexp(1.0, -1017)), "7.120236347223045E-307");
  EXPECT_EQ(JSONFloatToText(9.999999999999999e22), "1.0E+23");
}

// The digits are those of the shortest round trip that std::to_chars gives,
// over every power of two with its neighbours and a spread of other values.
TEST(JsonFloatToText, DigitsOfTheShortestRoundTrip) {
  // Rewrites the output of std::to_chars in the expected form: 1e+23 gains ".0" and becomes
  // 1.0E+23, and 1.5e+00 loses the padding of its exponent and becomes 1.5E+0. The sign is copied
  // as a character, so the exponent itself is made positive.
  auto expected = [](double Value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    const std::size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    if (mantissa.find('.') == std::string::npos) mantissa += ".0";
    return mantissa + "E" + text[e + 1] + std::to_string(std::abs(std::atoi(text.c_str() + e + 1)));
  };
  std::vector<double> values;
  // From the smallest subnormal double, 2 to the power -1074, to the largest power of two a double
  // holds. At a power of two the gap to the next double below is usually half the gap above, which
  // makes the shortest text hardest to find there.
  for (int exponent = -1074; exponent <= 1023; ++exponent) {
    const double power = std::ldexp(1.0, exponent);
    values.insert(values.end(), {power, -power, std::nextafter(power, 0.0), std::nextafter(power, HUGE_VAL)});
  }
  std::mt19937_64 random(20261216);
  while (values.size() < 24000) {
    // Random bits spread the values over all exponents, which random numbers from a range would
    // not. They can also form infinities and NaNs, so these are dropped.
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value)) values.push_back(value);
    // Adds values with at most eight significant digits before the division, whose shortest text
    // is usually short; random bits nearly always need 16 or 17 digits.
    values.push_back(static_cast<double>(random() % 100000000) / std::pow(10.0, static_cast<int>(random() % 20)));
  }
  int wrong = 0;
  for (const double value : values) {
    // Counts each mismatch but describes the first five, so a general fault does not flood the
    // log.
    if (JSONFloatToText(value) != expected(value) && ++wrong <= 5) {
      ADD_FAILURE() << expected(value) << " written as " << JSONFloatToText(value);
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Bits, so that -0 differs from 0 and a neighbour from its double.
std::uint64_t BitsOf(double Value) {
  std::uint64_t bits = 0;
  // Copying the bytes is the defined way to see a double's representation; reading it through a
  // pointer to an integer is not.
  std::memcpy(&bits, &Value, sizeof bits);
  return bits;
}

TEST(JsonNumberValue, NearestDoubleOfTrickyTexts) {
  // The last digit stands 901 places after the point and is far too small to matter, so the result
  // is exactly 1.
  const std::string longOne = "1." + std::string(900, '0') + "1";
  // Shares its first 17 digits with 2.4703282292062327e-324 below, which rounds to 0. The digits
  // after them lift it above half the smallest double and so to 5e-324: a reader that cut the text
  // at 17 digits would get it wrong.
  const std::string justAboveHalfMin = "2.4703282292062327208828439643411068618252990130716238221279284125033775364" +
                                       std::string(700, '0') + "1e-324";
  // 9007199254740993 lies midway between two doubles and goes to the even 9007199254740992, but a
  // 1 in the 28th decimal place breaks the tie upwards to ...994. Exponents too long for an
  // integer type must end as infinity or zero and not wrap around. The 330 zeros before 5e330 show
  // that the place of the digits and the exponent are combined before the range is judged.
  const struct {
    std::string Text;
    double Value;
  } cases[] = {
      {"0", 0.0},
      {"-0", -0.0},
      {"-0.0e-5", -0.0},
      {"0.1", 0.1},
      {"1e308", 1e308},
      {"5e-324", 5e-324},
      {"2e-324", 0.0},  // below half the smallest double
      {"-3e-324", -5e-324},
      {"2.4703282292062327e-324", 0.0},  // just below the half
      {"2.4703282292062328e-324", 5e-324},
      {justAboveHalfMin, 5e-324},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"1.7976931348623158e308", 1.7976931348623157e308},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"2.2250738585072014e-308", 2.2250738585072014e-308},
      {"7.67844768714563e-239", 7.67844768714563e-239},
      {"9007199254740993", 9007199254740992.0},  // a tie: to the even one
      {"9007199254740995", 9007199254740996.0},
      {"9007199254740993.0000000000000000000000000001", 9007199254740994.0},
      {"1e0000000000000000000023", 1e23},
      {"1E-0000000007", 1e-7},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"0.000000000000000000000000000000000000000000000000000000000000001234", 1.234e-63},
      {longOne, 1.0},
      {"1" + std::string(308, '0'), 1e308},
      {"0." + std::string(330, '0') + "5e330", 0.5},
      {"1.7976931348623159e308", HUGE_VAL},
      {"-1e400", -HUGE_VAL},
      {"1e999999999999999999999", HUGE_VAL},
      {"1e-999999999999999999999", 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BitsOf(json::NumberValue(c.Text)), BitsOf(c.Value)) << c.Text.substr(0, 60);
  }
}

TEST(JsonNumberValue, AgreesWithFromChars) {
  // Texts of random doubles at every precision, their neighbours' midpoints
  // written out, and random digit strings with exponents.
  std::mt19937_64 random(20270102);
  std::vector<std::string> texts;
  for (int i = 0; i < 6000; ++i) {
    // The shift clears the sign bit, so the values are not negative.
    const std::uint64_t bits = random() >> 1;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    char buffer[1200];
    // Precision 16 gives 17 digits, enough to identify a double; 25 gives more than are needed,
    // and the random 0 to 17 often gives fewer, so that the text may name another double.
    for (const int precision : {static_cast<int>(random() % 18), 16, 25}) {
      std::snprintf(buffer, sizeof buffer, "%.*e", precision, value);
      texts.push_back(buffer);
    }
    // The midpoint between a double and its neighbour is the hardest text to round. Where long
    // double has more bits than double, it holds that midpoint exactly. The largest double has no
    // finite neighbour and is left out.
    const double next = std::nextafter(value, HUGE_VAL);
    if (std::isfinite(next)) {
      // A tie, and (a last digit after more than 800) just above it.
      std::snprintf(buffer, sizeof buffer, "%.1100Le", (static_cast<long double>(value) + next) / 2);
      std::string tie = buffer;
      texts.push_back(tie);
      texts.push_back(tie.insert(tie.find('e'), "1"));
    }
    // The first part is 1 to 10, so the digits never start with zero; up to 39 more follow.
    std::string digits = std::to_string(random() % 10 + 1);
    for (std::uint64_t n = random() % 40; n > 0; --n) digits += static_cast<char>('0' + random() % 10);
    // Exponents from -350 to 349 reach past both ends of the range of a double.
    texts.push_back(digits + "e" + std::to_string(static_cast<int>(random() % 700) - 350));
    texts.push_back("0." + digits);
  }
  int wrong = 0;
  for (const std::string& text : texts) {
    double expected = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), expected);
    // std::from_chars leaves its result untouched when the value is out of range, which would look
    // like 0. std::strtod tells overflow, which gives infinity, from underflow.
    if (result.ec == std::errc::result_out_of_range) expected = std::strtod(text.c_str(), nullptr);
    if (BitsOf(json::NumberValue(text)) != BitsOf(expected) && ++wrong <= 5) {
      ADD_FAILURE() << text.substr(0, 60) << " read as " << json::NumberValue(text);
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace ksv

namespace ksv {
namespace {

using json::ReadJsonDocument;
using json::TJsonValue;
using TKind = TJsonValue::TKind;

// The document tree the form description is read into.
TEST(JsonDocument, ValuesOfEveryKindInTextOrder) {
  // Two raw literals joined by the compiler, so the backslashes reach the reader as JSON escapes
  // and not as C++ ones.
  const TJsonValue root = ReadJsonDocument(
      R"( {"b": true, "a": [1, -0, 9223372036854775807, 9223372036854775808, 2.5e1, null, false],)"
      R"( "s": "x\"\\\/\b\f\n\r\t\u00fc\ud83d\ude00", "o": {}} )");
  ASSERT_EQ(root.Kind, TKind::Object);
  // The count is asserted before members are indexed, since an index past the end would be
  // undefined behaviour instead of a failed check.
  ASSERT_EQ(root.Members.size(), 4u);
  EXPECT_EQ(root.Members[0].Name, "b");
  EXPECT_EQ(root.Members[1].Name, "a");
  EXPECT_TRUE(root.Find("b")->Bool);
  const TJsonValue& a = *root.Find("a");
  ASSERT_EQ(a.Items.size(), 7u);
  EXPECT_EQ(a.Items[0].Kind, TKind::Integer);
  EXPECT_EQ(a.Items[0].Integer, 1);
  EXPECT_EQ(a.Items[1].Integer, 0);
  EXPECT_EQ(a.Items[2].Integer, INT64_MAX);
  // 9223372036854775808 is one more than INT64_MAX, so it cannot stay an integer. As a power of
  // two it is exact as a double, which allows the plain comparison below.
  EXPECT_EQ(a.Items[3].Kind, TKind::Float);  // beyond 64 signed bits
  EXPECT_EQ(a.Items[3].Float, 9223372036854775808.0);
  EXPECT_EQ(a.Items[4].Kind, TKind::Float);
  EXPECT_EQ(a.Items[4].Float, 25.0);
  EXPECT_EQ(a.Items[5].Kind, TKind::Null);
  EXPECT_EQ(a.Items[6].Kind, TKind::Boolean);
  EXPECT_FALSE(a.Items[6].Bool);
  EXPECT_EQ(root.Find("s")->String, "x\"\\/\b\f\n\r\t\xC3\xBC\xF0\x9F\x98\x80");
  EXPECT_EQ(root.Find("o")->Kind, TKind::Object);
  EXPECT_EQ(root.Find("missing"), nullptr);
}

TEST(JsonDocument, RepeatedNameKeepsItsPlaceAndTakesTheLastValue) {
  const TJsonValue root = ReadJsonDocument(R"({"x": 1, "y": [2], "x": {"z": 3}})");
  // Three members in the text leave two in the tree: the second "x" replaces the value of the
  // first and does not move behind "y".
  ASSERT_EQ(root.Members.size(), 2u);
  EXPECT_EQ(root.Members[0].Name, "x");
  EXPECT_EQ(root.Members[0].Value.Kind, TKind::Object);
  EXPECT_EQ(root.Members[0].Value.Find("z")->Integer, 3);
  EXPECT_EQ(root.Members[1].Name, "y");
}

TEST(JsonDocument, RefusesWhatIsNotOneDocument) {
  // One level more than allowed is refused, while exactly the allowed depth is read. Unlike the
  // configuration check, which takes 200000 levels, the document tree has a limit.
  const std::string deep = std::string(json::MaxDocumentDepth + 1, '[') + std::string(json::MaxDocumentDepth + 1, ']');
  const std::string deepest = std::string(json::MaxDocumentDepth, '[') + std::string(json::MaxDocumentDepth, ']');
  EXPECT_NO_THROW(ReadJsonDocument(deepest));
  // Text after the value is an error here, although TJSONConfig ignores it: in "{} {}" the second
  // brace pair starts at position 4.
  const struct {
    std::string Text;
    std::string Message;
  } cases[] = {
      {"", "The text holds no JSON value."},
      {" \n ", "The text holds no JSON value."},
      {"{} {}", "Error at line 1, Pos 4: Unexpected text after the value."},
      {"{}\n x", "Error at line 2, Pos 2: Unexpected text after the value."},
      {"{\"a\": }", "Error at line 1, Pos 7: Unexpected token (}) encountered."},
      {"[1e999]", "Error at line 1, Pos 2: Number out of range (1e999)."},
      {deep, "Values nest more than 64 deep."},
  };
  for (const auto& c : cases) {
    try {
      ReadJsonDocument(c.Text);
      // Reached when the text was wrongly accepted. It records the failure without leaving the
      // loop, so the remaining cases still run.
      ADD_FAILURE() << "taken: " << c.Text;
    } catch (const EJSONParserError& e) {
      EXPECT_EQ(e.Message(), c.Message) << c.Text;
    }
  }
}

}  // namespace
}  // namespace ksv
