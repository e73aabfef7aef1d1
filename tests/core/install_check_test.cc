// A start runs nothing from a data folder or a program that another user could
// have changed: the refusal names the path, and no process is launched.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "core_fixture.h"
#include "support/temp_dir.h"

namespace orvel::coretest {
namespace {

namespace fs = std::filesystem;

constexpr uid_t anotherUser = 4242;

struct unsafeCase {
  const char* name;
  std::function<bool(const simFolder&)> spoil;  // false when it cannot be done here
  bool namesFolder;                              // else the program
  std::string why;
};

void PrintTo(const unsafeCase& c, std::ostream* os) { *os << c.name; }

class installCheckTest : public ::testing::TestWithParam<unsafeCase> {
 protected:
  simFolder folder;
  fakeNet net;
  core c{folder.path(), net, testConfinement(), quickTimings()};
};

bool setMode(const std::string& path, mode_t mode) { return ::chmod(path.c_str(), mode) == 0; }
bool setOwner(const std::string& path, uid_t uid) { return ::lchown(path.c_str(), uid, static_cast<gid_t>(-1)) == 0; }

TEST_P(installCheckTest, StartRefusedNamingThePathAndNothingLaunched) {
  const unsafeCase& uc = GetParam();
  ASSERT_TRUE(setMode(folder.path(), 0755));
  if (!uc.spoil(folder)) GTEST_SKIP() << "cannot make this case as uid " << ::geteuid();
  const error e = c.start(simConfig("{}", freePort()));
  const std::string path = uc.namesFolder ? folder.path() : folder.file("xray");
  EXPECT_EQ(e.message(), "unsafe core installation: " + path + " " + uc.why);
  EXPECT_FALSE(c.running());
  EXPECT_TRUE(folder.launchedPids().empty());
  EXPECT_TRUE(folder.report().isNull()) << "the simulator ran";
}

const std::string notOurs = "is owned by uid 4242, not root or the service's user";
const std::string writable = "is writable by group or others";

INSTANTIATE_TEST_SUITE_P(
    table, installCheckTest,
    ::testing::Values(
        unsafeCase{"folderWritableByOthers", [](const simFolder& f) { return setMode(f.path(), 0757); }, true,
                   writable},
        unsafeCase{"folderWritableByGroup", [](const simFolder& f) { return setMode(f.path(), 0775); }, true,
                   writable},
        unsafeCase{"folderOfAnotherUser", [](const simFolder& f) { return setOwner(f.path(), anotherUser); }, true,
                   notOurs},
        unsafeCase{"programWritableByOthers", [](const simFolder& f) { return setMode(f.file("xray"), 0757); },
                   false, writable},
        unsafeCase{"programWritableByGroup", [](const simFolder& f) { return setMode(f.file("xray"), 0775); },
                   false, writable},
        unsafeCase{"programOfAnotherUser", [](const simFolder& f) { return setOwner(f.file("xray"), anotherUser); },
                   false, notOurs},
        // A link owned by root that points at a program anyone may replace
        // would pass every test of the link's target folder.
        unsafeCase{"programIsALink",
                   [](const simFolder& f) {
                     fs::rename(f.file("xray"), f.file("real-xray"));
                     fs::create_symlink(f.file("real-xray"), f.file("xray"));
                     return true;
                   },
                   false, "is a symbolic link"},
        unsafeCase{"programIsAFolder",
                   [](const simFolder& f) {
                     fs::remove(f.file("xray"));
                     return fs::create_directory(f.file("xray"));
                   },
                   false, "is not a regular file"}),
    [](const auto& param) { return std::string(param.param.name); });

// A data folder below folders of the test's making, and an "xray" that is a
// script run by an interpreter of the test's making:
//   <top>/data/xray      "#!<top>/bin/sh" then exec the simulator
//   <top>/bin/sh         a copy of the system's shell
class pathLayout {
 public:
  pathLayout() {
    fs::create_directory(data());
    fs::create_directory(bin());
    fs::copy_file(fs::canonical("/bin/sh"), shell());
    fs::copy_file(ORVEL_CORE_SIM, data() + "/core-sim");
    writeScript(data() + "/xray", shell());
    for (const std::string& f : {top.path(), data(), bin()}) ::chmod(f.c_str(), 0755);
  }
  std::string data() const { return top.file("data"); }
  std::string bin() const { return top.file("bin"); }
  std::string shell() const { return top.file("bin/sh"); }
  // A script that runs the simulator with `interpreter`.
  void writeScript(const std::string& path, const std::string& interpreter) const {
    orvel::testing::writeFile(path, "#!" + interpreter + "\nexec " + data() + "/core-sim \"$@\"\n", 0755);
  }
  bool launched() const { return fs::exists(data() + "/core-sim-pids.txt"); }

