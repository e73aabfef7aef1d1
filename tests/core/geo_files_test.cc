// The geo files a configuration names must be in the data folder, safe from
// other users, before anything is stopped or launched: a file the folder
// lacks would be looked up by the core in system folders.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "core_fixture.h"

namespace orvel::coretest {
namespace {

namespace fs = std::filesystem;

vettedConfig namingGeoFiles(std::vector<std::string> names) {
  const int port = freePort();
  coreFacts facts;
  facts.apiPort = port;
  facts.bindPorts = {port};
  facts.geoFiles = std::move(names);
  return vettedForTests(simDocument("{}", port), std::move(facts));
}

struct geoCase {
  const char* name;
  std::function<bool(const simFolder&)> place;  // puts "geo.dat" there; false when it cannot here
};

void PrintTo(const geoCase& c, std::ostream* os) { *os << c.name; }

class geoFileRefused : public ::testing::TestWithParam<geoCase> {};

// Refused with nothing stopped: the running core stays, and is the same one.
TEST_P(geoFileRefused, RunningCoreUntouched) {
  simFolder folder;
  fakeNet net;
  core c(folder.path(), net, testConfinement(), quickTimings());
  ASSERT_FALSE(c.start(simConfig("{}", freePort())));
  const std::vector<pid_t> before = folder.launchedPids();
  if (!GetParam().place(folder)) GTEST_SKIP() << "cannot make this case as uid " << ::geteuid();

  const error e = c.start(namingGeoFiles({"geoip.dat", "geo.dat"}));
  EXPECT_EQ(e.message(), "config rejected: geo file geo.dat is not in " + folder.path());
  EXPECT_TRUE(c.running());
  EXPECT_EQ(folder.launchedPids(), before);
  c.stop();
}

void writeGeo(const std::string& path, mode_t mode = 0644) { orvel::testing::writeFile(path, "geo", mode); }

INSTANTIATE_TEST_SUITE_P(
    table, geoFileRefused,
    ::testing::Values(
        geoCase{"missing",
                [](const simFolder& f) {
                  writeGeo(f.file("geoip.dat"));
                  return true;
                }},
        // A link would let the core read whatever it points at.
        geoCase{"link",
                [](const simFolder& f) {
                  writeGeo(f.file("geoip.dat"));
                  writeGeo(f.file("real.dat"));
                  fs::create_symlink(f.file("real.dat"), f.file("geo.dat"));
                  return true;
                }},
        geoCase{"folder",
                [](const simFolder& f) {
                  writeGeo(f.file("geoip.dat"));
                  return fs::create_directory(f.file("geo.dat"));
                }},
        geoCase{"writableByGroup",
                [](const simFolder& f) {
                  writeGeo(f.file("geoip.dat"));
                  writeGeo(f.file("geo.dat"));
                  return ::chmod(f.file("geo.dat").c_str(), 0664) == 0;
                }},
        geoCase{"ownedByAnotherUser",
                [](const simFolder& f) {
                  writeGeo(f.file("geoip.dat"));
                  writeGeo(f.file("geo.dat"));
                  return ::chown(f.file("geo.dat").c_str(), 4242, static_cast<gid_t>(-1)) == 0;
                }}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(geoFiles, PresentAndSafeRun) {
  simFolder folder;
  fakeNet net;
  core c(folder.path(), net, testConfinement(), quickTimings());
  writeGeo(folder.file("geoip.dat"), 0444);
  writeGeo(folder.file("geo.dat"));
  EXPECT_FALSE(c.start(namingGeoFiles({"geo.dat", "geoip.dat"})));
  EXPECT_TRUE(c.running());
  c.stop();
}

}  // namespace
}  // namespace orvel::coretest
