// The readers and the outcome rule on the tool's output as it was really
// recorded (networksetup_transcripts.txt): each reading is a clean run and
// parses as intended, each error fails whatever its status.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "net_fixture.h"
#include "netsetup/parsers.h"
#include "netsetup/tool_runner.h"

namespace orvel::nettest {
namespace {

using names = std::vector<std::string>;

// Block name to its output.
std::map<std::string, std::string> loadTranscripts() {
  // A "=== name" line starts a block. The next line must begin with "from: " and is dropped; every
  // later line is appended with a "\n". Lines before the first header belong to no block.
  std::map<std::string, std::string> blocks;
  std::istringstream in(readFile(ORVEL_TRANSCRIPTS));
  std::string line;
  std::string* current = nullptr;
  bool sourceNext = false;
  while (std::getline(in, line)) {
    if (line.starts_with("=== ")) {
      // Pointing into the std::map is sound because inserting later blocks never moves an existing
      // one. A repeated name keeps appending to the same block.
      current = &blocks[line.substr(4)];
      sourceNext = true;
    } else if (sourceNext) {
      EXPECT_TRUE(line.starts_with("from: ")) << "each block says where it comes from: " << line;
      sourceNext = false;
    } else if (current) {
      *current += line + "\n";
    }
  }
  return blocks;
}

class transcripts : public ::testing::Test {
 protected:
  // The output of block `name`, judged as a run of `verb` that exited with
  // `status`.
  toolOutput judged(const std::string& name, std::string_view verb, int status = 0) {
    const auto found = blocks_.find(name);
    if (found == blocks_.end()) {
      ADD_FAILURE() << "no block " << name;
      return {};
    }
    return judgeOutput(verb, found->second, status ? "exit status " + std::to_string(status) : std::string());
  }
  // The block comes back exactly as stored, without trimming, so raw bytes such as trailing blanks
  // can be checked.
  const std::string& raw(const std::string& name) { return blocks_[name]; }
  std::set<std::string> blockNames() const {
    std::set<std::string> out;
    for (const auto& [name, text] : blocks_) out.insert(name);
    return out;
  }

 private:
  std::map<std::string, std::string> blocks_ = loadTranscripts();
};

// Each name must equal a block name exactly; everyBlockIsInATable checks the match in both
// directions.
const struct {
  const char* name;
  names want;
} listings[] = {
    {"listing, a USB adapter and a VPN",
     {"USB 10/100/1000 LAN", "Wi-Fi", "iPhone USB", "Bluetooth PAN", "Thunderbolt Bridge", "SGB VPN"}},
    {"listing, a name with parentheses",
     {"Thunderbolt Ethernet", "Wi-Fi", "Thunderbolt Bridge", "VPN (PPTP)", "Witopia KC IPsec", "Bluetooth DUN",
      "Bluetooth PAN"}},
    {"listing, a localised name", {"USB 10/100/1000 LAN", "Wi-Fi", localisedBridge}},
    {"listing, a disabled service", {"Wi-Fi", "USB 10/100/1000 LAN", "Thunderbolt Bridge", "iPhone USB"}},
};

const struct {
  const char* name;
  proxyState want;
  // password is what asksForPassword must report for the block. In the last case the server field
  // reads "(null)", and the parser keeps it as written.
  bool password;
} proxies[] = {
    {"proxy on", {true, "127.0.0.1", 7890}, false},
    {"proxy never set", {false, "", 0}, false},
    {"proxy off, with a password", {false, "(null)", 0}, true},
};

const struct {
  const char* name;
  const char* verb;
  names want;
} lists[] = {
    {"bypass none", "-getproxybypassdomains", {}},
    {"bypass some", "-getproxybypassdomains", {"*.local", "169.254/16"}},
    {"dns none", "-getdnsservers", {}},
    {"dns some", "-getdnsservers", {"8.8.8.8", "8.8.4.4"}},
};

const std::string invalid = "** Error: The parameters were not valid.";
const struct {
  const char* name;
  const char* verb;
  // The message is also the expected text: the block trimmed at its ends, with inner blank lines
  // kept, as in the unknown-service case.
  std::string message;  // after "networksetup <verb>: "
} errors[] = {
    {"error, a listing line passed back", "-setdnsservers", "*Wi-Fi is not a recognized network service.\n" + invalid},
    {"error, an unknown service", "-getdnsservers", "en0 is not a recognized network service.\n\n" + invalid},
    {"error, not an address", "-setdnsservers",
     "tls://dns.a8n.tools:853 is not a valid IP address. No changes were saved...\n" + invalid},
    {"error, a vanished service", "-getwebproxy", "** Error: Unable to find item in network database."},
    {"error, admin privileges", "-setwebproxy", "** Error: Command requires admin privileges."},
    {"error, commit", "-setproxybypassdomains", "** Error: Unable to commit changes to network database."},
    {"error, bad parameters", "-setwebproxy", invalid},
};

TEST_F(transcripts, everyBlockIsInATable) {
  std::set<std::string> tabled;
  for (const auto& t : listings) tabled.insert(t.name);
  for (const auto& t : proxies) tabled.insert(t.name);
  for (const auto& t : lists) tabled.insert(t.name);
  for (const auto& t : errors) tabled.insert(t.name);
  // Comparing the two sets catches both a block that no table covers and a table name that has no
  // block.
  EXPECT_EQ(blockNames(), tabled);
}

TEST_F(transcripts, readingsAreCleanRunsAndParseAsIntended) {
  // An editor that strips blanks at line ends would quietly weaken the cases.
  EXPECT_TRUE(raw("dns none").ends_with(". \n"));
  EXPECT_NE(raw("proxy never set").find("Server: \n"), std::string::npos);

  for (const auto& t : listings) {
    SCOPED_TRACE(t.name);
    const toolOutput r = judged(t.name, "-listallnetworkservices");
    EXPECT_TRUE(r.err.ok()) << r.err.message();
    EXPECT_EQ(parseServiceListing(r.text), t.want);
  }

  for (const auto& t : proxies) {
    SCOPED_TRACE(t.name);
    const toolOutput r = judged(t.name, "-getwebproxy");
    EXPECT_TRUE(r.err.ok()) << r.err.message();
    EXPECT_EQ(parseProxy(r.text), t.want);
    EXPECT_EQ(asksForPassword(r.text), t.password);
  }

  for (const auto& t : lists) {
    SCOPED_TRACE(t.name);
    const toolOutput r = judged(t.name, t.verb);
    EXPECT_TRUE(r.err.ok()) << r.err.message();
    EXPECT_EQ(parseList(r.text), t.want);
  }
}

TEST_F(transcripts, errorsFailWithTheirWholeTextWhateverTheStatus) {
  // The statuses reported for these texts, and 0, which some releases give.
  for (const auto& t : errors) {
    // Whatever the status, the message holds the whole block text and never "exit status N",
    // because the text itself marks the run as failed.
    for (int status : {0, 4, 8, 14}) {
      SCOPED_TRACE(std::string(t.name) + ", status " + std::to_string(status));
      const toolOutput r = judged(t.name, t.verb, status);
      EXPECT_EQ(r.err.message(), "networksetup " + std::string(t.verb) + ": " + t.message);
      EXPECT_EQ(r.text, t.message);
    }
  }
}

}  // namespace
}  // namespace orvel::nettest
