// The decoder's memory budget: shapes that cost many times their bytes are
// refused within the budget, real configurations and small requests never.
#include <gtest/gtest.h>

#include <string>

#include "base/json_budget.h"
#include "request.h"

namespace orvel {
namespace {

// {"cmd":"hello","x":[<item>,<item>,...]} of about `bytes` bytes.
std::string repeated(const std::string& item, size_t bytes) {
  std::string s = "{\"cmd\":\"hello\",\"x\":[" + item;
  while (s.size() < bytes) s += "," + item;
  return s + "]}";
}

// As the service budgets its requests.
constexpr size_t kMultiple = 4;
constexpr size_t kFloor = 4 * 1024 * 1024;

result<jsonValue> decodeBudgeted(const std::string& s) {
  return decodeJsonObject(s, jsonBudget::forInput(s.size(), kMultiple, kFloor));
}

TEST(jsonBudget, denseShapesAreRefusedMidway) {
  // Each of these makes a value (and more) out of a few bytes.
  for (const char* item : {"{}", "[]", "0", "\"\"", "{\"k\":0}", "[[[[]]]]"}) {
    const std::string s = repeated(item, 4 << 20);
    auto v = decodeBudgeted(s);
    ASSERT_FALSE(v.ok()) << item;
    EXPECT_NE(v.err().message().find("over the memory budget"), std::string::npos) << v.err().message();
    // Without a budget the same text is valid JSON.
    EXPECT_TRUE(decodeJsonObject(s).ok()) << item;
  }
}

TEST(jsonBudget, generatedConfigurationsFitWithRoomToSpare) {
  for (const size_t mib : {size_t{1}, size_t{15}}) {
    const std::string s = bench::largeRequest(mib << 20);
    EXPECT_TRUE(decodeBudgeted(s).ok()) << mib << " MiB";
    // Room to spare: it also fits three quarters of the budget.
    EXPECT_TRUE(decodeJsonObject(s, jsonBudget{s.size() * kMultiple * 3 / 4}).ok()) << mib << " MiB";
  }
}

TEST(jsonBudget, theFloorKeepsShortRequestsWhole) {
  // Short requests whose trees are dense, the deepest nesting allowed among
  // them: many times their size, under the floor.
  std::string deepObjects = "{\"cmd\":\"status\",\"x\":";
  for (int i = 0; i < maxJsonDepth - 1; ++i) deepObjects += "{\"a\":";
  deepObjects += "1" + std::string(maxJsonDepth, '}');
  const std::string deepArrays =
      "{\"x\":" + std::string(maxJsonDepth - 1, '[') + std::string(maxJsonDepth - 1, ']') + "}";
  for (const std::string& s : {repeated("{}", 64 * 1024), deepObjects, deepArrays}) {
    EXPECT_FALSE(decodeJsonObject(s, jsonBudget{s.size() * kMultiple}).ok()) << s.substr(0, 40);
    EXPECT_TRUE(decodeBudgeted(s).ok()) << s.substr(0, 40);
  }
  EXPECT_EQ(jsonBudget::forInput(10, kMultiple, kFloor).limitBytes, kFloor);
  EXPECT_EQ(jsonBudget::forInput(size_t{5} << 20, kMultiple, kFloor).limitBytes, size_t{20} << 20);
}

}  // namespace
}  // namespace orvel
