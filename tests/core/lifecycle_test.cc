// Launch, readiness, failure and stop of the core, end to end with the core
// simulator standing in for xray.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include <thread>

#include "core_fixture.h"
#include "platform/spawn.h"

namespace orvel::coretest {
namespace {

class lifecycleTest : public ::testing::Test {
 protected:
  void useTimings(coreTimings t) { c = std::make_unique<core>(folder.path(), net, testConfinement(), t); }

  simFolder folder;
  fakeNet net;
  std::unique_ptr<core> c = std::make_unique<core>(folder.path(), net, testConfinement(), quickTimings());
};

struct failureCase {
  const char* name;
  std::string sim;
  bool withPort;
  std::string head;                  // the error's first line
  std::vector<std::string> tailTexts;  // the quoted entries, prefixes removed
};

void PrintTo(const failureCase& c, std::ostream* os) { *os << c.sim; }

class startFailureTest : public lifecycleTest, public ::testing::WithParamInterface<failureCase> {};

// Ten numbered lines, alternating between standard output and error.
std::string tenLines() {
  std::string out = "\"stdout\":[", err = "\"stderr\":[";
  for (int i = 1; i <= 10; i += 2) {
    out += std::string(i > 1 ? "," : "") + "\"out " + std::to_string(i) + "\"";
    err += std::string(i > 1 ? "," : "") + "\"err " + std::to_string(i + 1) + "\"";
  }
  return out + "]," + err + "]";
}

TEST_P(startFailureTest, ErrorQuotesTheNewestLines) {
  coreTimings t = quickTimings();
  t.readyTimeout = 700ms;
  useTimings(t);
  const failureCase& fc = GetParam();
  const error e = c->start(simConfig(fc.sim, fc.withPort ? freePort() : 0));
  ASSERT_TRUE(e) << "start succeeded";
  const std::string& text = e.message();
  const size_t nl = text.find('\n');
  ASSERT_NE(nl, std::string::npos) << text;
  EXPECT_EQ(text.substr(0, nl), fc.head);
  EXPECT_EQ(text.substr(nl + 1), c->tail(8)) << "the tail is taken after the core has gone";
  EXPECT_EQ(entryTexts(text.substr(nl + 1)), fc.tailTexts);
  EXPECT_FALSE(c->running());
  EXPECT_TRUE(processGone(reportedPid(folder.report())));
}

INSTANTIATE_TEST_SUITE_P(
    CoreStart, startFailureTest,
    ::testing::Values(
        // Standard output and error arrive in one stream, but two writers'
        // order is only kept within each; the simulator writes all of stdout
        // first.
        failureCase{"exit_23_before_port",
                    "{\"quiet\":true," + tenLines() + ",\"port\":false,\"exitCode\":23,\"exitAfterMs\":50}",
                    true,
                    "core exited with code 23",
                    {"out 5", "out 7", "out 9", "err 2", "err 4", "err 6", "err 8", "err 10"}},
        failureCase{"killed_by_signal",
                    "{\"stdout\":[\"about to die\"],\"port\":false,\"signal\":9,\"signalAfterMs\":50}",
                    true,
                    "core exited with code -1",
                    {"core-sim: started", "about to die"}},
        failureCase{"exit_0_without_api",
                    "{\"stdout\":[\"bye\"],\"exitCode\":0,\"exitAfterMs\":50}",
                    false,
                    "core exited with code 0",
                    {"core-sim: started", "bye"}},
        failureCase{"empty_log_ends_with_the_newline", "{\"quiet\":true,\"exitCode\":3}", false,
                    "core exited with code 3", {}},
        // Still running at the deadline: stopped, no code text, and what it
        // said while being stopped is quoted too.
        failureCase{"port_never_opens",
                    "{\"stdout\":[\"waiting\"],\"port\":false,\"onTerm\":[\"got SIGTERM\",\"last words\"]}",
                    true,
                    "core exited",
                    {"core-sim: started", "waiting", "got SIGTERM", "last words"}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(lifecycleTest, XrayMissingKeepsThePreviousLog) {
  // Only one line, and wait for it: the reader may still be behind when the
  // port opens, and a later line would change the log under the test.
  ASSERT_FALSE(c->start(simConfig("{\"quiet\":true,\"stdout\":[\"first core\"]}", freePort())));
  const pid_t first = reportedPid(folder.report());
  std::string before = c->logText();
  for (int i = 0; i < 500 && before.find("first core") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    before = c->logText();
  }
  ASSERT_NE(before.find("first core"), std::string::npos);

  folder.removeXray();
  const error e = c->start(simConfig("{}", freePort()));
  EXPECT_EQ(e.message(), "xray not found in " + folder.path());
  EXPECT_TRUE(processGone(first)) << "the previous core is stopped first";
  EXPECT_FALSE(c->running());
  EXPECT_EQ(c->logText(), before);
}

TEST_F(lifecycleTest, XrayNotExecutableEmptiesTheLog) {
  ASSERT_FALSE(c->start(simConfig("{}", freePort())));
  const pid_t first = reportedPid(folder.report());
  folder.replaceXrayWithPlainFile();

  const error e = c->start(simConfig("{}", freePort()));
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message().rfind("xray did not start: ", 0), 0u) << e.message();
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->code(), EACCES) << e.cause()->message();
  EXPECT_EQ(e.message(), "xray did not start: " + e.cause()->message());
  EXPECT_TRUE(processGone(first));
  EXPECT_FALSE(c->running());
  EXPECT_EQ(c->logText(), "");
}

TEST_F(lifecycleTest, RunningAndLogAnswerDuringTheReadinessWait) {
  auto started = std::async(std::launch::async, [&] { return c->start(simConfig("{\"portDelayMs\":1500}", freePort())); });
  ASSERT_TRUE(eventually([&] { return c->logText().find("core-sim: started") != std::string::npos; }));
  EXPECT_TRUE(c->running());
  EXPECT_EQ(started.wait_for(0s), std::future_status::timeout) << "the start is still waiting for the port";
  EXPECT_FALSE(started.get());
  EXPECT_TRUE(c->running());
  c->stop();
  EXPECT_FALSE(c->running());
}

TEST_F(lifecycleTest, SecondStartStopsTheFirstCore) {
  ASSERT_FALSE(c->start(simConfig("{\"stdout\":[\"one\"]}", freePort())));
  const pid_t first = reportedPid(folder.report());
  ASSERT_FALSE(c->start(simConfig("{\"stdout\":[\"two\"]}", freePort())));
  const pid_t second = reportedPid(folder.report());
  EXPECT_NE(first, second);
  EXPECT_TRUE(processGone(first));
  EXPECT_FALSE(processGone(second));
  EXPECT_TRUE(c->running());
  // The reader may still be behind when the port opens: wait for the line.
  std::string log = c->logText();
  for (int i = 0; i < 500 && log.find("two") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = c->logText();
  }
  EXPECT_EQ(log.find("one"), std::string::npos) << "the log starts afresh with each launch";
  EXPECT_NE(log.find("two"), std::string::npos);
  c->stop();
  EXPECT_FALSE(c->running());
  EXPECT_TRUE(processGone(second));
  c->stop();  // nothing left to stop: returns at once
}

std::vector<std::string> stringsOf(const jsonValue* v) {
  std::vector<std::string> out;
  if (v && v->isArray()) {
    for (const auto& s : v->array()) out.emplace_back(s.text());
  }
  return out;
}

std::vector<int> intsOf(const jsonValue* v) {
  std::vector<int> out;
  for (const auto& s : stringsOf(v)) out.push_back(std::stoi(s));
  return out;
}

// What the service itself runs with must not reach the core: blocked and
// ignored signals survive exec, and so does any descriptor without
// close-on-exec.
class dirtyParent {
 public:
  dirtyParent() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &block, &savedMask_);
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ::sigaction(SIGPIPE, &ign, &savedPipe_);
    ::sigaction(SIGHUP, &ign, &savedHup_);
    leakyFd_ = ::open("/dev/null", O_RDONLY);  // deliberately inheritable
    ::setenv("XRAY_LOCATION_ASSET", "/somewhere/else", 1);
    ::setenv("xray.location.confdir", "/somewhere/else", 1);
    ::setenv("ORVEL_CORE_TEST_MARK", "inherited", 1);
  }
  ~dirtyParent() {
    ::unsetenv("XRAY_LOCATION_ASSET");
    ::unsetenv("xray.location.confdir");
    ::unsetenv("ORVEL_CORE_TEST_MARK");
    ::close(leakyFd_);
    ::sigaction(SIGHUP, &savedHup_, nullptr);
    ::sigaction(SIGPIPE, &savedPipe_, nullptr);
    pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
  }
  int leakyFd() const { return leakyFd_; }

