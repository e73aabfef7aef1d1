// orvelctl's pieces without a service: the command line, the requests it
// builds, the texts it prints for replies, and the log follower's matching.
#include <errno.h>
#include <gtest/gtest.h>

#include "orvelctl/command_line.h"
#include "orvelctl/connection.h"
#include "orvelctl/log_follow.h"
#include "orvelctl/reply_text.h"
#include "orvelctl/request.h"

namespace orvel::ctl {
namespace {

// Brackets each argument so that empty ones and spaces show in the trace, e.g.
// {"sysproxy","set",""} gives "[sysproxy][set][]".
std::string shown(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += "[" + a + "]";
  return s;
}

TEST(OrvelctlCommandLine, Forms) {
  struct caseRow {
    std::vector<std::string> args;
    std::string request;  // the line sent; "" when parsing ends the run
    // -1 means parsing lets the run go on; 0 is help and 2 is bad usage.
    int exitStatus = -1;
    std::string socket = defaultSocketPath;
    bool json = false;
  };
  const caseRow cases[] = {
      {{"hello"}, "{\"cmd\":\"hello\"}\n"},
      {{"status"}, "{\"cmd\":\"status\"}\n"},
      {{"log"}, "{\"cmd\":\"log\"}\n"},
      {{"stop"}, "{\"cmd\":\"stop\"}\n"},
      {{"sysproxy", "set", "8080"}, "{\"action\":\"set\",\"cmd\":\"sysproxy\",\"port\":8080}\n"},
      // Range checks are the service's: these are sent as they are, minus
      // leading zeros, which JSON does not allow.
      {{"sysproxy", "set", "08080"}, "{\"action\":\"set\",\"cmd\":\"sysproxy\",\"port\":8080}\n"},
      {{"sysproxy", "set", "0"}, "{\"action\":\"set\",\"cmd\":\"sysproxy\",\"port\":0}\n"},
      {{"sysproxy", "set", "-1"}, "{\"action\":\"set\",\"cmd\":\"sysproxy\",\"port\":-1}\n"},
      {{"sysproxy", "set", "99999999999999999999999"},
       "{\"action\":\"set\",\"cmd\":\"sysproxy\",\"port\":99999999999999999999999}\n"},
      {{"sysproxy", "clear"}, "{\"action\":\"clear\",\"cmd\":\"sysproxy\"}\n"},
      {{"sysproxy", "repair"}, "{\"action\":\"repair\",\"cmd\":\"sysproxy\"}\n"},
      // Options in every form the service's own parser takes.
      {{"-socket", "/s", "status"}, "{\"cmd\":\"status\"}\n", -1, "/s"},
      {{"-socket=/s", "status"}, "{\"cmd\":\"status\"}\n", -1, "/s"},
      {{"--socket", "/s", "status"}, "{\"cmd\":\"status\"}\n", -1, "/s"},
      {{"--socket=/s", "-json", "status"}, "{\"cmd\":\"status\"}\n", -1, "/s", true},
      {{"-json", "--", "status"}, "{\"cmd\":\"status\"}\n", -1, defaultSocketPath, true},
      {{"-json=false", "status"}, "{\"cmd\":\"status\"}\n"},
      {{"-json=T", "status"}, "{\"cmd\":\"status\"}\n", -1, defaultSocketPath, true},
      {{"-socket", "/a", "-socket", "/b", "hello"}, "{\"cmd\":\"hello\"}\n", -1, "/b"},
      // Help.
      {{"-h"}, "", 0},
      {{"--help", "bogus"}, "", 0},
      // Bad usage.
      {{}, "", 2},
      {{"-json"}, "", 2},
      {{"bogus"}, "", 2},
      {{"Hello"}, "", 2},
      {{"-bogus", "hello"}, "", 2},
      {{"-sock", "/s", "hello"}, "", 2},
      {{"-socket"}, "", 2},
      {{"-json=maybe", "hello"}, "", 2},
      {{"---socket", "/s", "hello"}, "", 2},
      {{"hello", "extra"}, "", 2},
      {{"status", "-json"}, "", 2},  // options come before the command
      {{"log", "-x"}, "", 2},
      {{"log", "-f", "-f"}, "", 2},
      {{"-json", "log", "-f"}, "", 2},
      {{"start"}, "", 2},
      {{"start", "a.json", "b.json"}, "", 2},
      {{"sysproxy"}, "", 2},
      {{"sysproxy", "set"}, "", 2},
      {{"sysproxy", "set", "80a"}, "", 2},
      {{"sysproxy", "set", "8080.0"}, "", 2},
      {{"sysproxy", "set", "8e3"}, "", 2},
      {{"sysproxy", "set", "+8080"}, "", 2},
      {{"sysproxy", "set", " 8080"}, "", 2},
      {{"sysproxy", "set", ""}, "", 2},
      {{"sysproxy", "set", "-"}, "", 2},
      {{"sysproxy", "set", "8080", "9090"}, "", 2},
      {{"sysproxy", "clear", "now"}, "", 2},
      {{"sysproxy", "SET", "8080"}, "", 2},
      {{"sysproxy", "off"}, "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.args));
    const parsedCommand p = parseCommandLine(c.args);
    // A parse that does not end the run is mapped to -1, so one comparison checks both the flag
    // and the status.
    EXPECT_EQ(p.exitNow ? p.exitStatus : -1, c.exitStatus);
    if (c.exitStatus == 2) {
      // rfind at position 0 equals 0 only when the message starts with the prefix.
      EXPECT_EQ(p.message.rfind("orvelctl: ", 0), 0u) << p.message;
      EXPECT_NE(p.message.find(usageText()), std::string::npos);
    }
    if (c.exitStatus == 0) {
      // Help prints the usage text alone, with no "orvelctl: " line before it.
      EXPECT_EQ(p.message, usageText());
    }
    // Only rows that go on to a request have a line, socket and json flag worth checking.
    if (c.exitStatus != -1) continue;
    EXPECT_EQ(requestLine(p.cmd), c.request);
    EXPECT_EQ(p.cmd.socket, c.socket);
    EXPECT_EQ(p.cmd.json, c.json);
  }
}

TEST(OrvelctlCommandLine, StartAndFollowArguments) {
  auto p = parseCommandLine({"start", "-"});
  ASSERT_FALSE(p.exitNow);
  EXPECT_EQ(p.cmd.what, verb::start);
  EXPECT_EQ(p.cmd.configPath, "-");
  // "--f" counts as the follow flag, just as "-f" does.
  p = parseCommandLine({"-socket", "/s", "log", "--f"});
  ASSERT_FALSE(p.exitNow);
  EXPECT_EQ(p.cmd.what, verb::log);
  EXPECT_TRUE(p.cmd.follow);
  // A file name that looks like an option is still the file.
  p = parseCommandLine({"start", "-json"});
  ASSERT_FALSE(p.exitNow);
  EXPECT_EQ(p.cmd.configPath, "-json");
  // The option-like word after start is taken as the path, so the json flag stays off.
  EXPECT_FALSE(p.cmd.json);
}

TEST(OrvelctlStartRequest, ConfigurationIsSentCompactlyWithNumbersAsWritten) {
  // Leading and trailing blank lines, spaces after colons, a number too big for any machine
  // integer, an exponent form and -0.0 are all in the input, to show how each is carried.
  const auto line = startRequestLine(
      "\n  {\"log\": {\"loglevel\": \"warning\"},\n   \"big\": 123456789012345678901234567890,\n"
      "   \"f\": 1.50e+3, \"neg\": -0.0, \"s\": \"a<b\\n\", \"n\": null, \"a\": [1, {\"k\": true}]}\n\n",
      "cfg.json");
  ASSERT_TRUE(line.ok()) << line.err().message();
  EXPECT_EQ(line.value(),
            "{\"cmd\":\"start\",\"config\":{\"a\":[1,{\"k\":true}],\"big\":123456789012345678901234567890,"
            "\"f\":1.50e+3,\"log\":{\"loglevel\":\"warning\"},\"n\":null,\"neg\":-0.0,\"s\":\"a\\u003cb\\n\"}}\n");
  // One line: nothing in it may end the request early.
  EXPECT_EQ(line.value().find('\n'), line.value().size() - 1);
}

TEST(OrvelctlStartRequest, RefusesWhatIsNotOneObject) {
  const struct {
    std::string bytes;
    std::string message;  // a part of the error text
  } cases[] = {
      {"", "cfg.json is not JSON: "},
      {"   \n", "cfg.json is not JSON: "},
      {"{\"a\":", "cfg.json is not JSON: "},
      {"{\"a\":1} {\"b\":2}", "cfg.json is not JSON: "},
      {"{\"a\":1} trailing", "cfg.json is not JSON: "},
      {"inbounds: []", "cfg.json is not JSON: "},
      {"[{\"a\":1}]", "cfg.json holds a JSON array, not an object"},
      {"null", "cfg.json holds a JSON null, not an object"},
      {"\"{}\"", "cfg.json holds a JSON string, not an object"},
      {"42", "cfg.json holds a JSON number, not an object"},
      {"true", "cfg.json holds a JSON boolean, not an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const auto line = startRequestLine(c.bytes, "cfg.json");
    ASSERT_FALSE(line.ok());
    // Only a part of the message is matched, so the parser's own detail after "is not JSON: " may
    // vary.
    EXPECT_NE(line.err().message().find(c.message), std::string::npos) << line.err().message();
  }
}

// Success text goes to out with status 0. Failures go to err with an "orvelctl: " prefix and
// status 1. With -json, the reply line is copied to out unchanged.
TEST(OrvelctlReplyText, HumanAndJsonForms) {
  const struct {
    verb what;
    bool json;
    std::string reply;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {verb::hello, false, R"({"ok":true,"running":false,"version":"2.0.4"})", 0, "orvel-service 2.0.4, core stopped\n", ""},
      {verb::hello, false, R"({"ok":true,"running":true,"version":"2.0.4"})", 0, "orvel-service 2.0.4, core running\n", ""},
      {verb::status, false, R"({"ok":true,"running":true})", 0, "running\n", ""},
      {verb::status, false, R"({"ok":true,"running":false})", 0, "stopped\n", ""},
      {verb::log, false, R"({"log":"","ok":true})", 0, "", ""},
      {verb::log, false, R"({"log":"10:00:00 a\n10:00:01 \u003cb\u003e","ok":true})", 0,
       "10:00:00 a\n10:00:01 <b>\n", ""},
      {verb::stop, false, R"({"ok":true})", 0, "ok\n", ""},
      {verb::start, false, R"({"ok":true})", 0, "ok\n", ""},
      {verb::sysproxySet, false, R"({"ok":true})", 0, "ok\n", ""},
      {verb::sysproxyClear, false, R"({"ok":true})", 0, "ok\n", ""},
      {verb::sysproxySet, false, R"({"error":"bad port","ok":false})", 1, "",
       "orvelctl: bad port\nhint: the port must be a whole number from 1025 to 65535\n"},
      {verb::sysproxyClear, false, R"({"error":"one\ntwo","ok":false})", 1, "", "orvelctl: one\ntwo\n"},
      {verb::start, false, R"({"error":"config rejected: bad log level","ok":false})", 1, "",
       "orvelctl: config rejected: bad log level\n"},
      {verb::start, false, R"({"error":"xray exited","log":"10:00:00 boom","ok":false})", 1, "",
       "orvelctl: xray exited\ncore log:\n10:00:00 boom\n"},
      {verb::start, false, R"({"error":"xray exited","log":"","ok":false})", 1, "", "orvelctl: xray exited\n"},
      // The log's newest lines that the error quotes are shown once, in the log.
      {verb::start, false, R"({"error":"core exited with code 23\n10:00:00 a\n10:00:01 b","log":"10:00:00 a\n10:00:01 b","ok":false})",
       1, "", "orvelctl: core exited with code 23\ncore log:\n10:00:00 a\n10:00:01 b\n"},
      // -json: the line as it came, whatever it says.
      {verb::hello, true, R"({"ok":true,"running":false,"version":"2.0.4"})", 0,
       "{\"ok\":true,\"running\":false,\"version\":\"2.0.4\"}\n", ""},
      {verb::start, true, R"({"error":"x","log":"y","ok":false})", 1, "{\"error\":\"x\",\"log\":\"y\",\"ok\":false}\n", ""},
      // Replies that make no sense are failures, never success.
      {verb::stop, false, "garbage", 1, "", "orvelctl: unreadable reply from the service: garbage\n"},
      {verb::stop, false, R"({"running":true})", 1, "", "orvelctl: unreadable reply from the service: {\"running\":true}\n"},
      {verb::stop, true, R"({"ok":"true"})", 1, "", "orvelctl: unreadable reply from the service: {\"ok\":\"true\"}\n"},
      {verb::stop, false, R"([true])", 1, "", "orvelctl: unreadable reply from the service: [true]\n"},
  };
  // Each row builds a bare command with just the verb and the json flag, so the socket and other
  // fields keep their defaults.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    command cmd;
    cmd.what = c.what;
    cmd.json = c.json;
    const outcome o = renderReply(cmd, c.reply);
    EXPECT_EQ(o.exitStatus, c.status);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
  }
}

// Hints use the configuration that was sent, passed as the third argument of renderReply, to point
// at the cause of a terse refusal.
TEST(OrvelctlReplyText, HintsFollowTerseErrors) {
  const std::string twoInbounds =
      R"({"inbounds":[{"tag":"ok","protocol":"socks","listen":"127.0.0.1","port":1080},)"
      R"({"tag":"wide","protocol":"http","listen":"0.0.0.0","port":8080}]})";
  const struct {
    verb what;
    bool json;
    std::string reply;
    std::string config;
    // An empty hint means the error output must contain no "hint: " line.
    std::string hint;  // "" for none
  } cases[] = {
      {verb::start, false, R"({"error":"config rejected: api must listen on 127.0.0.1","ok":false})",
       R"({"api":{"tag":"api"}})",
       R"(the api section needs "listen": "127.0.0.1:PORT" with PORT from 1025 to 65535, as in )"
       R"("api": {"tag": "api", "listen": "127.0.0.1:10085", "services": ["StatsService"]})"},
      // Still running after 15 s: the API port never opened.
      {verb::start, false, R"({"error":"core exited\n10:00:00 started","log":"10:00:00 started","ok":false})",
       R"({"api":{"listen":"127.0.0.1:10085"}})",
       "the core kept running but never opened its API port 127.0.0.1:10085 within 15 s: check the api section, "
       "and that no other program holds that port"},
      {verb::start, false, R"({"error":"core exited with code 1\n10:00:00 x","log":"10:00:00 x","ok":false})",
       R"({"api":{"listen":"127.0.0.1:10085"}})", ""},
      // The inbound the reason is about, found by the policy itself; with
      // -json the reply line stays as it is and the hint goes to stderr.
      {verb::start, false, R"({"error":"config rejected: inbound must listen on 127.0.0.1","ok":false})", twoInbounds,
       "the refused inbound is inbounds[1] (tag \"wide\")"},
      {verb::start, true, R"({"error":"config rejected: inbound must listen on 127.0.0.1","ok":false})", twoInbounds,
       "the refused inbound is inbounds[1] (tag \"wide\")"},
      {verb::start, false, R"({"error":"config rejected: inbound protocol vmess is not allowed","ok":false})",
       R"({"inbounds":[{"protocol":"socks","listen":"127.0.0.1"},{"protocol":"mixed","listen":"127.0.0.1"},)"
       R"({"protocol":"vmess"}]})",
       "the refused inbound is inbounds[2]"},
      // No single inbound shows the reason: no guess.
      {verb::start, false, R"({"error":"config rejected: only one tun inbound","ok":false})",
       R"({"inbounds":[{"protocol":"tun","settings":{"name":"utun7"}},{"protocol":"tun","settings":{"name":"utun8"}}]})",
       ""},
      {verb::start, false, R"({"error":"config rejected: unexpected section torrent","ok":false})",
       R"({"torrent":{}})", ""},
      {verb::stop, false, R"({"error":"bad port","ok":false})", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    command cmd;
    cmd.what = c.what;
    cmd.json = c.json;
    const outcome o = renderReply(cmd, c.reply, c.config);
    EXPECT_EQ(o.exitStatus, 1);
    // The wanted hint is a whole line, "hint: " plus the text plus a newline.
    const std::string hint = c.hint.empty() ? "" : "hint: " + c.hint + "\n";
    const size_t at = o.err.find("hint: ");
    // Cuts the first "hint: " line out of err, through its newline. For "orvelctl: x\nhint: y\n"
    // that is "hint: y\n", and "" when there is none.
    EXPECT_EQ(at == std::string::npos ? "" : o.err.substr(at, o.err.find('\n', at) + 1 - at), hint) << o.err;
  }
}

TEST(OrvelctlReachFailure, SaysWhatToDo) {
  EXPECT_EQ(reachFailure("/s", ENOENT, std::nullopt),
            "cannot reach the service at /s: no socket there (is the service running?)");
  EXPECT_EQ(reachFailure("/s", ECONNREFUSED, std::nullopt),
            "cannot reach the service at /s: not accepting connections (is the service running?)");
  // The third argument is the socket owner's uid, when known; it is named only in the permission
  // case.
  EXPECT_EQ(reachFailure("/s", EACCES, 0u), "cannot reach the service at /s: permission denied (the socket belongs to uid 0)");
  EXPECT_EQ(reachFailure("/s", EACCES, std::nullopt), "cannot reach the service at /s: permission denied");
  // Anything else in words, never as a number.
  const std::string other = reachFailure("/s", ENOTSOCK, std::nullopt);
  EXPECT_EQ(other.rfind("cannot reach the service at /s: ", 0), 0u);
  // The numeric value of ENOTSOCK must not appear in the text.
  EXPECT_EQ(other.find(std::to_string(ENOTSOCK)), std::string::npos) << other;
}

TEST(OrvelctlLogFollow, SplitsTheJoinedLog) {
  // An empty log gives no lines, not one empty line.
  EXPECT_EQ(splitLogLines(""), std::vector<std::string>{});
  EXPECT_EQ(splitLogLines("a"), std::vector<std::string>{"a"});
  EXPECT_EQ(splitLogLines("a\nb"), (std::vector<std::string>{"a", "b"}));
  // An entry that is the time prefix alone, and an empty line inside a
  // multi-line entry, are lines too.
  EXPECT_EQ(splitLogLines("10:00:00 \n\nb"), (std::vector<std::string>{"10:00:00 ", "", "b"}));
}

// seenPrefixLength gives the longest suffix of the previous poll's lines that is also a prefix of
// the current poll's lines. That many lines of current were already printed, and the rest are new.
TEST(OrvelctlLogFollow, FindsTheLinesAlreadyShown) {
  using lines = std::vector<std::string>;
  const struct {
    const char* what;
    lines previous;
    lines current;
    size_t seen;
  } cases[] = {
      {"first poll of an empty log", {}, {}, 0},
      {"lines arrive in an empty log", {}, {"1 a", "2 b"}, 0},
      {"nothing new", {"1 a", "2 b"}, {"1 a", "2 b"}, 2},
      {"lines appended", {"1 a", "2 b"}, {"1 a", "2 b", "3 c", "4 d"}, 2},
      {"ring dropped its oldest while growing", {"1 a", "2 b", "3 c"}, {"2 b", "3 c", "4 d"}, 2},
      {"ring dropped more than it kept", {"1 a", "2 b", "3 c"}, {"3 c", "4 d", "5 e", "6 f"}, 1},
      {"a whole ring went by", {"1 a", "2 b"}, {"3 c", "4 d"}, 0},
      {"log emptied by a new core", {"1 a", "2 b"}, {}, 0},
      {"new core wrote its own lines", {"1 a", "2 b"}, {"5 x", "6 y"}, 0},
      // The new core's first line repeats the old core's last: the overlap
      // is the one line, the rest is new.
      {"new core starts like the old ended", {"1 a", "2 b"}, {"2 b", "3 c"}, 1},
      // The longest overlap wins over a shorter one.
      {"repeated lines", {"x", "y", "x", "y"}, {"x", "y", "x", "y", "z"}, 4},
      {"repeated lines shifted", {"x", "x", "x"}, {"x", "x", "x", "y"}, 3},
      {"partial overlap inside repeats", {"a", "b", "a"}, {"a", "b", "a", "c"}, 3},
      {"overlap that must fall back", {"a", "a", "b", "a", "a"}, {"a", "a", "a", "c"}, 2},
      {"current shorter than previous", {"1", "2", "3", "4"}, {"3", "4"}, 2},
      {"current a middle piece of previous", {"1", "2", "3", "4"}, {"2", "3"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(seenPrefixLength(c.previous, c.current), c.seen);
  }
}

TEST(OrvelctlLogFollow, MatchesABruteForceSearch) {
  // Every pair of short sequences over two line texts: the longest suffix of
  // `previous` that is a prefix of `current`, computed the slow way.
  auto expand = [](unsigned bits, unsigned n) {
    std::vector<std::string> v;
    // Bit i of bits picks "b" when set and "a" otherwise, so each bit pattern of length n is one
    // sequence.
    for (unsigned i = 0; i < n; ++i) v.push_back((bits >> i) & 1u ? "b" : "a");
    return v;
  };
  // Lengths 0 to 6 give 127 sequences on each side, so 16129 pairs are checked.
  for (unsigned pn = 0; pn <= 6; ++pn) {
    for (unsigned cn = 0; cn <= 6; ++cn) {
      for (unsigned pb = 0; pb < (1u << pn); ++pb) {
        for (unsigned cb = 0; cb < (1u << cn); ++cb) {
          const auto p = expand(pb, pn);
          const auto c = expand(cb, cn);
          size_t want = 0;
          // Lengths are tried from the longest down, so the first match is the longest overlap; no
          // match leaves 0.
          for (size_t k = std::min(p.size(), c.size()); k > 0; --k) {
            if (std::equal(p.end() - static_cast<long>(k), p.end(), c.begin())) {
              want = k;
              break;
            }
          }
          // ASSERT stops at the first mismatch instead of flooding the output.
          ASSERT_EQ(seenPrefixLength(p, c), want) << "pn=" << pn << " pb=" << pb << " cn=" << cn << " cb=" << cb;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvel::ctl
