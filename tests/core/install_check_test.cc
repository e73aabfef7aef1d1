// A start runs nothing from a data folder or a program that another user could
// have changed: the refusal names the path, and no process is launched.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "core_fixture.h"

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