 private:
  sigset_t savedMask_;
  struct sigaction savedPipe_ {}, savedHup_ {};
  int leakyFd_ = -1;
};

TEST_F(lifecycleTest, LaunchContractAndCleanChild) {
  const int port = freePort();
  const jsonValue config = parseJson(
      "{\"api\":{\"listen\":\"127.0.0.1:" + std::to_string(port) +
      "\",\"tag\":\"api\"},\"n\":1.50e+3,\"z\":[0.10,-0,\"<&>\\u2028\"],\"a\":{\"b\":true}}");
  std::vector<std::string> expectedEnv;
  {
    dirtyParent dirty;
    ASSERT_GT(dirty.leakyFd(), 2);
    for (const auto& entry : currentEnvironment()) {
      if (entry.rfind("XRAY_LOCATION_ASSET=", 0) != 0 && entry.rfind("xray.location.confdir=", 0) != 0) {
        expectedEnv.push_back(entry);
      }
    }
    expectedEnv.push_back("XRAY_LOCATION_ASSET=" + folder.path());
    ASSERT_FALSE(c->start(vettedForTests(config.clone(), port)));
  }
  const jsonValue r = folder.report();
  ASSERT_TRUE(r.isObject());
  EXPECT_EQ(stringsOf(r.get("argv")),
            (std::vector<std::string>{folder.path() + "/xray", "run", "-c", "stdin:"}));
  EXPECT_EQ(r.get("cwd")->text(), folder.path());
  EXPECT_EQ(stringsOf(r.get("env")), expectedEnv);
  EXPECT_EQ(r.get("stdin")->text(), encodeJson(config));
  EXPECT_NE(r.get("stdin")->text().find("1.50e+3"), std::string::npos) << "numbers keep their text";
  EXPECT_TRUE(r.get("stdinEof")->asBool());
  EXPECT_TRUE(r.get("stdinIsPipe")->asBool());
  EXPECT_TRUE(r.get("stdoutIsPipe")->asBool());
  EXPECT_TRUE(r.get("stdoutSameAsStderr")->asBool());
  EXPECT_EQ(intsOf(r.get("openFds")), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(intsOf(r.get("blocked")), std::vector<int>{});
  EXPECT_EQ(intsOf(r.get("ignored")), std::vector<int>{});
  EXPECT_EQ(reportedPid(r, "pgid"), reportedPid(r, "pid")) << "the core leads a process group of its own";
  EXPECT_EQ(reportedPid(r, "ppid"), ::getpid());
}

// A configuration far larger than a pipe holds, for a core that never reads
// its standard input: the start goes on and nothing stays blocked.
TEST_F(lifecycleTest, LargeConfigToACoreThatNeverReadsStdin) {
  coreTimings t = quickTimings();
  t.readyTimeout = 300ms;  // no api object: ready when still running then
  useTimings(t);
  jsonValue config = simDocument("{\"stdin\":\"hold\"}", 0);
  config.object().set("zpadding", jsonValue::makeString(std::string(16 << 20, 'p')));
  ASSERT_FALSE(c->start(vettedForTests(std::move(config))));
  const jsonValue r = folder.report();
  EXPECT_FALSE(r.get("stdinEof")->asBool());
  EXPECT_LT(std::stoll(std::string(r.get("stdinBytes")->text())), 16 << 20);
  EXPECT_TRUE(c->running());
  c->stop();
  EXPECT_TRUE(eventually([&] { return c->helperTasks() == 0; })) << "feeder, reader and waiter all end";
}

// The core ends, but a process it started keeps its standard input and the
// output pipe open: the failed start still returns, quoting the core's output,
// and no helper thread is left waiting on those pipes.
TEST_F(lifecycleTest, LeftoverProcessHoldingThePipesBlocksNothing) {
  jsonValue config = simDocument(
      "{\"stdin\":\"hold\",\"grandchild\":true,\"stdout\":[\"bye\"],\"exitCode\":7,\"exitAfterMs\":100}", 0);
  config.object().set("zpadding", jsonValue::makeString(std::string(4 << 20, 'p')));
  const error e = c->start(vettedForTests(std::move(config)));
  const pid_t leftover = reportedPid(folder.report(), "grandchild");
  ASSERT_GT(leftover, 0);
  EXPECT_EQ(e.message(), "core exited with code 7\n" + c->tail(8));
  EXPECT_EQ(entryTexts(c->tail(8)), (std::vector<std::string>{"core-sim: started", "bye"}));
  EXPECT_TRUE(eventually([&] { return c->helperTasks() == 0; }));
  EXPECT_FALSE(processGone(leftover)) << "stopping SIGTERMs the core alone";
  ::kill(leftover, SIGKILL);
}

TEST_F(lifecycleTest, CoreIgnoringSigtermIsKilledWithItsGroup) {
  ASSERT_FALSE(c->start(simConfig("{\"ignoreTerm\":true,\"grandchild\":true}", freePort())));
  const jsonValue r = folder.report();
  const pid_t corePid = reportedPid(r), leftover = reportedPid(r, "grandchild");
  c->stop();
  EXPECT_FALSE(c->running());
  EXPECT_TRUE(processGone(corePid));
  EXPECT_TRUE(eventually([&] { return processGone(leftover); })) << "SIGKILL went to the whole group";
}

// The real durations: readiness without an api object is not a fixed wait
// when the core ends early, and the grace before SIGKILL is the full 8 s.
TEST(lifecycleRealTimingsTest, RealReadinessAndGrace) {
  simFolder folder;
  fakeNet net;
  core c(folder.path(), net, testConfinement());

  const auto t0 = std::chrono::steady_clock::now();
  const error e = c.start(simConfig("{\"exitCode\":5,\"exitAfterMs\":200}", 0));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s) << "an ended core fails the start at once";
  EXPECT_EQ(e.message().substr(0, e.message().find('\n')), "core exited with code 5");

  ASSERT_FALSE(c.start(simConfig("{\"ignoreTerm\":true}", freePort())));
  const pid_t pid = reportedPid(folder.report());
  const auto t1 = std::chrono::steady_clock::now();
  c.stop();
  const auto took = std::chrono::steady_clock::now() - t1;
  EXPECT_GE(took, stopGrace - 100ms) << "SIGKILL only after the grace";
  EXPECT_LT(took, 60s);
  EXPECT_TRUE(processGone(pid));
}

}  // namespace
}  // namespace orvel::coretest
