// Writing JSON: string escapes byte for byte, key order, compact form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"

namespace orvel {
namespace {

// input holds raw bytes handed to appendJsonString; literal is the exact text expected after it.
struct escapeCase {
  std::string input;
  std::string literal;  // the whole string literal, quotes included
};

// PrintToString shows non-printable bytes as escapes in parameter names and failure messages.
std::ostream& operator<<(std::ostream& os, const escapeCase& c) { return os << testing::PrintToString(c.input); }

class jsonEscape : public testing::TestWithParam<escapeCase> {};

TEST_P(jsonEscape, writesTheLiteral) {
  // Starting with "x" checks that appendJsonString appends rather than overwriting what out
  // already holds.
  std::string out = "x";  // appends after what is already there
  appendJsonString(out, GetParam().input);
  EXPECT_EQ(out, "x" + GetParam().literal);
}

// kFFFD is the six-character escape text, not raw bytes; the invalid cases join one copy per
// rejected byte.
const std::string kFFFD = "\\ufffd";

// ASCII that needs no escape, quotes and controls aside, is copied unchanged.
INSTANTIATE_TEST_SUITE_P(
    plain, jsonEscape,
    testing::Values(escapeCase{"", R"("")"}, escapeCase{"hello world", R"("hello world")"},
                    escapeCase{"a/b'c`d~\x7f", "\"a/b'c`d~\x7f\""},  // slash and DEL stay raw
                    escapeCase{"domain:site123.example.com", R"("domain:site123.example.com")"}));

INSTANTIATE_TEST_SUITE_P(
    shortEscapes, jsonEscape,
    testing::Values(escapeCase{"\"", R"("\"")"}, escapeCase{"\\", R"("\\")"}, escapeCase{"\b", R"("\b")"},
                    escapeCase{"\f", R"("\f")"}, escapeCase{"\n", R"("\n")"}, escapeCase{"\r", R"("\r")"},
                    escapeCase{"\t", R"("\t")"}, escapeCase{"line1\nline2\n", R"("line1\nline2\n")"},
                    escapeCase{"say \"hi\" \\o/", R"("say \"hi\" \\o/")"}));

INSTANTIATE_TEST_SUITE_P(
    unicodeEscapes, jsonEscape,
    testing::Values(escapeCase{std::string(1, '\0'), R"("\u0000")"}, escapeCase{"\x01", R"("\u0001")"},
                    escapeCase{"\x0b", R"("\u000b")"}, escapeCase{"\x1b[0m", R"("\u001b[0m")"},
                    escapeCase{"\x1f", R"("\u001f")"}, escapeCase{"<", R"("\u003c")"},
                    escapeCase{">", R"("\u003e")"}, escapeCase{"&", R"("\u0026")"},
                    escapeCase{"<a href=\"x\">&amp;</a>", R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
                    escapeCase{"\xe2\x80\xa8", R"("\u2028")"}, escapeCase{"\xe2\x80\xa9", R"("\u2029")"},
                    escapeCase{"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", R"("a\u2028b\u2029c")"},
                    // Their neighbours are written as they are.
                    escapeCase{"\xe2\x80\xa7\xe2\x80\xaa", "\"\xe2\x80\xa7\xe2\x80\xaa\""}));

INSTANTIATE_TEST_SUITE_P(
    validUtf8, jsonEscape,
    testing::Values(escapeCase{"\xc2\x80", "\"\xc2\x80\""}, escapeCase{"caf\xc3\xa9", "\"caf\xc3\xa9\""},
                    escapeCase{"\xdf\xbf", "\"\xdf\xbf\""}, escapeCase{"\xe0\xa0\x80", "\"\xe0\xa0\x80\""},
                    escapeCase{"\xe2\x82\xac", "\"\xe2\x82\xac\""}, escapeCase{"\xed\x9f\xbf", "\"\xed\x9f\xbf\""},
                    escapeCase{"\xee\x80\x80", "\"\xee\x80\x80\""},
                    escapeCase{"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a real U+FFFD stays raw
                    escapeCase{"\xf0\x90\x80\x80", "\"\xf0\x90\x80\x80\""},
                    escapeCase{"\xf0\x9f\x98\x80!", "\"\xf0\x9f\x98\x80!\""},
                    escapeCase{"\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""}));

// Each byte that is not part of valid UTF-8 becomes one \ufffd; the bytes
// after a broken lead are looked at afresh.
INSTANTIATE_TEST_SUITE_P(
    invalidUtf8, jsonEscape,
    testing::Values(
        escapeCase{"\x80", "\"" + kFFFD + "\""}, escapeCase{"\xbf", "\"" + kFFFD + "\""},
        escapeCase{"\xff", "\"" + kFFFD + "\""}, escapeCase{"\xfe\xff", "\"" + kFFFD + kFFFD + "\""},
        escapeCase{"a\x80z", "\"a" + kFFFD + "z\""},
        // Overlong forms.
        escapeCase{"\xc0\x80", "\"" + kFFFD + kFFFD + "\""}, escapeCase{"\xc1\xbf", "\"" + kFFFD + kFFFD + "\""},
        escapeCase{"\xe0\x80\x80", "\"" + kFFFD + kFFFD + kFFFD + "\""},
        escapeCase{"\xe0\x9f\xbf", "\"" + kFFFD + kFFFD + kFFFD + "\""},
        escapeCase{"\xf0\x80\x80\x80", "\"" + kFFFD + kFFFD + kFFFD + kFFFD + "\""},
        escapeCase{"\xf0\x8f\xbf\xbf", "\"" + kFFFD + kFFFD + kFFFD + kFFFD + "\""},
        // UTF-16 surrogates encoded in UTF-8.
        escapeCase{"\xed\xa0\x80", "\"" + kFFFD + kFFFD + kFFFD + "\""},
        escapeCase{"\xed\xbf\xbf", "\"" + kFFFD + kFFFD + kFFFD + "\""},
        escapeCase{"\xed\xa0\xbd\xed\xb8\x80", "\"" + kFFFD + kFFFD + kFFFD + kFFFD + kFFFD + kFFFD + "\""},
        // Above U+10FFFF, and lead bytes that can never start a sequence.
        escapeCase{"\xf4\x90\x80\x80", "\"" + kFFFD + kFFFD + kFFFD + kFFFD + "\""},
        escapeCase{"\xf5\x80\x80\x80", "\"" + kFFFD + kFFFD + kFFFD + kFFFD + "\""},
        escapeCase{"\xf8\x88\x80\x80\x80", "\"" + kFFFD + kFFFD + kFFFD + kFFFD + kFFFD + "\""},
        // Cut short: at the end, before ASCII, before another lead.
        escapeCase{"\xc3", "\"" + kFFFD + "\""}, escapeCase{"\xe2\x82", "\"" + kFFFD + kFFFD + "\""},
        escapeCase{"\xe2\x82z", "\"" + kFFFD + kFFFD + "z\""},
        escapeCase{"\xf0\x9f\x98", "\"" + kFFFD + kFFFD + kFFFD + "\""},
        escapeCase{"\xf0\x9f\x98<", "\"" + kFFFD + kFFFD + kFFFD + "\\u003c\""},
        escapeCase{"\xc3\xc3\xa9", "\"" + kFFFD + "\xc3\xa9\""},
        escapeCase{"\xe2\xe2\x82\xac", "\"" + kFFFD + "\xe2\x82\xac\""},
        escapeCase{"\xe2\x80\xe2\x80\xa8", "\"" + kFFFD + kFFFD + "\\u2028\""}));

// Keys are set out of order. The expected text shows byte order: the empty key first, "B" before
// "a", and "a" before "ab" because a prefix sorts first. Quote and < in a key are escaped just as
// in values.
TEST(jsonWrite, compactWithKeysInByteOrder) {
  jsonValue v = jsonValue::makeObject();
  jsonObject& o = v.object();
  o.set("b", jsonValue::makeNumber("1.50"));
  o.set("\xc3\xa9", jsonValue::makeBool(true));  // sorts after every ASCII key
  o.set("B", jsonValue::makeString("x<y"));
  o.set("", jsonValue::makeNull());
  o.set("a", jsonValue::makeArray());
  o.set("ab", jsonValue::makeObject());
  jsonValue inner = jsonValue::makeArray();
  inner.array().push_back(jsonValue::makeNumber("-0"));
  inner.array().push_back(jsonValue::makeBool(false));
  inner.array().push_back(jsonValue::makeString("line\n"));
  // find returns a pointer to the stored member, so arrays are filled in place. inner is moved in,
  // not copied.
  o.find("a")->array().push_back(std::move(inner));
  o.find("a")->array().push_back(jsonValue::makeObject());
  o.set("key\"<", jsonValue::makeNumber("12345678901234567890"));

  EXPECT_EQ(encodeJson(v),
            "{\"\":null,\"B\":\"x\\u003cy\",\"a\":[[-0,false,\"line\\n\"],{}],\"ab\":{},\"b\":1.50,"
            "\"key\\\"\\u003c\":12345678901234567890,\"\xc3\xa9\":true}");

  // appendJson adds exactly encodeJson's bytes after the existing prefix.
  std::string out = "prefix ";
  appendJson(out, v);
  EXPECT_EQ(out, "prefix " + encodeJson(v));
}

TEST(jsonWrite, scalarsAtTheTop) {
  // A default-constructed value is null. An invalid byte is replaced even in a string at the top
  // level.
  EXPECT_EQ(encodeJson(jsonValue()), "null");
  EXPECT_EQ(encodeJson(jsonValue::makeBool(true)), "true");
  EXPECT_EQ(encodeJson(jsonValue::makeBool(false)), "false");
  EXPECT_EQ(encodeJson(jsonValue::makeNumber("1e400")), "1e400");
  EXPECT_EQ(encodeJson(jsonValue::makeString("\xff")), "\"\\ufffd\"");
  EXPECT_EQ(encodeJson(jsonValue::makeArray()), "[]");
  EXPECT_EQ(encodeJson(jsonValue::makeObject()), "{}");
}

// The reply shapes of the control protocol, as the writer produces them.
TEST(jsonWrite, replyShapes) {
  // Members go in as version, running, ok; they are written back in key order.
  jsonValue r = jsonValue::makeObject();
  r.object().set("version", jsonValue::makeString("2.0.4"));
  r.object().set("running", jsonValue::makeBool(false));
  r.object().set("ok", jsonValue::makeBool(true));
  EXPECT_EQ(encodeJson(r), R"({"ok":true,"running":false,"version":"2.0.4"})");

  jsonValue log = jsonValue::makeObject();
  log.object().set("ok", jsonValue::makeBool(true));
  log.object().set("log", jsonValue::makeString("a < b & c\nsecond line"));
  EXPECT_EQ(encodeJson(log), R"({"log":"a \u003c b \u0026 c\nsecond line","ok":true})");
}

// Escapes make the output longer than the text it holds, many times over
// here; the writer must grow its output rather than cut it.
TEST(jsonWrite, outputLongerThanItsText) {
  // The string for element i has i % 50 bytes, and every such byte escapes to six characters. For
  // i = 49 that is 49 '<' written as 294 characters plus two quotes. The expected text is built
  // with appendJsonString itself, so this checks growth and separators, not the escape rules.
  for (size_t n : {1u, 7u, 100u, 5000u}) {
    jsonValue v = jsonValue::makeArray();
    std::string expected = "[";
    for (size_t i = 0; i < n; ++i) {
      const std::string s(i % 50, i % 2 ? '<' : '\x01');
      v.array().push_back(jsonValue::makeString(s));
      if (i) expected += ',';
      appendJsonString(expected, s);
    }
    expected += "]";
    std::string out = "prefix:";
    appendJson(out, v);
    EXPECT_EQ(out, "prefix:" + expected) << n;
  }
}

// Valid text reads back to the same string after writing, every code point
// class included; written text reads back to the same value.
TEST(jsonWrite, roundTrip) {
  std::string every;
  // All 128 ASCII bytes come first, then a run of well-formed multi-byte sequences, including
  // those the writer escapes and a real replacement character.
  for (int c = 0; c < 0x80; ++c) every.push_back(static_cast<char>(c));
  every += "\xc2\x80\xdf\xbf\xe0\xa0\x80\xe2\x80\xa8\xe2\x80\xa9\xef\xbf\xbd\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf";
  const std::string literal = encodeJson(jsonValue::makeString(every));
  // No byte below 0x20 may appear in the output, so all 32 control bytes, NUL included, must have
  // been escaped.
  for (char c : literal) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "raw control byte written";
  auto back = decodeJsonWhole(literal);
  ASSERT_TRUE(back.ok()) << back.err().message();
  // Reading back gives the original bytes, so every escape the writer chose decodes to what it
  // replaced.
  EXPECT_EQ(back->text(), every);

  // The text is already in the writer's form: compact, keys in byte order at every level, numbers
  // kept as written, and escapes spelled as the writer spells them. Encoding the decoded value
  // must therefore reproduce it exactly.
  const std::string config =
      R"({"inbounds":[{"port":1080,"protocol":"socks","settings":{"udp":true}}],)"
      R"("log":{"loglevel":"warning"},"outbounds":[{"protocol":"freedom","tag":"direct"},)"
      R"({"protocol":"vless","settings":{"vnext":[{"address":"a.example.com","port":443,)"
      R"("users":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811","level":0}]}]}}],)"
      R"("routing":{"rules":[{"big":12345678901234567890,"domain":["domain:site1.example.com","geosite:cn"],)"
      R"("huge":1e400,"outboundTag":"direct","weight":1.50,"zero":-0}]},"x":"\u003c\u2028\u0026"})";
  auto v = decodeJsonWhole(config);
  ASSERT_TRUE(v.ok()) << v.err().message();
  EXPECT_EQ(encodeJson(*v), config);
  // Decoding the written text again must give an equal value, which checks value equality as well
  // as matching text.
  auto again = decodeJsonWhole(encodeJson(*v));
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(*again == *v);
}

}  // namespace
}  // namespace orvel
