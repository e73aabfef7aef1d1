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

struct roleCase {
  std::string_view key;
  bool file;
  bool address;
};

// The roles of member names, plain ASCII keys and keys with letters that fold
// onto ASCII ones alike.
TEST(roleOf, namesInAnyCaseAndFoldedLettersOnly) {
  const roleCase cases[] = {
      {"certificateFile", true, false},
      {"CERTIFICATEFILE", true, false},
      {"keyFile", true, false},
      {"\xE2\x84\xAA" "eyFile", true, false},  // KELVIN SIGN: longer in bytes than the name
      {"masterKeyLog", true, false},
      {"acce\xC5\xBF\xC5\xBF", true, false},   // LONG S twice
      {"Error", true, false},
      {"file", true, false},
      {"configFile", true, false},
      {"sessionTicketKey", true, false},
      {"\xC5\xBF" "essionTicketKey", true, false},
      {"address", false, true},
      {"Addre\xC5\xBFs", false, true},
      {"LISTEN", false, true},
      {"dest", false, true},
      {"tArGeT", false, true},
      // Same length and first letter as a name, or the name with more.
      {"fill", false, false},
      {"dust", false, false},
      {"files", false, false},
      {"addresses", false, false},
      {"f\xC4\xB1le", false, false},  // dotless i
      {"\x06ile", false, false},        // shares the letter's low bits only
      {"f@le", false, false},
      {"tag", false, false},
      {"", false, false},
  };
  for (const roleCase& c : cases) {
    const keyRole r = roleOf(c.key);
    EXPECT_EQ(r.file, c.file) << testing::PrintToString(std::string(c.key));
    EXPECT_EQ(r.address, c.address) << testing::PrintToString(std::string(c.key));
  }
}

}  // namespace
}  // namespace orvel::guard
