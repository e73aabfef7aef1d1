// What a confined core is left with, read from the process table, and the
// starts that must refuse to run anything.
#include <gtest/gtest.h>
#include <unistd.h>

#include "core_fixture.h"
#include "support/process_table.h"

namespace orvel::coretest {
namespace {

using orvel::testing::readFile;

// The running core: this test's one child that runs the simulator.
pid_t coreChild(const simFolder& folder) {
  // Each direct child of the test process is checked, and the first whose working directory equals
  // the folder's path counts as the core; -1 means none runs there.
  for (const pid_t kid : orvel::testing::childrenOf(::getpid())) {
    if (orvel::testing::workingDirectory(kid) == folder.path()) return kid;
  }
  return -1;
}

// The value after "<field>:\t" in /proc/<pid>/status.
std::string statusField(pid_t pid, const std::string& field) {
  const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("\n" + field + ":\t");
  if (at == std::string::npos) return "";
  // The value starts just past the newline, the name, the colon and the tab, which is three
  // characters more than the name: for "Uid" found at index a, the value begins at a + 6.
  const size_t from = at + field.size() + 3;
  // On a last line without a newline, find gives npos, and substr then takes the rest of the text.
  return status.substr(from, status.find('\n', from) - from);
}

constexpr const char* noCapabilities = "0000000000000000";
// CAP_NET_BIND_SERVICE, CAP_NET_ADMIN and CAP_NET_RAW.
constexpr const char* tunCapabilities = "0000000000003400";

struct privilegeCase {
  const char* name;
  const char* user;
  bool tun;
  const char* uid;
  const char* effective;
};

// Lets gtest show a case by its name rather than by its raw bytes.
void PrintTo(const privilegeCase& c, std::ostream* os) { *os << c.name; }

class privilegeTest : public ::testing::TestWithParam<privilegeCase> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "users and capabilities change only under a root service";
  }
  simFolder folder;
  fakeNet net;
};

TEST_P(privilegeTest, CoreKeepsOnlyWhatItNeeds) {
  const privilegeCase& p = GetParam();
  core c(folder.path(), net, testConfinement(p.user), quickTimings());
  const int port = freePort();
  jsonValue doc = simDocument("{}", port);
  // A tun inbound turns this into a core that needs the network capabilities; the same flag is
  // passed when vetting the document.
  if (p.tun) doc.object().set("inbounds", parseJson(R"([{"protocol":"tun"}])"));
  ASSERT_FALSE(c.start(vettedForTests(std::move(doc), port, p.tun))) << c.logText();
  const pid_t pid = coreChild(folder);
  ASSERT_GT(pid, 0);
  // The Uid line holds the real, effective, saved and filesystem ids, and all four must be the
  // expected user.
  EXPECT_EQ(statusField(pid, "Uid"), std::string(p.uid) + "\t" + p.uid + "\t" + p.uid + "\t" + p.uid);
  // The Groups line must be empty or spaces only; find_first_not_of returns npos for both.
  EXPECT_EQ(statusField(pid, "Groups").find_first_not_of(' '), std::string::npos) << "no supplementary group";
  EXPECT_EQ(statusField(pid, "CapEff"), p.effective);
  EXPECT_EQ(statusField(pid, "CapPrm"), p.effective);
  EXPECT_EQ(statusField(pid, "CapInh"), noCapabilities);
  EXPECT_EQ(statusField(pid, "CapAmb"), noCapabilities);
  // The bounding set is the tun set in every case, even for a plain core whose effective set is
  // empty.
  EXPECT_EQ(statusField(pid, "CapBnd"), tunCapabilities);
  EXPECT_EQ(statusField(pid, "NoNewPrivs"), "1");
  EXPECT_EQ(statusField(pid, "Seccomp"), "2");
  c.stop();
}

// The tun case asks for "nobody" yet expects uid 0 and the tun capabilities, while the plain cases
// run as the user they ask for.
INSTANTIATE_TEST_SUITE_P(
    cores, privilegeTest,
    ::testing::Values(privilegeCase{"plain_core_as_nobody", "nobody", false, "65534", noCapabilities},
                      privilegeCase{"plain_core_as_root", "root", false, "0", noCapabilities},
                      privilegeCase{"tun_core_keeps_root", "nobody", true, "0", tunCapabilities}),
    [](const ::testing::TestParamInfo<privilegeCase>& p) { return std::string(p.param.name); });

class refusedStartTest : public ::testing::Test {
 protected:
  // Nothing ran: no simulator started here, no core is running.
  void expectNothingRan(core& c) {
    EXPECT_FALSE(c.running());
    EXPECT_TRUE(folder.launchedPids().empty());
    // Checks the process table as well as the simulator's pid list, so a core started some other
    // way is still caught.
    EXPECT_EQ(coreChild(folder), -1);
  }
  simFolder folder;
  fakeNet net;
};

TEST_F(refusedStartTest, KernelWithoutLandlockRefusesTheStart) {
  coreConfinement how = testConfinement();
  // The start must fail in the launcher step before the simulator runs; the error text carries the
  // kernel's reason.
  how.launcher = ORVEL_WITHOUT_LANDLOCK;
  core c(folder.path(), net, how, quickTimings());
  const error e = c.start(simConfig("{}", freePort()));
  EXPECT_EQ(e.message(), "core confinement unavailable: landlock: function not implemented");
  expectNothingRan(c);

  // Told to run cores unconfined, the service starts it as before.
  how.unconfined = true;
  core unconfined(folder.path(), net, how, quickTimings());
  EXPECT_FALSE(unconfined.start(simConfig("{}", freePort()))) << unconfined.logText();
  // Unconfined, the reported process runs the folder's own "xray" copy directly.
  EXPECT_EQ(orvel::testing::executablePath(reportedPid(folder.report())), folder.file("xray"));
}

TEST_F(refusedStartTest, MissingCoreUserRefusesTheStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "the core user matters only under a root service";
  // A user name that no account has must stop the start before anything is launched.
  core c(folder.path(), net, testConfinement("orvel-no-such-user"), quickTimings());
  EXPECT_EQ(c.start(simConfig("{}", freePort())).message(), "core user orvel-no-such-user not found");
  expectNothingRan(c);
}

}  // namespace
}  // namespace orvel::coretest
