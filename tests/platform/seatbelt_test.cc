// The core's Seatbelt profile cannot be applied here; what can go wrong
// before it reaches a Mac is checked here: the parameters (their names, the
// paths taken exactly or refused) and the profile's text (what was compiled
// in, that it reads as one, that its parameters and literal paths fit).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/seatbelt.h"

namespace orvel {
namespace {

using namespace std::string_literals;

std::string valueOf(const std::vector<seatbeltParameter>& params, const std::string& key) {
  for (const auto& p : params) {
    if (p.key == key) return p.value;
  }
  return "<missing>";
}

// Paths the profile gets verbatim: the text of a path is never part of the
// profile's, so quotes, parentheses and comment marks are plain characters.
TEST(coreProfileParameters, carriesCanonicalPathsVerbatim) {
  const coreSandboxPaths cases[] = {
      {"/Library/Application Support/Orvel", "/Library/Application Support/Orvel/xray"},
      {"/private/var/folders/x1/T/data", "/private/var/folders/x1/T/data/xray"},
      {"/private/tmp/d", "/usr/local/bin/xray"},
      {"/variable/etcetera", "/tmpfs/x"},  // names that only begin like the links
      {"/d\")(allow default)(\"", "/d;#|x|#/xray"},
      {"/caf\xc3\xa9/..x/.y", "/x/y..."},
  };
  for (const coreSandboxPaths& c : cases) {
    SCOPED_TRACE(c.dataFolder);
    auto params = coreProfileParameters(c);
    ASSERT_TRUE(params) << params.err().message();
    EXPECT_EQ(params->size(), 2u);
    EXPECT_EQ(valueOf(*params, "DATA_DIR"), c.dataFolder);
    EXPECT_EQ(valueOf(*params, "CORE_PROGRAM"), c.coreProgram);
  }
}

struct refusedCase {
  coreSandboxPaths paths;
  std::string message;
};

TEST(coreProfileParameters, refusesWhatARuleWouldNotMatchOrWouldWiden) {
  const std::string xray = "/d/xray";
  const refusedCase cases[] = {
      {{"", xray}, "data folder is empty"},
      {{"data", xray}, "data folder data is not an absolute path"},
      {{"./data", xray}, "data folder ./data is not an absolute path"},
      {{"/a/../b", xray}, "data folder /a/../b is not canonical (an empty, \".\" or \"..\" component)"},
      {{"/a/./b", xray}, "data folder /a/./b is not canonical (an empty, \".\" or \"..\" component)"},
      {{"/a//b", xray}, "data folder /a//b is not canonical (an empty, \".\" or \"..\" component)"},
      {{"/a/b/", xray}, "data folder /a/b/ is not canonical (an empty, \".\" or \"..\" component)"},
      {{"/a/..", xray}, "data folder /a/.. is not canonical (an empty, \".\" or \"..\" component)"},
      {{"/var/db/orvel", xray}, "data folder /var/db/orvel is not canonical (/var is a link into /private)"},
      {{"/tmp", xray}, "data folder /tmp is not canonical (/tmp is a link into /private)"},
      {{"/d", "/etc/xray"}, "core program /etc/xray is not canonical (/etc is a link into /private)"},
      {{"/", xray}, "data folder / is the root folder"},
      {{"/d", "xray"}, "core program xray is not an absolute path"},
      {{"/d", ""}, "core program is empty"},
      // A NUL would end the C string early and leave the rule on "/d".
      {{"/d\0/sub"s, xray}, "data folder holds a control character"},
      {{"/d", "/d/xr\nay"}, "core program holds a control character"},
      {{"/d\x7f", xray}, "data folder holds a control character"},
  };
  for (const refusedCase& c : cases) {
    SCOPED_TRACE(c.message);
    auto params = coreProfileParameters(c.paths);
    ASSERT_FALSE(params);
    EXPECT_EQ(params.err().message(), c.message);
    // The launcher's one call turns the same refusal into a refused start.
    EXPECT_EQ(applySeatbelt(c.paths).message(), "core confinement unavailable: " + c.message);
  }
}

std::string profileFile() {
  std::ifstream in(ORVEL_CORE_PROFILE_FILE);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The profile's string literals, outside comments; `balanced` is false when
// a string is left open or a parenthesis unmatched (on a Mac, every start
// would then be refused).
struct profileReading {
  std::vector<std::string> strings;
  std::set<std::string> parameters;  // X of each (param "X")
  bool balanced = true;
};

profileReading readProfile(std::string_view text) {
  profileReading r;
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ';') {
      i = text.find('\n', i);
      if (i == std::string_view::npos) break;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth < 0) r.balanced = false;
    } else if (c == '"') {
      const size_t end = text.find('"', i + 1);
      if (end == std::string_view::npos) {
        r.balanced = false;
        break;
      }
      std::string s(text.substr(i + 1, end - i - 1));
      if (text.substr(0, i).ends_with("(param ")) {
        r.parameters.insert(s);
      } else {
        r.strings.push_back(s);
      }
      i = end;
    }
  }
  if (depth != 0) r.balanced = false;
  return r;
}

TEST(coreProfile, compiledInAsTheTreeHoldsIt) {
  const std::string file = profileFile();
  ASSERT_FALSE(file.empty()) << ORVEL_CORE_PROFILE_FILE;
  EXPECT_EQ(coreProfileText(), file);
}

TEST(coreProfile, readsAsOneAndNamesExactlyTheParametersGiven) {
  const profileReading r = readProfile(coreProfileText());
  EXPECT_TRUE(r.balanced);
  auto params = coreProfileParameters({"/d", "/d/xray"});
  ASSERT_TRUE(params);
  std::set<std::string> given;
  for (const auto& p : *params) given.insert(p.key);
  // A name the profile asks for and nobody sets fails every start on a Mac;
  // one set and never asked for is a rule that went missing.
  EXPECT_EQ(r.parameters, given);
}

// A rule on a path through a link never matches: a deny on one fails open.
TEST(coreProfile, namesOnlyCanonicalPaths) {
  const profileReading r = readProfile(coreProfileText());
  ASSERT_FALSE(r.strings.empty());
  for (const std::string& s : r.strings) {
    if (s.empty() || s.front() != '/') continue;  // not a path
    SCOPED_TRACE(s);
    // The parameter check is the canonical-path rule; a core program may be "/".
    auto checked = coreProfileParameters({"/d", s});
    EXPECT_TRUE(checked) << checked.err().message();
  }
}

}  // namespace
}  // namespace orvel
