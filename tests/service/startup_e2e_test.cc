// Start-up, the socket file, signals and exit statuses of the binary.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/socket.h"
#include "service/daemon_fixture.h"
#include "support/eventually.h"
#include "support/process_table.h"

namespace orvel::testing {
namespace {

using startupTest = daemonFixture;

struct stat statOf(const std::string& path) {
  struct stat st {};
  // lstat reports a symlink at the path as itself instead of following it. On failure the zeroed
  // stat is returned after the recorded failure, so later checks fail rather than crash.
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

TEST_F(startupTest, ListeningLineAndSocketMode) {
  startService();
  struct stat st = statOf(socket);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // Masking with 07777 drops the file-type bits and keeps permissions plus the setuid, setgid and
  // sticky bits, so any extra bit fails the check.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_gid, ::getegid());
  const std::string text = stderrText();
  EXPECT_TRUE(hasLogStamp(text)) << text;
  const std::string lines = withoutLogStamps(text);
  const std::string listening = "orvel-service 2.0.4 listening on " + socket + "\n";
  EXPECT_EQ(lines.substr(0, listening.size()), listening);
  // Then, once, what the kernel gives the cores.
  EXPECT_EQ(lines.find('\n', listening.size()), lines.size() - 1) << lines;
  // rfind starting at the end of the listening line matches only there, proving the second line
  // starts with the confinement prefix.
  EXPECT_EQ(lines.rfind("core confinement: landlock ABI ", listening.size()), listening.size()) << lines;
}

TEST_F(startupTest, UnconfinedCoresAreStatedOnceAtStartUp) {
  startService({"-unconfined-core"});
  EXPECT_EQ(withoutLogStamps(stderrText()),
            "orvel-service 2.0.4 listening on " + socket +
                "\ncore confinement off (-unconfined-core): cores run with the service's privileges\n");
}

TEST_F(startupTest, StaleFilesAtTheSocketPathAreReplaced) {
  socket = root.file("orvel.sock");
  // A regular file at the socket path must not stop start-up.
  writeFile(socket, "left over");
  startService();
  EXPECT_TRUE(S_ISSOCK(statOf(socket).st_mode));
  EXPECT_EQ(ask(socket, R"({"cmd":"status"})"), R"({"ok":true,"running":false})");
  // A socket left by a killed run.
  process->killJob();
  process->wait();
  // The killed run's socket file is still on disk, so the second start has to take over a socket
  // that nobody listens on.
  ASSERT_TRUE(fileExists(socket));
  startService();
  EXPECT_EQ(ask(socket, R"({"cmd":"status"})"), R"({"ok":true,"running":false})");
}

TEST_F(startupTest, ASecondServiceLeavesALiveOneAlone) {
  startService();
  struct stat before = statOf(socket);
  serviceProcess second({"-socket", socket, "-dir", dir, "-networksetup", root.file("no-networksetup")},
                        root.file("second.log"));
  // The second service exits with status 1 and prints only the refusal line.
  EXPECT_EQ(second.wait(), 1);
  const std::string text = readFile(root.file("second.log"));
  EXPECT_TRUE(hasLogStamp(text)) << text;
  EXPECT_EQ(withoutLogStamps(text), "orvel-service: another service is listening on " + socket + "\n");
  struct stat after = statOf(socket);
  // An unchanged inode shows the second service did not unlink and rebind the live socket.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ask(socket, R"({"cmd":"status"})"), R"({"ok":true,"running":false})");
}

TEST_F(startupTest, OwnerIsGivenTheSocket) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  // Owner 0 is covered as well as 501; the group always stays the service's effective group.
  for (int owner : {501, 0}) {
    startService({"-owner", std::to_string(owner)});
    struct stat st = statOf(socket);
    EXPECT_EQ(st.st_uid, static_cast<uid_t>(owner));
    EXPECT_EQ(st.st_gid, ::getegid());
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    process->signal(SIGTERM);
    EXPECT_EQ(process->wait(), 0);
  }
}

// Running as "nobody", the service cannot give the socket to uid 501, so it must exit 1 and remove
// the socket it had created.
TEST_F(startupTest, FailedChownLeavesNoSocket) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // Its socket, data folder and program where that user can reach them,
  // wherever the checkout is.
  sharedFolder shared;
  // An empty string means the shared folder is reachable for that user; anything else is the
  // reason to skip.
  if (const std::string why = shared.unreachable(); !why.empty()) GTEST_SKIP() << why;
  const std::string bin = shared.copyProgram(serviceBinary());
  ASSERT_FALSE(bin.empty());
  socket = shared.file("orvel.sock");
  const std::string errPath = shared.file("stderr.log");
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Groups and gid are changed before uid, because after setuid the process can no longer change
    // them. Exit codes 99 and 98 mark a failure in the child itself, which keeps them apart from
    // the service's own status 1.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(99);
    const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(fd, 2);
    ::execl(bin.c_str(), bin.c_str(), "-socket", socket.c_str(), "-owner", "501", "-dir", shared.path().c_str(),
            static_cast<char*>(nullptr));
    ::_exit(98);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string text = readFile(errPath);
  EXPECT_TRUE(hasLogStamp(text)) << text;
  EXPECT_EQ(withoutLogStamps(text), "orvel-service: chown " + socket + ": operation not permitted\n");
  EXPECT_FALSE(fileExists(socket));
}

TEST_F(startupTest, ClientsHoldingEverySlotAreOutlived) {
  // Few descriptors: after its reserve the service serves one client at a
  // time, and the rest wait in the backlog instead of running it out of
  // descriptors; once they let go the next client is answered.
  socket = root.file("orvel.sock");
  const std::string errPath = root.file("stderr.log");
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Soft and hard limits are both 16, so the service cannot raise its own limit.
    const rlimit few{16, 16};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(99);
    const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    ::close(fd);
    const std::string bin = serviceBinary();
    ::execl(bin.c_str(), bin.c_str(), "-socket", socket.c_str(), "-dir", root.path().c_str(), "-networksetup",
            root.file("none").c_str(), static_cast<char*>(nullptr));
    ::_exit(98);
  }
  // Readiness is a status request that gets a non-empty reply within 5 seconds.
  ASSERT_TRUE(eventually([&] { return !ask(socket, R"({"cmd":"status"})").empty(); }, std::chrono::seconds(5)));
  const int idle = openDescriptorCount(pid);
  std::vector<uniqueFd> hogs;
  // Some of the 24 connects may fail once the backlog is full; only the ones that succeed are
  // kept.
  for (int i = 0; i < 24; ++i) {
    auto c = unixConnect(socket);
    if (c.ok()) hogs.push_back(std::move(c.value()));
  }
  // A hog holds the slot; the others wait behind it.
  ASSERT_TRUE(eventually([&] { return openDescriptorCount(pid) > idle; }));
  // Dropping every hog frees the slot, and a new client must then be answered.
  hogs.clear();
  std::string reply;
  EXPECT_TRUE(eventually([&] { return !(reply = ask(socket, R"({"cmd":"hello"})")).empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(reply, R"({"ok":true,"running":false,"version":"2.0.4"})");
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string text = withoutLogStamps(readFile(errPath));
  // No "accept: " line means running short of descriptors never made an accept fail and get
  // logged.
  EXPECT_EQ(text.find("accept: "), std::string::npos) << text;
}

TEST_F(startupTest, BindFailureExitsWithStatusOne) {
  // The socket's parent folder does not exist, so the bind fails.
  process = std::make_unique<serviceProcess>(
      std::vector<std::string>{"-socket", root.file("missing/dir/orvel.sock"), "-dir", root.path()},
      root.file("stderr.log"));
  EXPECT_EQ(process->wait(), 1);
  // The leading space places the program name just after a log stamp.
  EXPECT_NE(stderrText().find(" orvel-service: "), std::string::npos) << stderrText();
}

TEST_F(startupTest, CommandLineStatuses) {
  struct caseRow {
    std::vector<std::string> args;
    int status;
    std::string firstLine;
  };
  const caseRow rows[] = {
      {{"-h"}, 0, "Usage of "},
      {{"-help"}, 0, "Usage of "},
      {{"-bogus"}, 2, "flag provided but not defined: -bogus"},
      {{"-owner", "x"}, 2, "invalid value \"x\" for flag -owner: parse error"},
  };
  for (const auto& r : rows) {
    process = std::make_unique<serviceProcess>(r.args, root.file("stderr.log"));
    EXPECT_EQ(process->wait(), r.status) << r.args[0];
    const std::string text = stderrText();
    EXPECT_EQ(text.rfind(r.firstLine, 0), 0u) << text;
    // Both help and error exits must also print the usage text, which includes the -owner line.
    EXPECT_NE(text.find("  -owner int\n"), std::string::npos) << text;
  }
}

TEST_F(startupTest, TerminationSignalsShutDownCleanly) {
  for (int sig : {SIGTERM, SIGINT}) {
    startService();
    // Connections that are open and silent do not hold the shutdown up.
    std::vector<uniqueFd> idle;
    for (int i = 0; i < 5; ++i) {
      auto c = unixConnect(socket);
      ASSERT_TRUE(c.ok());
      idle.push_back(std::move(c.value()));
    }
    process->signal(sig);
    // The duplicate signal must still lead to status 0 with the socket file removed.
    process->signal(sig);  // a second one changes nothing
    EXPECT_EQ(process->wait(), 0) << "signal " << sig;
    EXPECT_FALSE(fileExists(socket));
  }
}

TEST_F(startupTest, ShutdownWhileRequestsAreInFlight) {
  startService();
  std::atomic<bool> stopClients{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 8; ++i) {
    clients.emplace_back([&] {
      while (!stopClients) {
        // Each round trip has a 5-second limit, and value_or("") counts a connection that fails or
        // times out as unanswered.
        if (roundTrip(socket, "{\"cmd\":\"log\"}\n", false, std::chrono::seconds(5)).value_or("").size() > 0) ++answered;
      }
    });
  }
  // The clients are in full flow.
  EXPECT_TRUE(eventually([&] { return answered >= 16; }));
  process->signal(SIGTERM);
  EXPECT_EQ(process->wait(), 0);  // not a crash from objects torn down under live threads
  // Clients are stopped only after the service exits, so the shutdown happens while requests are
  // in flight.
  stopClients = true;
  for (auto& t : clients) t.join();
}

}  // namespace
}  // namespace orvel::testing
