// The simulator's own switches, which the other tests rely on: overlap
// detection, scripted failures, and killing its caller; and its answers,
// which copy the real tool's texts and statuses.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "net_fixture.h"
#include "platform/file_lock.h"
#include "platform/io.h"

namespace orvel::nettest {
namespace {

// No members of its own: simTest only names the shared fixture for these tests.
class simTest : public simFixture {};

TEST_F(simTest, reportsAnInvocationThatStartsWhileAnotherRuns) {
  // Stand in for a running invocation by holding its lock.
  auto lock = openFile((statePath() + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_TRUE(lock.ok());
  ASSERT_TRUE(lockExclusive(lock->get()).ok());
  toolOutput r;
  // The run goes on its own thread because it blocks until the lock is released.
  std::thread second([&] { r = simTool->run({"-getdnsservers", "Wi-Fi"}); });
  while (invocations().empty()) std::this_thread::yield();
  EXPECT_EQ(invocations().front(), (call{"overlap"}));
  lock->reset();  // releases the lock: the waiting invocation goes on
  second.join();
  // Once the lock is released, the waiting invocation finishes with the default DNS answer, and
  // exactly one overlap has been counted.
  EXPECT_EQ(r.text, "192.168.1.1\n8.8.8.8");
  EXPECT_EQ(simState().ctl->overlaps, 1);
}

TEST_F(simTest, failsTheFirstMatchesOnlyAndDrawsFromTheSeed) {
  netsim::control c;
  netsim::failureRule r;
  r.verb = "-getwebproxy";
  r.service = "Wi-Fi";
  // Only the first two matching calls fail. Trace: Wi-Fi fails as match 1, Ethernet does not match
  // and is not counted, Wi-Fi fails as match 2, and the next Wi-Fi call succeeds.
  r.first = 2;
  c.failures.push_back(r);
  setControl(c);
  EXPECT_FALSE(simTool->run({"-getwebproxy", "Wi-Fi"}).err.ok());
  EXPECT_TRUE(simTool->run({"-getwebproxy", "Ethernet"}).err.ok());
  EXPECT_FALSE(simTool->run({"-getwebproxy", "Wi-Fi"}).err.ok());
  EXPECT_TRUE(simTool->run({"-getwebproxy", "Wi-Fi"}).err.ok());

  // A rule with neither verb nor service matches every call and fails it with probability 0.5. The
  // draws follow the seed, so the same seed gives the same 24-mark pattern.
  auto pattern = [&](uint64_t seed) {
    netsim::control p;
    p.seed = seed;
    netsim::failureRule any;
    any.probability = 0.5;
    p.failures.push_back(any);
    setControl(p);
    std::string out;
    for (int i = 0; i < 24; ++i) out += simTool->run({"-listallnetworkservices"}).err ? 'x' : '.';
    return out;
  };
  const std::string first = pattern(7);
  EXPECT_EQ(pattern(7), first);
  // Both marks must appear, so the pattern is neither all failures nor all successes.
  EXPECT_NE(first.find('x'), std::string::npos);
  EXPECT_NE(first.find('.'), std::string::npos);
}

TEST_F(simTest, killsItsCallerBeforeOrAfterActing) {
  // The caller is a shell between us and the simulator.
  const std::string wrapper = writeScript(folder_, "wrapper", "'" + simPath() + "' \"$@\"\necho survived");
  processToolRunner viaShell(wrapper);
  for (const char* when : {"before", "after"}) {
    SCOPED_TRACE(when);
    // The services are reset on each pass, so "before" starts from the home DNS settings.
    setServices(homeServices());
    netsim::control c;
    // killAt = 2 leaves the first invocation alone and kills the caller on the second one.
    c.killAt = 2;
    c.killWhen = when;
    setControl(c);
    EXPECT_EQ(viaShell.run({"-setdnsservers", "Ethernet", "9.9.9.9"}).text, "survived");
    const toolOutput r = viaShell.run({"-setdnsservers", "Wi-Fi", "9.9.9.9"});
    EXPECT_EQ(r.err.message(), "networksetup -setdnsservers: signal: killed");
    const auto now = simServices();
    EXPECT_EQ(now[0].dns, (std::vector<std::string>{"9.9.9.9"}));
    // With "after", the change is saved before the kill; with "before", the second service keeps
    // its home DNS.
    EXPECT_EQ(now[1].dns, std::string(when) == "after" ? std::vector<std::string>{"9.9.9.9"} : homeServices()[1].dns);
    // The count is 2 on both passes, so setting the control starts the count again.
    EXPECT_EQ(simState().ctl->invocations, 2);
  }
}

TEST_F(simTest, startsFromTheDefaultAndRejectsUnknownServices) {
  // Without a state file, the simulator answers from its built-in default services.
  std::filesystem::remove(statePath());
  EXPECT_EQ(simTool->run({"-listallnetworkservices"}).text,
            "An asterisk (*) denotes that a network service is disabled.\nEthernet\nWi-Fi\n*Thunderbolt Bridge");
  EXPECT_FALSE(fileExists(statePath())) << "written on the first change only";
  EXPECT_EQ(simTool->run({"-getwebproxy", "Wi-Fi"}).text,
            "Enabled: Yes\nServer: 10.0.0.5\nPort: 3128\nAuthenticated Proxy Enabled: 0");
  EXPECT_EQ(simTool->run({"-getproxybypassdomains", "Ethernet"}).text,
            "There aren't any bypass domains set on Ethernet.");
  // For an unknown service, a proxy verb fails with the "Unable to find item" error.
  EXPECT_EQ(simTool->run({"-getwebproxy", "Nope"}).err.message(),
            "networksetup -getwebproxy: ** Error: Unable to find item in network database.");
  // Separate domain arguments are stored as a list of that many items.
  ASSERT_TRUE(simTool->run({"-setproxybypassdomains", "Ethernet", "a", "b"}).err.ok());
  EXPECT_TRUE(fileExists(statePath()));
  EXPECT_EQ(simServices()[0].bypass, (std::vector<std::string>{"a", "b"}));
}

// The simulator behind a shell that appends its exit status to the output,
// which is kept as printed (blanks at line ends included).
class simAnswers : public simFixture {
 protected:
  // Only the text is returned. The status is inside it, printed by the wrapper, and the runner's
  // own error is not checked.
  std::string answer(const call& args) {
    const toolOutput r = viaShell.run(args);
    return r.text;
  }

 private:
  // wrapper_ is declared before viaShell, so it is initialised first and viaShell gets a path that
  // is already written.
  const std::string wrapper_ =
      writeScript(folder_, "status", "'" + simPath() + "' \"$@\"; printf '[status %d]' $?");
  processToolRunner viaShell{wrapper_};
};

// Texts are compared byte for byte, trailing blanks included. For an unknown service, the DNS
// verbs fail with status 4 and the proxy verbs with status 8. A name with a leading asterisk,
// copied from the listing, counts as unknown too.
TEST_F(simAnswers, answerWithTheRealToolsTextsAndStatuses) {
  setServices(realServices());
  const std::string usb = "USB 10/100/1000 LAN";
  struct c {
    call args;
    std::string out;  // with the status the wrapper appends
  } cases[] = {
      {{"-listallnetworkservices"},
       "An asterisk (*) denotes that a network service is disabled.\nUSB 10/100/1000 LAN\nWi-Fi\n*Bluetooth PAN\n"
       "VPN (PPTP)\n" + std::string(localisedBridge) + "\n[status 0]"},
      {{"-getwebproxy", usb}, "Enabled: No\nServer: \nPort: 0\nAuthenticated Proxy Enabled: 0\n[status 0]"},
      {{"-getwebproxy", "Wi-Fi"},
       "Enabled: Yes\nServer: 127.0.0.1\nPort: 7890\nAuthenticated Proxy Enabled: 1\n[status 0]"},
      {{"-getproxybypassdomains", usb}, "There aren't any bypass domains set on " + usb + ".\n[status 0]"},
      {{"-getdnsservers", usb}, "There aren't any DNS Servers set on " + usb + ". \n[status 0]"},
      {{"-getdnsservers", "Wi-Fi"}, "8.8.8.8\n8.8.4.4\n[status 0]"},
      // an unknown service: the DNS verbs explain on a line of their own
      {{"-getdnsservers", "en0"},
       "en0 is not a recognized network service.\n** Error: The parameters were not valid.\n[status 4]"},
      {{"-setdnsservers", "*Bluetooth PAN", "Empty"},
       "*Bluetooth PAN is not a recognized network service.\n** Error: The parameters were not valid.\n[status 4]"},
      // the proxy verbs do not find it
      {{"-getwebproxy", "Gone"}, "** Error: Unable to find item in network database.\n[status 8]"},
      {{"-setproxybypassdomains", "Gone", "Empty"}, "** Error: Unable to find item in network database.\n[status 8]"},
      {{"-setdnsservers", "Wi-Fi", "tls://dns.a8n.tools:853", "9.9.9.9"},
       "tls://dns.a8n.tools:853 is not a valid IP address. No changes were saved...\n"
       "** Error: The parameters were not valid.\n[status 4]"},
      {{"-setwebproxy", "", "127.0.0.1", "8000"}, "** Error: The parameters were not valid.\n[status 4]"},
      {{"-setwebproxy", usb, "127.0.0.1", "80x"}, "** Error: The parameters were not valid.\n[status 4]"},
      {{"-listallnetworkservices", "x"}, "** Error: The parameters were not valid.\n[status 4]"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(::testing::PrintToString(t.args));
    EXPECT_EQ(answer(t.args), t.out);
  }
  EXPECT_EQ(simServices(), realServices()) << "no failed invocation changed anything";

  netsim::control releaseWithStatus0;
  // missingStatus = 0 keeps the "Unable to find item" text but makes the exit status 0.
  releaseWithStatus0.missingStatus = 0;
  setControl(releaseWithStatus0);
  EXPECT_EQ(answer({"-getsecurewebproxy", "Gone"}), "** Error: Unable to find item in network database.\n[status 0]");
}

// Both "Empty" and "empty" clear a list; a successful set prints nothing, so the answer is only
// the status. "EMPTY" is taken as an address and rejected.
TEST_F(simAnswers, clearsAListWithEitherSpellingOfEmpty) {
  setServices(realServices());
  for (const char* word : {"Empty", "empty"}) {
    SCOPED_TRACE(word);
    // Resetting on each pass gives the second spelling something to clear.
    setServices(realServices());
    EXPECT_EQ(answer({"-setdnsservers", "Wi-Fi", word}), "[status 0]");
    EXPECT_EQ(answer({"-setproxybypassdomains", "Wi-Fi", word}), "[status 0]");
    EXPECT_TRUE(simServices()[1].dns.empty());
    EXPECT_TRUE(simServices()[1].bypass.empty());
  }
  EXPECT_EQ(answer({"-setdnsservers", "Wi-Fi", "EMPTY"}),
            "EMPTY is not a valid IP address. No changes were saved...\n"
            "** Error: The parameters were not valid.\n[status 4]");
}

// Each mode is forced on "-setdnsservers", with its status overridden where one is given. The
// second service's DNS stays as it was in every mode, including the status-0 ones.
TEST_F(simAnswers, failureModesCopyTheToolsErrors) {
  struct c {
    const char* mode;
    std::optional<int> status;
    std::string out;
  } cases[] = {
      {"invalid", std::nullopt, "** Error: The parameters were not valid.\n[status 4]"},
      {"notRecognized", std::nullopt,
       "Wi-Fi is not a recognized network service.\n** Error: The parameters were not valid.\n[status 4]"},
      {"notRecognized", 0,
       "Wi-Fi is not a recognized network service.\n** Error: The parameters were not valid.\n[status 0]"},
      {"notAnAddress", std::nullopt,
       "9.9.9.9 is not a valid IP address. No changes were saved...\n"
       "** Error: The parameters were not valid.\n[status 4]"},
      {"missing", std::nullopt, "** Error: Unable to find item in network database.\n[status 8]"},
      {"admin", std::nullopt, "** Error: Command requires admin privileges.\n[status 14]"},
      {"commit", 0, "** Error: Unable to commit changes to network database.\n[status 0]"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(std::string(t.mode) + " " + ::testing::PrintToString(t.status));
    netsim::control ctl;
    netsim::failureRule r;
    r.verb = "-setdnsservers";
    r.mode = t.mode;
    r.status = t.status;
    ctl.failures.push_back(r);
    setControl(ctl);
    EXPECT_EQ(answer({"-setdnsservers", "Wi-Fi", "9.9.9.9"}), t.out);
    EXPECT_EQ(simServices()[1].dns, homeServices()[1].dns);
  }
}

}  // namespace
}  // namespace orvel::nettest
