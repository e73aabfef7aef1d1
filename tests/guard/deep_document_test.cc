// Documents as deep as the decoder accepts, handled start to finish on a
// thread with the 512 KiB stack of a connection thread.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "base/json.h"
#include "guard/policy.h"
#include "support/connection_stack.h"

namespace orvel {
namespace {

void runOnConnectionStack(const std::function<void()>& fn) { ASSERT_TRUE(testing::runOnConnectionStack(fn)); }

std::string repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct outcome {
  bool decoded = false;
  std::string reason;
  std::string core;
};

// Decode, check and encode on the small stack, as a connection thread would.
outcome checkOnConnectionStack(const std::string& text) {
  outcome out;
  runOnConnectionStack([&] {
    result<jsonValue> doc = decodeJsonObject(text);
    out.decoded = doc.ok();
    if (!doc.ok()) return;
    result<vettedConfig> vetted = checkConfig(std::move(doc.value()));
    out.reason = vetted.err().message();
    if (vetted) out.core = encodeJson(vetted->document());
  });
  return out;
}

constexpr int depth = maxJsonDepth;  // levels, the document itself included

TEST(deepDocument, objectsToTheLimitWithForbiddenKeyAtTheBottom) {
  // document, "routing", then depth-3 objects under "a", then {"file":1}.
  std::string text = R"({"routing":)" + repeat(R"({"a":)", depth - 2) + R"({"file":1})" +
                     std::string(static_cast<size_t>(depth - 1), '}');
  outcome out = checkOnConnectionStack(text);
  ASSERT_TRUE(out.decoded);
  EXPECT_EQ(out.reason, "file is not allowed");
}

TEST(deepDocument, arraysToTheLimitWithBadGeoAtTheBottom) {
  std::string text = R"({"routing":{"rules":)" + std::string(static_cast<size_t>(depth - 2), '[') +
                     R"("ext:../geosite.dat")" + std::string(static_cast<size_t>(depth - 2), ']') + "}}";
  outcome out = checkOnConnectionStack(text);
  ASSERT_TRUE(out.decoded);
  EXPECT_EQ(out.reason, "external geo files must be plain names");
}

// Alternating arrays and objects: the bottom string sits under "address"
// only through the keys handed down all the way.
TEST(deepDocument, alternatingToTheLimitWithPathAtTheBottom) {
  const int pairs = (depth - 2) / 2;  // each [{"x": adds two levels
  std::string text = R"({"dns":{"servers":)" + repeat(R"([{"x":)", pairs - 1) +
                     R"([{"address":"/var/run/dns.sock"}])" + repeat("}]", pairs - 1) + "}}";
  outcome out = checkOnConnectionStack(text);
  ASSERT_TRUE(out.decoded);
  EXPECT_EQ(out.reason, "address must be a network address");
}

TEST(deepDocument, acceptedAtTheLimitReachesTheCoreUnchanged) {
  std::string text = R"({"log":{"loglevel":"info"},"routing":)" + repeat(R"({"a":[)", (depth - 2) / 2) +
                     R"(["ext:plain.dat",1.50])" + repeat("]}", (depth - 2) / 2) + "}";
  outcome out = checkOnConnectionStack(text);
  ASSERT_TRUE(out.decoded);
  EXPECT_EQ(out.reason, "");
  EXPECT_EQ(out.core, text);
}

}  // namespace
}  // namespace orvel
