// The value type: storage of texts, object members, copies and equality.
#include <gtest/gtest.h>

#include <string>

#include "base/json.h"

namespace orvel {
namespace {

// Reads with decodeJsonWhole, so anything but white space after the value fails the test. EXPECT
// is used rather than ASSERT because ASSERT only works in functions returning void.
jsonValue parse(std::string_view text) {
  auto v = decodeJsonWhole(text);
  EXPECT_TRUE(v.ok()) << text << ": " << v.err().message();
  return std::move(v.value());
}

// Lengths around the inline limit of eight bytes, kept through moves.
TEST(jsonValue, textsOfEveryLength) {
  // Lengths 0 to 20 cross the inline limit in both directions. For n = 9 the text is "abcd", a
  // NUL, then "fghi" (index n/2 = 4 is overwritten). For n = 1 it is a single NUL byte.
  for (size_t n = 0; n <= 20; ++n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i));
    if (n > 0) s[n / 2] = '\0';  // embedded NUL bytes are text too
    jsonValue v = jsonValue::makeString(s);
    jsonValue moved = std::move(v);
    // A moved-from value reads as null, so the source is left in a usable state.
    EXPECT_TRUE(v.isNull());
    EXPECT_EQ(moved.text(), s) << n;
    // The target starts as a number, so the move assignment must replace storage of a different
    // kind; isString below checks that the kind moved too.
    jsonValue assigned = jsonValue::makeNumber("1");
    assigned = std::move(moved);
    EXPECT_EQ(assigned.text(), s) << n;
    EXPECT_TRUE(assigned.isString());
    EXPECT_TRUE(assigned.clone() == assigned);
  }
  EXPECT_EQ(jsonValue::makeNumber("123456789.5").text(), "123456789.5");
  // Kinds that hold no text give an empty text() rather than failing.
  EXPECT_EQ(jsonValue().text(), "");
  EXPECT_EQ(jsonValue::makeBool(true).text(), "");
}

TEST(jsonValue, accessorsTolerateOtherKinds) {
  // asBool is true only for a bool holding true; the string "true" and the number 1 both give
  // false.
  EXPECT_FALSE(jsonValue::makeString("true").asBool());
  EXPECT_FALSE(jsonValue::makeNumber("1").asBool());
  EXPECT_TRUE(jsonValue::makeBool(true).asBool());
  // get gives nullptr both for a kind that is not an object and for a missing key. A member whose
  // value is null gives a non-null pointer, so callers can tell absent from null.
  EXPECT_EQ(jsonValue::makeArray().get("a"), nullptr);
  EXPECT_EQ(jsonValue::makeString("a").get("a"), nullptr);
  EXPECT_EQ(jsonValue().get("a"), nullptr);
  jsonValue o = parse(R"({"a":null})");
  ASSERT_NE(o.get("a"), nullptr);
  EXPECT_TRUE(o.get("a")->isNull());
  EXPECT_EQ(o.get("b"), nullptr);
}

TEST(jsonObject, setFindEraseKeepOrder) {
  jsonValue v = jsonValue::makeObject();
  jsonObject& o = v.object();
  // Keys go in out of order; the encoding below lists them in byte order, not insertion order.
  for (const char* k : {"m", "c", "x", "a", "q"}) o.set(k, jsonValue::makeString(k));
  o.set("c", jsonValue::makeNumber("3"));  // replaces, does not add
  EXPECT_EQ(o.size(), 5u);
  EXPECT_EQ(o.find("c")->text(), "3");
  // erase reports true only when the key was present, so a second erase of the same key gives
  // false.
  EXPECT_TRUE(o.erase("m"));
  EXPECT_FALSE(o.erase("m"));
  EXPECT_FALSE(o.erase("zz"));
  EXPECT_EQ(o.find("m"), nullptr);
  EXPECT_EQ(encodeJson(v), R"({"a":"a","c":3,"q":"q","x":"x"})");
  // set() returns the stored value.
  o.set("n", jsonValue::makeArray()).array().push_back(jsonValue::makeBool(true));
  EXPECT_EQ(encodeJson(v), R"({"a":"a","c":3,"n":[true],"q":"q","x":"x"})");
}

