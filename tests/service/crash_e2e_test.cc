// The service killed while a core runs, then started again: the core it left
// behind (in a process group of its own, holding the API port) is stopped at
// start-up, so a new core can take the same port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/client.h"
#include "base/json.h"
#include "service/daemon_fixture.h"
#include "support/core_sims.h"

namespace orvel::testing {
namespace {

int freePort() { return orvel::testing::freeLoopbackPort(); }

pid_t pidIn(const std::string& jsonText) {
  auto v = decodeJson(jsonText);
  const jsonValue* pid = v ? v->get("pid") : nullptr;
  return pid ? static_cast<pid_t>(std::atol(std::string(pid->text()).c_str())) : 0;
}

class crashE2e : public daemonFixture {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root.file("data"));
    std::filesystem::copy_file(ORVEL_CORE_SIM, root.file("data/xray"));  // the service runs no link
  }
  void TearDown() override {
    // Whatever a failed test left running, and then the census.
    (void)killCoreSimsIn(root.file("data"));
    EXPECT_EQ(coreSimsLeftIn(root.file("data")), "");
  }
  std::string dataFile(const std::string& name) const { return root.file("data/" + name); }
  std::string startRequest(int port) const {
    return R"({"cmd":"start","config":{"api":{"listen":"127.0.0.1:)" + std::to_string(port) +
           R"("},"remarks":{"sim":{}}}})";
  }
  pid_t simPid() const { return pidIn(readFile(dataFile("core-sim-report.json"))); }
  pid_t recordedPid() const { return pidIn(readFile(dataFile("core.json"))); }
};

TEST_F(crashE2e, CoreLeftByAKilledServiceIsStoppedAtTheNextStart) {
  const int port = freePort();
  startService();
  ASSERT_EQ(ask(socket, startRequest(port)), R"({"ok":true})");
  const pid_t first = simPid();
  ASSERT_GT(first, 0);
  EXPECT_EQ(recordedPid(), first);

  process->killJob();
  ASSERT_TRUE(process->wait().has_value());
  ASSERT_FALSE(processGone(first)) << "the core outlives the killed service";
  // The clean-up's view of this test's cores sees it (and would kill it).
  EXPECT_EQ(liveCoreSimsIn(root.file("data")), std::vector<pid_t>{first});

  startService();
  EXPECT_TRUE(processGone(first)) << "stopped before the socket existed";
  EXPECT_FALSE(fileExists(dataFile("core.json")));
  ASSERT_EQ(ask(socket, startRequest(port)), R"({"ok":true})");
  const pid_t second = simPid();
  EXPECT_NE(second, first);
  EXPECT_FALSE(processGone(second));
  EXPECT_EQ(recordedPid(), second);

  process->signal(SIGTERM);
  EXPECT_EQ(process->wait(), 0);
  EXPECT_TRUE(processGone(second));
  EXPECT_FALSE(fileExists(dataFile("core.json"))) << "a clean shutdown leaves no record";
}

}  // namespace
}  // namespace orvel::testing
