#include <gtest/gtest.h>

#include <string_view>

#include "guard/vocabulary.h"

namespace orvel::guard {
namespace {

struct foldCase {
  std::string_view key;
  std::string_view name;
  bool same;
};

// How the core's JSON decoder matches a member name to a setting.
TEST(coreReadsAs, caseFoldingLikeTheCore) {
  const foldCase cases[] = {
      {"file", "file", true},
      {"FILE", "file", true},
      {"fIlE", "file", true},
      {"\xE2\x84\xAA" "eyFile", "keyfile", true},  // KELVIN SIGN
      {"\xC5\xBF" "essionTicketKey", "sessionticketkey", true},  // LONG S
      {"acce\xC5\xBF\xC5\xBF", "access", true},
      {"", "", true},
      {"files", "file", false},
      {"fil", "file", false},
      {"f ile", "file", false},
      {"f\xC4\xB1le", "file", false},  // dotless i does not fold onto i
      {"\xE2\x84\xAA", "s", false},    // the Kelvin sign stands for k only
      {"\xC5\xBF", "k", false},
      {"\xE2\x84", "k", false},        // a cut sequence is not the sign
      {"ss", "s", false},
  };
  for (const foldCase& c : cases) {
    EXPECT_EQ(coreReadsAs(c.key, c.name), c.same)
        << testing::PrintToString(std::string(c.key)) << " as " << c.name;
  }
}

}  // namespace
}  // namespace orvel::guard