TEST(jsonObject, sortAndDedupeKeepsTheLaterValue) {
  // For n = 3 the keys are k0 and k1, so 4 raw members collapse to 2. For n = 17 the keys are k0
  // to k8, so 18 raw members collapse to 9.
  for (int n : {3, 16, 17, 60}) {
    jsonObject o;
    // Keys k0..k(n/2) each twice, out of order; the second time wins.
    for (int round = 0; round < 2; ++round) {
      for (int i = n / 2; i >= 0; --i) {
        // rawMembers skips set's ordering and replacement, so the object holds unsorted duplicates
        // until sortAndDedupe runs.
        o.rawMembers().emplace_back();
        o.rawMembers().back().key = "k" + std::to_string(i);
        o.rawMembers().back().value = jsonValue::makeNumber(std::to_string(round));
      }
    }
    o.sortAndDedupe();
    ASSERT_EQ(o.size(), static_cast<size_t>(n / 2 + 1)) << n;
    for (auto it = o.begin(); it != o.end(); ++it) {
      EXPECT_EQ(it->value.text(), "1") << n << " " << it->key;
      if (it != o.begin()) {
        // Strict less-than proves both that the keys are sorted and that no duplicate is left.
        EXPECT_LT((it - 1)->key, it->key);
      }
    }
  }
}

TEST(jsonValue, cloneIsDeepAndIndependent) {
  jsonValue v = parse(R"({"a":[1,"long string value",{"b":[true,null,{}]}],"c":"x","d":12345678901234567890})");
  jsonValue c = v.clone();
  EXPECT_TRUE(c == v);
  EXPECT_EQ(encodeJson(c), encodeJson(v));
  // The path goes to "a", its third element, then "b", then the null at index 1. The original's
  // unchanged encoding shows the clone shares no storage with it.
  c.get("a")->array()[2].get("b")->array()[1] = jsonValue::makeString("changed");
  EXPECT_FALSE(c == v);
  EXPECT_EQ(encodeJson(v), R"({"a":[1,"long string value",{"b":[true,null,{}]}],"c":"x","d":12345678901234567890})");
}

TEST(jsonValue, equality) {
  const char* const distinct[] = {
      "null", "true", "false", "0", "-0", "1", "1.0", "1e0", "\"1\"", "\"\"", "[]", "{}", "[null]", "[[]]",
      "[1,2]", "[2,1]", "{\"a\":1}", "{\"b\":1}", "{\"a\":\"1\"}", "{\"a\":1,\"b\":2}", "{\"a\":[1,{\"b\":2}]}",
      "{\"a\":[1,{\"b\":3}]}", "{\"a\":[1,{\"c\":2}]}", "\"long enough to be on the heap\"",
      "\"long enough to be on the heap!\"",
  };
  for (const char* x : distinct) {
    for (const char* y : distinct) {
      // Every entry is a distinct value, so a pair may compare equal only when it is the same
      // entry. The two heap-length strings differ only by a final byte.
      EXPECT_EQ(parse(x) == parse(y), std::string_view(x) == y) << x << " vs " << y;
    }
  }
  // Member order in the text does not matter; numbers compare by text.
  EXPECT_TRUE(parse(R"({"a":1,"b":[2]})") == parse(R"({"b":[2],"a":1})"));
  EXPECT_FALSE(parse("100") == parse("1e2"));
}

// Moving a part of a value over the value itself must not free the part first.
TEST(jsonValue, assignFromOwnChild) {
  jsonValue v = parse(R"([{"inner":["a string longer than eight",[1]]},2])");
  v = std::move(v.array()[0]);
  EXPECT_EQ(encodeJson(v), R"({"inner":["a string longer than eight",[1]]})");
  // Each step moves one level down into the value being assigned: object, then its "inner" array,
  // then a string longer than the inline limit, whose separately held bytes must survive the step.
  v = std::move(*v.get("inner"));
  EXPECT_EQ(encodeJson(v), R"(["a string longer than eight",[1]])");
  v = std::move(v.array()[0]);
  EXPECT_EQ(v.text(), "a string longer than eight");
}

}  // namespace
}  // namespace orvel