  scratchDir top;
};

struct pathCase {
  const char* name;
  // Spoils the layout; returns the data folder to start from, "" when the
  // case cannot be made here.
  std::function<std::string(const pathLayout&)> spoil;
  // The error after "unsafe core installation: <top>".
  std::string want;
};

void PrintTo(const pathCase& c, std::ostream* os) { *os << c.name; }

class installPathTest : public ::testing::TestWithParam<pathCase> {};

TEST_P(installPathTest, RefusedNamingThePathAndNothingLaunched) {
  const pathCase& pc = GetParam();
  pathLayout layout;
  const std::string dir = pc.spoil(layout);
  if (dir.empty()) GTEST_SKIP() << "cannot make this case as uid " << ::geteuid();
  fakeNet net;
  core c(dir, net, testConfinement(), quickTimings());
  EXPECT_EQ(c.start(simConfig("{}", freePort())).message(), "unsafe core installation: " + layout.top.path() + pc.want);
  EXPECT_FALSE(c.running());
  EXPECT_FALSE(layout.launched());
}

INSTANTIATE_TEST_SUITE_P(
    table, installPathTest,
    ::testing::Values(
        pathCase{"interpreterOfAnotherUser",
                 [](const pathLayout& l) { return setOwner(l.shell(), anotherUser) ? l.data() : ""; },
                 "/bin/sh is owned by uid 4242, not root or the service's user"},
        pathCase{"interpreterWritableByOthers",
                 [](const pathLayout& l) { return setMode(l.shell(), 0757) ? l.data() : ""; },
                 "/bin/sh is writable by group or others"},
        pathCase{"interpreterFolderWritableByOthers",
                 [](const pathLayout& l) { return setMode(l.bin(), 0777) ? l.data() : ""; },
                 "/bin is writable by group or others"},
        // Through a link: the interpreter is where the link points, and the
        // folder holding the link counts too.
        pathCase{"interpreterLinkInWritableFolder",
                 [](const pathLayout& l) {
                   fs::create_directory(l.top.file("open"));
                   fs::create_symlink(l.shell(), l.top.file("open/sh"));
                   l.writeScript(l.data() + "/xray", l.top.file("open/sh"));
                   return setMode(l.top.file("open"), 0777) ? l.data() : "";
                 },
                 "/open is writable by group or others"},
        pathCase{"interpreterLinkToUnsafeFile",
                 [](const pathLayout& l) {
                   fs::create_symlink(l.shell(), l.top.file("sh-link"));
                   l.writeScript(l.data() + "/xray", l.top.file("sh-link"));
                   return setOwner(l.shell(), anotherUser) ? l.data() : "";
                 },
                 "/bin/sh is owned by uid 4242, not root or the service's user"},
        // A script run by a script: the system runs both.
        pathCase{"nestedInterpreterOfAnotherUser",
                 [](const pathLayout& l) {
                   l.writeScript(l.top.file("bin/inner"), l.shell());
                   l.writeScript(l.data() + "/xray", l.top.file("bin/inner"));
                   return setOwner(l.shell(), anotherUser) ? l.data() : "";
                 },
                 "/bin/sh is owned by uid 4242, not root or the service's user"},
        pathCase{"relativeInterpreter",
                 [](const pathLayout& l) {
                   l.writeScript(l.data() + "/xray", "sh");
                   return l.data();
                 },
                 "/data/xray names an interpreter that is not an absolute path"},
        // Whoever can write above the data folder can swap it between the
        // check and the launch.
        pathCase{"parentWritableByOthers",
                 [](const pathLayout& l) { return setMode(l.top.path(), 0777) ? l.data() : ""; },
                 " is writable by group or others"},
        pathCase{"parentStickyOfAnotherUser",
                 [](const pathLayout& l) {
                   return setMode(l.top.path(), 01777) && setOwner(l.top.path(), anotherUser) ? l.data() : "";
                 },
                 " is owned by uid 4242, not root or the service's user"},
        pathCase{"dataFolderReachedThroughWritableFolder",
                 [](const pathLayout& l) {
                   fs::create_directory(l.top.file("open"));
                   fs::create_symlink(l.data(), l.top.file("open/data"));
                   return setMode(l.top.file("open"), 0777) ? l.top.file("open/data") : "";
                 },
                 "/open is writable by group or others"}),
    [](const auto& param) { return std::string(param.param.name); });

// A root-owned folder with the sticky bit (as /tmp is) is safe above the
// data folder and the interpreter alike, however writable: nobody else can
// rename what is in it.
TEST(installCheck, RootStickyFoldersAndASafeInterpreterRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the folder";
  pathLayout layout;
  ASSERT_EQ(::chmod(layout.top.path().c_str(), 01777), 0);
  ASSERT_EQ(::chown(layout.top.path().c_str(), 0, static_cast<gid_t>(-1)), 0);
  fakeNet net;
  // Unconfined: the interpreter sits in a folder of the test's making, which
  // a confined core may not run from (only the system's program folders and
  // the core itself); what is tried here is the install check.
  coreConfinement unconfined = testConfinement();
  unconfined.unconfined = true;
  core c(layout.data(), net, unconfined, quickTimings());
  EXPECT_FALSE(c.start(simConfig("{}", freePort())));
  EXPECT_TRUE(c.running());
  EXPECT_TRUE(layout.launched());
  c.stop();
}

// A folder and program owned by the service's user, without group or other
// write bits, run (the sandbox, where the service runs as the developer).
TEST(installCheck, OwnFolderAndProgramRun) {
  simFolder folder;
  fakeNet net;
  core c(folder.path(), net, testConfinement(), quickTimings());
  ASSERT_EQ(::chmod(folder.path().c_str(), 0700), 0);
  ASSERT_EQ(::chmod(folder.file("xray").c_str(), 0500), 0);
  EXPECT_FALSE(c.start(simConfig("{}", freePort())));
  EXPECT_TRUE(c.running());
  c.stop();
}

}  // namespace
}  // namespace orvel::coretest
