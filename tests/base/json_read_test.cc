// Reading JSON: what is accepted, how it reads back, and what fails.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json.h"

namespace orvel {
namespace {

// Decodes from a heap block of exactly the input's size, so a sanitizer build
// catches any read past the end of the input.
result<jsonValue> decodeExact(std::string_view text, result<jsonValue> (*decode)(std::string_view) = decodeJson) {
  auto block = std::make_unique<char[]>(text.size() == 0 ? 1 : text.size());
  std::copy(text.begin(), text.end(), block.get());
  return decode(std::string_view(block.get(), text.size()));
}

struct readCase {
  std::string input;
  std::string encoded;  // the value written back compactly
};

std::ostream& operator<<(std::ostream& os, const readCase& c) { return os << "input " << testing::PrintToString(c.input); }

class jsonReadValid : public testing::TestWithParam<readCase> {};

TEST_P(jsonReadValid, readsAndWritesBack) {
  const readCase& c = GetParam();
  auto v = decodeExact(c.input, decodeJsonWhole);
  ASSERT_TRUE(v.ok()) << v.err().message();
  EXPECT_EQ(encodeJson(*v), c.encoded);
}

INSTANTIATE_TEST_SUITE_P(
    cases, jsonReadValid,
    testing::Values(
        // Scalars at the top level, with all four kinds of white space.
        readCase{"null", "null"}, readCase{" true", "true"}, readCase{"false\t", "false"},
        readCase{"\r\n 0 \n", "0"}, readCase{"\"\"", "\"\""},
        // Numbers keep their text digit for digit.
        readCase{"1.50", "1.50"}, readCase{"12345678901234567890", "12345678901234567890"},
        readCase{"-0", "-0"}, readCase{"1e400", "1e400"}, readCase{"-0.0E-07", "-0.0E-07"},
        readCase{"2E+3", "2E+3"}, readCase{"-123.456e789", "-123.456e789"},
        readCase{"[1.0,1.00,100,1e2]", "[1.0,1.00,100,1e2]"},
        // Containers, white space between every token, key order.
        readCase{" [ ] ", "[]"}, readCase{"{ }", "{}"}, readCase{"[[],{},[[]]]", "[[],{},[[]]]"},
        readCase{" { \"b\" : [ 1 , 2 ] , \"a\" : { } } ", "{\"a\":{},\"b\":[1,2]}"},
        readCase{"{\"b\":1,\"B\":2,\"\":3,\"a\":4}", "{\"\":3,\"B\":2,\"a\":4,\"b\":1}"},
        // Escapes read as the characters they stand for (and written back by
        // the writer's rules).
        readCase{R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\b\f\n\r\t")"},
        readCase{R"("\u0041\u00e9\u20AC")", "\"A\xc3\xa9\xe2\x82\xac\""},
        readCase{R"("\ud83d\ude00")", "\"\xf0\x9f\x98\x80\""},
        readCase{R"("\u003c\u0000")", R"("\u003c\u0000")"},
        // Raw bytes stay as they are, DEL and non-ASCII included.
        readCase{"\"a\x7f\xc3\xa9\"", "\"a\x7f\xc3\xa9\""}));

// Decoded string contents, byte for byte.
TEST(jsonRead, stringContents) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("plain")", "plain"},
      {R"("\u00E9")", "\xc3\xa9"},
      {R"("\u0800\uffff")", "\xe0\xa0\x80\xef\xbf\xbf"},
      {R"("\uD800\uDC00\uDBFF\uDFFF")", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
      // Lone surrogates read as U+FFFD; an escape that does not complete a
      // pair is read on its own.
      {R"("\ud800")", "\xef\xbf\xbd"},
      {R"("\udc00x")", "\xef\xbf\xbdx"},
      {R"("\ud800\u0041")", "\xef\xbf\xbd" "A"},
      {R"("\ud800\ud800")", "\xef\xbf\xbd\xef\xbf\xbd"},
      {R"("\ud800\ud83d\ude00")", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
      {R"("\ude00\ud83d")", "\xef\xbf\xbd\xef\xbf\xbd"},
      {R"("\ud83d\n")", "\xef\xbf\xbd\n"},
      // Invalid UTF-8 is kept, not repaired, on reading.
      {"\"\xff\xfe\xc0\x80\xed\xa0\x80\"", "\xff\xfe\xc0\x80\xed\xa0\x80"},
      // Long strings around the eight-byte scanning steps.
      {"\"abcdefgh\"", "abcdefgh"},
      {"\"abcdefghi\"", "abcdefghi"},
      {"\"abcdefghijklmnop\\\"q\"", "abcdefghijklmnop\"q"},
      {"\"abcdefghijklmno\\u0041bcdefghijklmnop\"", "abcdefghijklmnoAbcdefghijklmnop"},
  };
  for (const auto& [input, want] : cases) {
    auto v = decodeExact(input, decodeJsonWhole);
    ASSERT_TRUE(v.ok()) << input << ": " << v.err().message();
    ASSERT_TRUE(v->isString()) << input;
    EXPECT_EQ(v->text(), want) << input;
  }
}

TEST(jsonRead, invalidInputFails) {
  const std::vector<std::string> cases = {
      // No value at all.
      "", " ", "\r\n\t",
      // White space is only space, tab, LF and CR.
      "\f1", "\v[]", "\xc2\xa0[]", "[1,\f2]",
      // Literals.
      "nul", "tru", "True", "NULL", "nan", "Infinity", "-Infinity", "fals",
      // Numbers.
      "-", "+1", ".5", "1.", "1.e5", "-.5", "1e", "1e+", "1E-", "-a",
      // Strings: unterminated, raw controls, bad escapes.
      "\"", "\"abc", "\"a\nb\"", "\"a\tb\"", "\"\x01\"", "\"\x1f\"", R"("\x41")", R"("\U0041")",
      R"("\u12")", R"("\u12G4")", R"("\u)", R"("\)", R"("\')", "\"abcdefghijklmnop",
      "\"abcdefghijklmnop\x1f\"",
      // Arrays and objects that are cut short or malformed.
      "[", "[1", "[1,", "[1,]", "[,1]", "[1 2]", "[1:2]", "]", "{", "{\"a\"", "{\"a\":", "{\"a\":1",
      "{\"a\":1,", "{\"a\":1,}", "{\"a\" 1}", "{a:1}", "{'a':1}", "{1:1}", "{\"a\":1;\"b\":2}", "{,}",
      "{\"a\":1]", "[1}", "}", "{\"a\":[1,{\"b\":2]}",
  };
  for (const std::string& input : cases) {
    auto v = decodeExact(input);
    EXPECT_FALSE(v.ok()) << testing::PrintToString(input);
    EXPECT_FALSE(decodeExact(input, decodeJsonWhole).ok()) << testing::PrintToString(input);
    EXPECT_FALSE(decodeExact(input, decodeJsonObject).ok()) << testing::PrintToString(input);
  }
}

TEST(jsonRead, errorsSayWhatWentWrong) {
  EXPECT_EQ(decodeJson("{\"a\":1").err().message(), "json: unexpected end of input");
  EXPECT_EQ(decodeJson("").err().message(), "json: unexpected end of input");
  EXPECT_EQ(decodeJson("[1,]").err().message(), "json: invalid character at offset 3");
  EXPECT_EQ(decodeJson("\"a\nb\"").err().message(), "json: control character in string at offset 2");
  EXPECT_EQ(decodeJson(R"(["\q"])").err().message(), "json: invalid escape at offset 3");
}

// Only the first value is read; what follows it is never looked at.
TEST(jsonRead, bytesAfterTheFirstValue) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"cmd\":\"status\"} trailing", "{\"cmd\":\"status\"}"},
      {"{\"a\":1}{", "{\"a\":1}"},
      {"{\"a\":1}\n{\"cmd\":\"stop\"}\n", "{\"a\":1}"},
      {"[1]]", "[1]"},
      {"\"x\"garbage", "\"x\""},
      {"null,", "null"},
      {"truex", "true"},
      {"123abc", "123"},
      {"01", "0"},  // a number ends where its grammar ends
      {"0x10", "0"},
      {"-01", "-0"},
      {"1.5.3", "1.5"},
      {std::string("{}\0\xff", 4), "{}"},
  };
  for (const auto& [input, first] : cases) {
    auto v = decodeExact(input);
    ASSERT_TRUE(v.ok()) << testing::PrintToString(input) << ": " << v.err().message();
    EXPECT_EQ(encodeJson(*v), first) << testing::PrintToString(input);
    EXPECT_FALSE(decodeExact(input, decodeJsonWhole).ok()) << testing::PrintToString(input);
  }
  // decodeJsonWhole accepts trailing white space only.
  auto v = decodeExact("{\"a\":1} \r\n\t", decodeJsonWhole);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(encodeJson(*v), "{\"a\":1}");
}

