// Deep nesting on a small stack: a connection thread has 512 KiB, and a value
// nested 10,000 levels deep must be read, written, copied, compared and freed
// there. Anything that recursed once per level would overflow it.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "base/json.h"
#include "support/connection_stack.h"

namespace orvel {
namespace {

// The deep documents go through a thread with a connection's stack.
void onSmallStack(const std::function<void()>& body) { ASSERT_TRUE(testing::runOnConnectionStack(body)); }

std::string nestedArrays(int depth) { return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']'); }

std::string nestedObjects(int depth) {
  std::string s;
  for (int i = 0; i < depth - 1; ++i) s += "{\"k\":";
  s += "{}";
  s.append(static_cast<size_t>(depth - 1), '}');
  return s;
}

// Both kinds alternating, with a scalar at the bottom.
std::string nestedMixed(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += i % 2 == 0 ? "[" : "{\"k\":";
  s += "\"bottom of the document\"";
  for (int i = depth - 1; i >= 0; --i) s += i % 2 == 0 ? "]" : "}";
  return s;
}

// Decode, encode, clone, compare and destroy, all at the limit.
void exerciseAtLimit(const std::string& text) {
  auto v = decodeJsonWhole(text);
  ASSERT_TRUE(v.ok()) << v.err().message();
  EXPECT_EQ(encodeJson(*v), text);
  jsonValue copy = v->clone();
  EXPECT_TRUE(copy == *v);
  // A difference at the very bottom is found.
  jsonValue* bottom = &copy;
  while (bottom->isArray() || bottom->isObject()) {
    if (bottom->isArray()) {
      if (bottom->array().empty()) break;
      bottom = &bottom->array()[0];
    } else {
      if (bottom->object().empty()) break;
      bottom = &bottom->object().begin()->value;
    }
  }
  *bottom = jsonValue::makeNumber("1");
  EXPECT_FALSE(copy == *v);
  // Both trees are destroyed on leaving this function, on the small stack.
}

TEST(jsonDepth, tenThousandLevelsOnASmallStack) {
  onSmallStack([] {
    exerciseAtLimit(nestedArrays(maxJsonDepth));
    exerciseAtLimit(nestedObjects(maxJsonDepth));
    exerciseAtLimit(nestedMixed(maxJsonDepth));
    // Many deep branches side by side.
    std::string wide = "[";
    for (int i = 0; i < 20; ++i) wide += (i ? "," : "") + nestedMixed(maxJsonDepth - 1);
    exerciseAtLimit(wide + "]");
  });
}

TEST(jsonDepth, oneLevelMoreFails) {
  onSmallStack([] {
    for (const std::string& text :
         {nestedArrays(maxJsonDepth + 1), nestedObjects(maxJsonDepth + 1), nestedMixed(maxJsonDepth + 1),
          std::string(static_cast<size_t>(maxJsonDepth) + 1, '['),
          "[" + nestedObjects(maxJsonDepth) + "]", "{\"a\":1,\"b\":" + nestedArrays(maxJsonDepth) + "}"}) {
      auto v = decodeJson(text);
      ASSERT_FALSE(v.ok());
      EXPECT_NE(v.err().message().find("nesting too deep"), std::string::npos) << v.err().message();
      EXPECT_FALSE(decodeJsonObject(text).ok());
    }
    // Deep but within the limit, even where the depth is reached more than once.
    EXPECT_TRUE(decodeJson("[" + nestedArrays(maxJsonDepth - 1) + "," + nestedArrays(maxJsonDepth - 1) + "]").ok());
  });
}

// Values built in code are not bound by the reader's limit; the other
// operations must still not recurse, so they are run far deeper than 10,000.
TEST(jsonDepth, builtValuesFarDeeper) {
  onSmallStack([] {
    constexpr int depth = 200000;
    jsonValue root = jsonValue::makeArray();
    jsonValue* tip = &root;
    for (int i = 0; i < depth; ++i) {
      if (i % 2 == 0) {
        tip->array().push_back(jsonValue::makeObject());
        tip = &tip->array().back();
      } else {
        tip = &tip->object().set("key", jsonValue::makeArray());
      }
    }
    tip->array().push_back(jsonValue::makeString("a string on the heap"));
    std::string expected = "[";
    for (int i = 0; i < depth / 2; ++i) expected += "{\"key\":[";
    expected += "\"a string on the heap\"";
    for (int i = 0; i < depth / 2; ++i) expected += "]}";
    expected += "]";
    const std::string text = encodeJson(root);
    EXPECT_EQ(text, expected);
    jsonValue copy = root.clone();
    EXPECT_TRUE(copy == root);
    EXPECT_FALSE(decodeJson(text).ok());  // the reader keeps to its limit
    jsonValue moved = std::move(copy);
    moved = jsonValue::makeNull();  // frees the whole copy
    // A detached subtree is freed on its own, the rest with `root`.
    jsonValue part = std::move(root.array()[0]);
  });
}

}  // namespace
}  // namespace orvel
