// The running core's record ("core.json") and the start-up step that stops a
// core a killed service left behind, and only that core.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/core_record.h"
#include "core_fixture.h"
#include "platform/io.h"
#include "platform/proc_identity.h"
#include "platform/process_ids.h"
#include "platform/spawn.h"
#include "platform/wait_status.h"

namespace orvel::coretest {
namespace {

namespace fs = std::filesystem;

// A child of the test, killed and reaped at the end unless reaped before.
class child {
 public:
  explicit child(const spawnRequest& how) {
    auto pid = spawnProcess(how);
    EXPECT_TRUE(pid.ok()) << pid.err().message();
    if (pid) pid_ = *pid;
  }
  ~child() {
    if (pid_ <= 0 || reaped_) return;
    ::kill(pid_, SIGKILL);
    (void)waitProcess(pid_);
  }
  child(const child&) = delete;
  child& operator=(const child&) = delete;

  pid_t pid() const { return pid_; }
  // The raw wait status (the child must end by itself or have been ended).
  int reap() {
    reaped_ = true;
    auto status = waitProcess(pid_);
    EXPECT_TRUE(status.ok());
    return status ? *status : -1;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

spawnRequest sleeper(const std::string& program = "sleep") { return {program, {program, "60"}, {}, {}, -1, -1, -1, false}; }

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

processIdentity identityOf(pid_t pid) {
  auto id = identifyProcess(pid);
  EXPECT_TRUE(id.ok()) << id.err().message();
  return id ? *id : processIdentity{};
}

// The process is alive and not a zombie.
bool alive(pid_t pid) { return !processGone(pid); }

class recordTest : public ::testing::Test {
 protected:
  std::string recordFile() const { return folder.file("core.json"); }
  bool recordExists() const { return fs::exists(recordFile()); }
  recordedProcess recorded() const {
    auto r = decodeCoreRecord(readText(recordFile()));
    EXPECT_TRUE(r.ok()) << r.err().message() << " in " << readText(recordFile());
    return r ? *r : recordedProcess{};
  }

  simFolder folder;
  fakeNet net;
};

TEST_F(recordTest, NamesTheRunningCoreUntilItIsReaped) {
  core c(folder.path(), net, testConfinement(), quickTimings());
  ASSERT_FALSE(c.start(simConfig("{}", freePort())));
  const pid_t pid = reportedPid(folder.report());
  const recordedProcess r = recorded();
  EXPECT_EQ(r.pid, pid);
  EXPECT_EQ(r.identity, identityOf(pid));
  c.stop();
  EXPECT_FALSE(recordExists()) << "removed by the stop";

  ASSERT_FALSE(c.start(simConfig("{\"exitCode\":0,\"exitAfterMs\":200}", freePort())));
  EXPECT_EQ(recorded().pid, reportedPid(folder.report()));
  ASSERT_TRUE(eventually([&] { return !c.running(); }));
  // The removal comes before the launch counts as ended.
  EXPECT_FALSE(recordExists()) << "removed after the core ended by itself";
}

TEST_F(recordTest, FailedStartLeavesNoRecord) {
  core c(folder.path(), net, testConfinement(), quickTimings());
  ASSERT_TRUE(c.start(simConfig("{\"port\":false,\"exitCode\":3,\"exitAfterMs\":50}", freePort())));
  EXPECT_FALSE(recordExists());
}

TEST_F(recordTest, ExecutableIsRecordedAgainOnceTheCoreIsReady) {
  // The launcher execs the core: the process keeps its id and start time,
  // its executable changes from the service's binary to the core.
  core c(folder.path(), net, testConfinement(), quickTimings());
  ASSERT_FALSE(c.start(simConfig("{}", freePort())));
  const recordedProcess r = recorded();
  EXPECT_EQ(r.pid, reportedPid(folder.report()));
  EXPECT_EQ(r.identity.executable, fs::canonical(folder.file("xray")).string());
  EXPECT_EQ(r.identity, identityOf(r.pid));
  c.stop();
  EXPECT_FALSE(recordExists());
}

// A crash while the core is still becoming ready must leave a record that
// the next start recognises: it names the core, not the launcher it was.
TEST_F(recordTest, ExecutableIsTheCoreWhileItBecomesReady) {
  core c(folder.path(), net, testConfinement(), quickTimings());
  auto started = std::async(std::launch::async, [&] { return c.start(simConfig("{\"portDelayMs\":1500}", freePort())); });
  const std::string program = fs::canonical(folder.file("xray")).string();
  ASSERT_TRUE(eventually([&] { return recordExists() && recorded().identity.executable == program; }));
  EXPECT_EQ(started.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the core is not ready yet";
  EXPECT_FALSE(started.get());
  c.stop();
}

// A core simulator started the way the service starts one, recorded as the
// service records it, then left behind as if the service had been killed.
class leftCoreTest : public recordTest {
 protected:
  std::unique_ptr<child> leaveCore(const std::string& simJson) {
    auto in = makePipe();
    EXPECT_TRUE(in.ok());
    const std::string config = encodeJson(simDocument(simJson, 0));
    EXPECT_FALSE(writeAll(in->writeEnd.get(), config));  // fits the pipe
    in->writeEnd.reset();
    const std::string program = folder.file("xray");
    spawnRequest how{program, {program, "run", "-c", "stdin:"}, {}, folder.path(), in->readEnd.get(), -1, -1, true};
    auto c = std::make_unique<child>(how);
    EXPECT_TRUE(eventually([&] { return reportedPid(folder.report()) == c->pid(); }));
    coreRecord record(folder.path());
    (void)record.launched(c->pid());
    EXPECT_TRUE(recordExists());
    return c;
  }
};

TEST_F(leftCoreTest, LeftCoreIsStoppedByTermOrAfterTheGraceWithItsGroup) {
  struct row {
    const char* name;
    std::string sim;
    recordedCoreOutcome outcome;
    int signal;
  };
  const row rows[] = {
      {"obeys SIGTERM", "{}", recordedCoreOutcome::ended, SIGTERM},
      {"ignores SIGTERM", "{\"ignoreTerm\":true,\"grandchild\":true}", recordedCoreOutcome::killed, SIGKILL},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove(folder.file("core-sim-report.json"));
    auto left = leaveCore(r.sim);
    const pid_t grandchild = reportedPid(folder.report(), "grandchild");
    EXPECT_EQ(stopRecordedCore(folder.path(), 300ms), r.outcome);
    EXPECT_FALSE(recordExists());
    const int status = left->reap();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == r.signal) << describeWaitStatus(status);
    if (grandchild > 0) {
      EXPECT_TRUE(eventually([&] { return processGone(grandchild); })) << "the group went with it";
    }
  }
}

TEST_F(recordTest, RecordOfAnotherProcessLeavesItAlone) {
  child sleep(sleeper());
  const pid_t pid = sleep.pid();
  const processIdentity id = identityOf(pid);
  struct row {
    const char* name;
    recordedProcess record;
    recordedCoreOutcome outcome;
  };
  const row rows[] = {
      {"id reused: other start time", {pid, {id.startTime + 1, id.executable}}, recordedCoreOutcome::notOurs},
      {"id reused: other executable", {pid, {id.startTime, "/usr/bin/other"}}, recordedCoreOutcome::notOurs},
      {"this service itself", {currentProcessId(), identityOf(currentProcessId())}, recordedCoreOutcome::notOurs},
      // Last: the record of the very process is acted on, so the rows above
      // were refused for their difference alone.
      {"the same process", {pid, id}, recordedCoreOutcome::ended},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    writeText(recordFile(), encodeCoreRecord(r.record));
    EXPECT_EQ(stopRecordedCore(folder.path(), 300ms), r.outcome);
    EXPECT_FALSE(recordExists());
    if (r.outcome == recordedCoreOutcome::notOurs) {
      EXPECT_TRUE(alive(pid));
    }
  }
  const int status = sleep.reap();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST_F(recordTest, RecordOfAnEndedProcessIsDropped) {
  child gone(sleeper());
  const recordedProcess r{gone.pid(), identityOf(gone.pid())};
  ::kill(gone.pid(), SIGKILL);
  ASSERT_TRUE(eventually([&] { return processGone(gone.pid()); }));
  // Still a zombie of ours: ended, nothing left to stop.
  writeText(recordFile(), encodeCoreRecord(r));
  EXPECT_EQ(stopRecordedCore(folder.path(), 300ms), recordedCoreOutcome::notOurs);
  EXPECT_FALSE(recordExists());
  (void)gone.reap();
  writeText(recordFile(), encodeCoreRecord(r));
  EXPECT_EQ(stopRecordedCore(folder.path(), 300ms), recordedCoreOutcome::notOurs);
  EXPECT_FALSE(recordExists());
}

TEST_F(recordTest, GarbledRecordIsRemovedAndNothingSignalled) {
  // Every form names a live process with its true identity somewhere, so a
  // lax reader would act on it.
  child sleep(sleeper());
  const std::string pid = std::to_string(sleep.pid());
  const processIdentity id = identityOf(sleep.pid());
  const std::string start = std::to_string(id.startTime);
  const std::string exe = "\"" + id.executable + "\"";
  const std::string forms[] = {
      "",
      "{",
      "[]",
      "null",
      "{\"pid\":" + pid + ",\"startTime\":" + start + "}",
      "{\"pid\":" + pid + ",\"exe\":" + exe + "}",
      "{\"pid\":\"" + pid + "\",\"startTime\":" + start + ",\"exe\":" + exe + "}",
      "{\"pid\":" + pid + ",\"startTime\":\"" + start + "\",\"exe\":" + exe + "}",
      "{\"pid\":" + pid + ".0,\"startTime\":" + start + ",\"exe\":" + exe + "}",
      "{\"pid\":-" + pid + ",\"startTime\":" + start + ",\"exe\":" + exe + "}",
      "{\"pid\":" + pid + "00000000000,\"startTime\":" + start + ",\"exe\":" + exe + "}",
      "{\"pid\":" + pid + ",\"startTime\":-" + start + ",\"exe\":" + exe + "}",
      "{\"pid\":" + pid + ",\"startTime\":" + start + ",\"exe\":\"\"}",
      "{\"pid\":" + pid + ",\"startTime\":" + start + ",\"exe\":" + exe + "} trailing",
      "{\"pid\":0,\"startTime\":" + start + ",\"exe\":" + exe + "}",
  };
  for (const std::string& text : forms) {
    SCOPED_TRACE(text);
    writeText(recordFile(), text);
    EXPECT_EQ(stopRecordedCore(folder.path(), 300ms), recordedCoreOutcome::notOurs);
    EXPECT_FALSE(recordExists());
  }
  EXPECT_TRUE(alive(sleep.pid()));
  // The same fields well formed are acted on.
  writeText(recordFile(), "{\"pid\":" + pid + ",\"startTime\":" + start + ",\"exe\":" + exe + "}");
  EXPECT_EQ(stopRecordedCore(folder.path(), 300ms), recordedCoreOutcome::ended);
}

TEST_F(recordTest, NoRecordAndAStaleTemporary) {
  EXPECT_EQ(stopRecordedCore(folder.path(), 300ms), recordedCoreOutcome::noRecord);
  writeText(recordFile() + ".tmp", "{\"pid\":");
  EXPECT_EQ(stopRecordedCore(folder.path(), 300ms), recordedCoreOutcome::noRecord);
  EXPECT_FALSE(fs::exists(recordFile() + ".tmp"));
}

#if defined(__linux__)
// Linux shows the start time in clock ticks among the fields of a line that
// also holds the program's name.
TEST(processIdentityTest, NameWithSpacesAndParenthesesDoesNotShiftTheFields) {
  // The kernel shows the program's name in parentheses among the fields; a
  // name that holds ") " itself must not move the start time.
  const std::string sleepPath = fs::exists("/bin/sleep") ? "/bin/sleep" : "/usr/bin/sleep";
  if (!fs::exists(sleepPath)) GTEST_SKIP() << "no sleep program";
  scratchDir d;
  const std::string odd = d.file("a) 1 2 (b");
  fs::create_symlink(sleepPath, odd);
  child plain(sleeper(sleepPath));
  child named(sleeper(odd));
  const processIdentity a = identityOf(plain.pid());
  const processIdentity b = identityOf(named.pid());
  EXPECT_EQ(a.executable, b.executable);
  EXPECT_EQ(b.executable, fs::canonical(sleepPath).string());
  // Started one after the other: their start times lie close together.
  EXPECT_GE(b.startTime, a.startTime);
  EXPECT_LT(b.startTime - a.startTime, 500u) << a.startTime << " " << b.startTime;
  EXPECT_EQ(identityOf(named.pid()), b) << "stable while it runs";
}
#endif

}  // namespace
}  // namespace orvel::coretest