TEST(jsonRead, numbersKeepTheirText) {
  const std::vector<std::string> numbers = {"1.50", "12345678901234567890", "-0", "1e400", "0", "-1",
                                            "0.000001", "1E+2", "9007199254740993", "-9223372036854775809",
                                            "123456789012345678901234567890.123456789e-123456789"};
  for (const std::string& n : numbers) {
    auto v = decodeExact(n, decodeJsonWhole);
    ASSERT_TRUE(v.ok()) << n;
    ASSERT_TRUE(v->isNumber()) << n;
    EXPECT_EQ(v->text(), n);
    auto inArray = decodeJson("[" + n + "," + n + "]");
    ASSERT_TRUE(inArray.ok()) << n;
    EXPECT_EQ(encodeJson(*inArray), "[" + n + "," + n + "]");
  }
}

TEST(jsonRead, laterDuplicateKeyWins) {
  auto v = decodeJson(R"({"cmd":"hello","x":1,"cmd":"status"})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->object().size(), 2u);
  EXPECT_EQ(v->get("cmd")->text(), "status");

  // Nested objects each keep their own later value.
  v = decodeJson(R"({"a":{"k":1,"k":2},"a":{"k":3,"k":4,"k":5}})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(encodeJson(*v), R"({"a":{"k":5}})");

  // Many members out of order, several keys repeated: the larger sort path.
  std::string text = "{";
  for (int round = 0; round < 3; ++round) {
    for (int k = 19; k >= 0; --k) text += "\"k" + std::to_string(k) + "\":" + std::to_string(round * 100 + k) + ",";
  }
  text += "\"k7\":\"last\"}";
  v = decodeJson(text);
  ASSERT_TRUE(v.ok());
  ASSERT_EQ(v->object().size(), 20u);
  EXPECT_EQ(v->get("k7")->text(), "last");
  EXPECT_EQ(v->get("k0")->text(), "200");
  EXPECT_EQ(v->get("k19")->text(), "219");
  std::string previous;
  for (const jsonMember& m : v->object()) {
    EXPECT_LT(previous, m.key);
    previous = m.key;
  }
}

TEST(jsonRead, objectWanted) {
  auto v = decodeJsonObject("null");
  ASSERT_TRUE(v.ok());
  ASSERT_TRUE(v->isObject());
  EXPECT_TRUE(v->object().empty());

  v = decodeJsonObject(" {\"cmd\":\"log\"} more");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->get("cmd")->text(), "log");

  for (const char* notObject : {"[]", "[{}]", "\"{}\"", "1", "true", "false", "  \"x\"\n"}) {
    EXPECT_FALSE(decodeJsonObject(notObject).ok()) << notObject;
  }
}

}  // namespace
}  // namespace orvel
