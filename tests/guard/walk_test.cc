// walk() on its own: the key a value is walked under, and the order in which
// reasons are found.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/json.h"
#include "guard/policy.h"

namespace orvel {
namespace {

struct walkCase {
  std::string_view json;
  std::string_view key;
  std::string_view reason;
};

TEST(walk, keyUnderWhichTheValueSits) {
  const walkCase cases[] = {
      // The caller's key decides whether the top object's own keys are tested.
      {R"({"file":1})", "", ""},
      {R"({"file":1})", "streamSettings", "file is not allowed"},
      {R"([{"file":1}])", "", ""},
      {R"([{"file":1}])", "rules", "file is not allowed"},
      // Scalars are checked against the key they are given.
      {R"("/run/x")", "", ""},
      {R"("/run/x")", "address", "address must be a network address"},
      {R"(["1.1.1.1",["@x"]])", "target", "target must be a network address"},
      {R"("ext:../x")", "", "external geo files must be plain names"},
      {R"(8080)", "dest", ""},
      {R"(null)", "file", ""},
      // Keys are matched as the core reads them, whatever their case.
      {R"({"File":1})", "k", "File is not allowed"},
      {R"({"certificatefile":1})", "k", "certificatefile is not allowed"},
      {R"({"Address":"/x"})", "k", "Address must be a network address"},
      {R"({"files":1,"fil":2,"adress":"/x","Addresses":"/x"})", "k", ""},
  };
  for (const walkCase& c : cases) {
    result<jsonValue> v = decodeJson(c.json);
    ASSERT_TRUE(v.ok()) << c.json;
    EXPECT_EQ(walk(v.value(), c.key), c.reason) << c.json << " under \"" << c.key << '"';
  }
}

// Array elements are visited in order, each one's whole value before the
// next: a reason three levels down in the first element beats one a level
// down in the second. Breadth-first or last-first visiting would report the
// forbidden key instead.
TEST(walk, depthFirstInArrayOrder) {
  const walkCase cases[] = {
      {R"([[["ext:../x"]],{"file":1}])", "k", "external geo files must be plain names"},
      {R"([{"file":1},[["ext:../x"]]])", "k", "file is not allowed"},
      {R"([[[{"x":"ext:a/b"}]],[{"target":"/x"}]])", "k", "external geo files must be plain names"},
      {R"([[],[[]],[{"address":"@x"}],"ext:../x"])", "k", "address must be a network address"},
  };
  for (const walkCase& c : cases) {
    result<jsonValue> v = decodeJson(c.json);
    ASSERT_TRUE(v.ok()) << c.json;
    EXPECT_EQ(walk(v.value(), c.key), c.reason) << c.json;
  }
}

// After a nested container is finished, its parent's remaining members are
// still walked under their own keys (not the nested one's).
TEST(walk, resumesParentAfterNestedContainer) {
  result<jsonValue> v = decodeJson(R"({"a":{"b":[{"c":[]}]},"listen":["/x"]})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(walk(v.value(), "k"), "listen must be a network address");

  // The array key "" passes to its elements, but not to the later sibling.
  v = decodeJson(R"({"":[[{}]],"z":{"file":1}})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(walk(v.value(), "k"), "file is not allowed");
}

}  // namespace
}  // namespace orvel
