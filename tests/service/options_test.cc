/*
 * Table-driven checks of the command-line parser: each row gives the arguments and either the exit
 * status the parser must ask for (0 for help, 2 for a bad command line) or, with -1, the values a
 * run would use. Each row runs under a trace of its own arguments, so a failed expectation names
 * the command line that caused it. Separate tests pin the exact usage text and check that the
 * error line comes before it.
 */
#include "service/options.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

// A command line as the failure trace shows it: "[-socket][x]".
std::string shown(const std::vector<std::string>& args) {
  // Brackets keep empty arguments visible: {"-owner", ""} shows as "[-owner][]", and an empty list
  // shows as "".
  std::string text;
  for (const auto& a : args) text += "[" + a + "]";
  return text;
}

// The member initialisers are the values expected when an option is absent, and aggregate
// initialisation fills trailing members from them. A row lists fields only up to the last one that
// differs, so the "-dir" rows must restate socket and owner to reach dir.
struct optionCase {
  std::vector<std::string> args;
  // The sentinel -1 means parsing must not ask to exit; 0 and 2 are exit statuses.
  int exitStatus;  // -1: runs
  std::string socket = "/var/run/orvel-core.sock";
  // The default -1 is also the value the usage text prints for -owner.
  int64_t owner = -1;
  std::string dir = "/Library/Application Support/Orvel";
  std::string tool = "/usr/sbin/networksetup";
};

TEST(Options, Forms) {
  const optionCase cases[] = {
      {{}, -1},
      {{"-socket", "/tmp/s"}, -1, "/tmp/s"},
      {{"-socket=/tmp/s"}, -1, "/tmp/s"},
      {{"--socket", "/tmp/s"}, -1, "/tmp/s"},
      {{"--socket=/tmp/s"}, -1, "/tmp/s"},
      {{"-socket="}, -1, ""},
      {{"-owner", "501"}, -1, "/var/run/orvel-core.sock", 501},
      {{"-owner=0"}, -1, "/var/run/orvel-core.sock", 0},
      {{"-owner", "-1"}, -1},
      {{"-owner", "+7"}, -1, "/var/run/orvel-core.sock", 7},
      {{"-dir", "/d", "-networksetup", "/n"}, -1, "/var/run/orvel-core.sock", -1, "/d", "/n"},
      // Later occurrences win; parsing stops at a non-option or after "--".
      {{"-dir", "/a", "-dir", "/b"}, -1, "/var/run/orvel-core.sock", -1, "/b"},
      {{"-dir", "/a", "stray", "-dir", "/b"}, -1, "/var/run/orvel-core.sock", -1, "/a"},
      {{"-dir", "/a", "--", "-bogus"}, -1, "/var/run/orvel-core.sock", -1, "/a"},
      {{"-", "-bogus"}, -1},
      // Help.
      {{"-h"}, 0},
      {{"-help"}, 0},
      {{"--help"}, 0},
      {{"-dir", "/a", "-h", "-bogus"}, 0},
      // Bad command lines.
      {{"-bogus"}, 2},
      {{"-sock", "/tmp/s"}, 2},  // no abbreviations
      {{"-Socket", "/tmp/s"}, 2},
      {{"-owner", "abc"}, 2},
      {{"-owner", "5.0"}, 2},
      {{"-owner", ""}, 2},
      {{"-owner", "4294967295"}, 2},  // would mean "leave the owner" to chown
      {{"-owner", "99999999999999999999"}, 2},
      {{"-socket"}, 2},
      {{"---socket", "x"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.args));
    const parsedOptions p = parseOptions(c.args, "orvel-service");
    // Folding exitNow into one value means a row that should run fails whenever exitNow is set,
    // whatever exitStatus holds.
    EXPECT_EQ(p.exitNow ? p.exitStatus : -1, c.exitStatus);
    if (c.exitStatus == -1) {
      EXPECT_EQ(p.values.socket, c.socket);
      EXPECT_EQ(p.values.owner, c.owner);
      EXPECT_EQ(p.values.dir, c.dir);
      EXPECT_EQ(p.values.networksetup, c.tool);
    } else {
      // Help and error exits both carry the usage text, so only its heading is checked here.
      EXPECT_NE(p.message.find("Usage of orvel-service:"), std::string::npos);
    }
  }
}

TEST(Options, CoreConfinementForms) {
  struct confinementCase {
    std::vector<std::string> args;
    int exitStatus;  // -1: runs
    std::string user = "nobody";
    bool unconfined = false;
  };
  // Defaults are "nobody" and confinement on, matching the usage text below.
  const confinementCase cases[] = {
      {{}, -1},
      {{"-core-user", "_orvelcore"}, -1, "_orvelcore"},
      {{"-unconfined-core"}, -1, "nobody", true},
      {{"-unconfined-core=true"}, -1, "nobody", true},
      {{"-unconfined-core=0"}, -1, "nobody", false},
      // A switch takes no separate value: "false" is the first non-option.
      {{"-unconfined-core", "false", "-core-user", "x"}, -1, "nobody", true},
      {{"-unconfined-core=maybe"}, 2},
      {{"-core-user"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.args));
    const parsedOptions p = parseOptions(c.args, "orvel-service");
    EXPECT_EQ(p.exitNow ? p.exitStatus : -1, c.exitStatus);
    if (c.exitStatus == -1) {
      EXPECT_EQ(p.values.coreUser, c.user);
      EXPECT_EQ(p.values.unconfinedCore, c.unconfined);
    }
  }
}

TEST(Options, UsageListsEveryOptionWithTypeHelpAndDefault) {
  // Options come in name order, each as "  -name type" with help and default on the next line; the
  // boolean switch shows neither type nor default.
  EXPECT_EQ(usageText("orvel-service"),
            "Usage of orvel-service:\n"
            "  -core-user string\n    \tuser a core without a tun inbound runs as (default \"nobody\")\n"
            "  -dir string\n    \tfolder with xray, its geo files and the backups (default \"/Library/Application "
            "Support/Orvel\")\n"
            "  -networksetup string\n    \tnetworksetup binary (default \"/usr/sbin/networksetup\")\n"
            "  -owner int\n    \tuid of the user allowed to open the socket (default -1)\n"
            "  -socket string\n    \tUnix socket the app talks to (default \"/var/run/orvel-core.sock\")\n"
            "  -unconfined-core\n    \trun the core without confinement, with the service's privileges\n");
}

TEST(Options, ErrorLineComesBeforeUsage) {
  const parsedOptions p = parseOptions({"-owner", "x"}, "orvel-service");
  // rfind with position 0 can only match at the start, so comparing the result to 0 tests that the
  // message begins with the error line followed directly by the usage heading.
  EXPECT_EQ(p.message.rfind("invalid value \"x\" for flag -owner: parse error\nUsage of", 0), 0u) << p.message;
  const parsedOptions q = parseOptions({"-nope"}, "orvel-service");
  EXPECT_EQ(q.message.rfind("flag provided but not defined: -nope\n", 0), 0u) << q.message;
}

}  // namespace
}  // namespace orvel
