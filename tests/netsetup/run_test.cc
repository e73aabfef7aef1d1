// One invocation of the tool: how its outcome becomes a text and an error.
// Stand-in tools are small shell scripts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "net_fixture.h"

namespace orvel::nettest {
namespace {

// One script and what the runner must make of it: the text after trimming, and the whole error
// message, which is "networksetup " plus the first argument, ": " and that same text. nullopt
// means the run must count as a success.
struct outcomeCase {
  const char* name;
  const char* script;
  std::string text;
  std::optional<std::string> error;  // nullopt: success
};

// The table traces the outcome rule. A nonzero status or a signal fails the run. A status-0 run
// also fails when any line, after its leading blanks, begins with the exact "** Error" marker. A
// marker later in a line, a cut-short marker or a lower-case one does not count. On failure, empty
// or all-blank output is replaced by "exit status N" or the signal's text.
TEST(run, turnsOutputAndStatusIntoTextAndError) {
  const outcomeCase cases[] = {
      {"trimmed success", "printf '\\n  hello world \\t\\n\\n'", "hello world", std::nullopt},
      {"nothing printed", "exit 0", "", std::nullopt},
      {"failure with output", "printf 'bad thing\\n' >&2; exit 3", "bad thing", "networksetup -verb: bad thing"},
      {"failure without output", "exit 7", "exit status 7", "networksetup -verb: exit status 7"},
      {"failure with only white space", "printf ' \\n\\t'; exit 2", "exit status 2",
       "networksetup -verb: exit status 2"},
      {"error text with status 0", "printf '** Error: The parameters were not valid.\\n'",
       "** Error: The parameters were not valid.", "networksetup -verb: ** Error: The parameters were not valid."},
      {"error text after two spaces", "printf '  ** Error x\\n'", "** Error x", "networksetup -verb: ** Error x"},
      {"bare marker", "printf '** Error'", "** Error", "networksetup -verb: ** Error"},
      {"error on the second line with status 0",
       "printf 'Wi-Fi is not a recognized network service.\\n** Error: The parameters were not valid.\\n'",
       "Wi-Fi is not a recognized network service.\n** Error: The parameters were not valid.",
       "networksetup -verb: Wi-Fi is not a recognized network service.\n** Error: The parameters were not valid."},
      {"error after a blank line, indented", "printf '\\nen0 is odd.\\n\\n \\t** Error: x\\n'",
       "en0 is odd.\n\n \t** Error: x", "networksetup -verb: en0 is odd.\n\n \t** Error: x"},
      {"marker inside a later line", "printf 'Server: a\\nPort: ** Error'", "Server: a\nPort: ** Error",
       std::nullopt},
      {"marker cut short", "printf '** Erro'", "** Erro", std::nullopt},
      {"marker in lower case", "printf '** error: x'", "** error: x", std::nullopt},
      {"marker not at the start", "printf 'x ** Error'", "x ** Error", std::nullopt},
      {"killed by a signal", "kill -9 $$", "signal: killed", "networksetup -verb: signal: killed"},
      {"terminated by a signal", "kill -15 $$", "signal: terminated", "networksetup -verb: signal: terminated"},
      {"merged in write order", "echo a; echo b >&2; echo c", "a\nb\nc", std::nullopt},
      {"unicode white space", "printf '\\302\\240\\342\\200\\203value\\343\\200\\200\\342\\200\\250\\n'", "value",
       std::nullopt},
      {"not UTF-8", "printf '\\377abc\\376'; exit 1", "\xFF" "abc\xFE", "networksetup -verb: \xFF" "abc\xFE"},
      {"standard input is empty", "if read line; then echo \"got:$line\"; else echo eof; fi", "eof",
       std::nullopt},
  };
  // One folder holds every script, and the counter gives each one its own file name, so no case
  // can run an earlier case's script.
  tempFolder folder;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tool = writeScript(folder, "tool" + std::to_string(n++), c.script);
    processToolRunner runner(tool);
    // "-verb" is the first argument and the only one the messages name; "service" and "arg" never
    // appear in them.
    toolOutput r = runner.run({"-verb", "service", "arg"});
    // Only the ends are trimmed. For example, "\n  hello world \t\n\n" becomes "hello world", and
    // "en0 is odd.\n\n \t** Error: x" keeps its inner blank line and indent.
    EXPECT_EQ(r.text, c.text);
    if (c.error) {
      // The message is the fixed prefix plus the same text that r.text holds, so a failing run
      // reports its output only once.
      EXPECT_EQ(r.err.message(), *c.error);
    } else {
      // Streaming the message shows what failed when a case meant to succeed does not.
      EXPECT_TRUE(r.err.ok()) << r.err.message();
    }
  }
}

// Each argument reaches the tool as one untouched word. Quotes, $( ), a backquote, a backslash,
// non-ASCII bytes and an empty string come back bracketed exactly as sent, so no shell
// reinterprets them on the way.
TEST(run, passesEachArgumentAsItIsAndShowsOnlyTheVerb) {
  tempFolder folder;
  // Prints each argument on a line of its own between brackets, then fails.
  const std::string tool =
      writeScript(folder, "echoargs", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; exit 1");
  processToolRunner runner(tool);
  toolOutput r = runner.run({"-setwebproxy", "My \"Wi-Fi\" / 'n' $(x) ` \\ \xC3\xA9\xE2\x80\x94", "", "*.local"});
  EXPECT_EQ(r.text,
            "[-setwebproxy]\n[My \"Wi-Fi\" / 'n' $(x) ` \\ \xC3\xA9\xE2\x80\x94]\n[]\n[*.local]");
  // The exit 1 makes this a failure, and the prefix names "-setwebproxy" only, not the
  // service-like argument after it.
  EXPECT_EQ(r.err.message(), "networksetup -setwebproxy: " + r.text);
}

TEST(run, collectsEnormousOutputWhole) {
  tempFolder folder;
  // More than any pipe buffer: a runner that waited before draining would
  // never return.
  const std::string tool =
      writeScript(folder, "big", "head -c 6000000 /dev/zero | tr '\\000' x; printf '\\n'; exit 1");
  processToolRunner runner(tool);
  toolOutput r = runner.run({"-getwebproxy", "Wi-Fi"});
  // The trailing newline is trimmed, so exactly the 6000000 x's remain.
  ASSERT_EQ(r.text.size(), 6000000u);
  EXPECT_EQ(r.text.find_first_not_of('x'), std::string::npos);
  // The failure message carries the whole output as well, not a shortened copy.
  EXPECT_EQ(r.err.message().size(), std::string("networksetup -getwebproxy: ").size() + 6000000u);
}

// Two ways a start can fail: a path with a slash that does not exist, and a bare name that is not
// found on PATH. In both, the start error's text becomes the output text.
TEST(run, startFailureIsTheTextAndTheMessage) {
  tempFolder folder;
  struct c {
    std::string tool;
    std::string text;
  } cases[] = {
      {folder.file("missing/networksetup"),
       "fork/exec " + folder.file("missing/networksetup") + ": no such file or directory"},
      {"orvel-no-such-tool-on-path", "exec: \"orvel-no-such-tool-on-path\": executable file not found in $PATH"},
  };
  for (const auto& t : cases) {
    // The sim is built around a tool that cannot start, so every invocation it makes fails the
    // same way.
    simNetwork sim(t.tool, folder.path());
    toolOutput r = sim.runner.run({"-listallnetworkservices"});
    EXPECT_EQ(r.text, t.text);
    EXPECT_EQ(r.err.message(), "networksetup -listallnetworkservices: " + t.text);
    // Every operation stops at the listing with that error.
    EXPECT_EQ(sim.net.setProxy(8080).err.message(), r.err.message());
    // DNS fails with the listing's message unchanged, with no prefix of its own added on top.
    EXPECT_EQ(sim.net.pointDNSIntoTunnel().err.message(), r.err.message());
  }
}

TEST(run, looksUpAToolWithoutASlashOnThePath) {
  // A name with no slash is looked up on PATH. echo prints its arguments joined by single spaces,
  // and the trailing newline is trimmed away.
  processToolRunner runner("echo");
  toolOutput r = runner.run({"-x", "y z"});
  EXPECT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(r.text, "-x y z");
}

}  // namespace
}  // namespace orvel::nettest
