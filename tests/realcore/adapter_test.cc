// The launch adapter on its own, with a stand-in v2ray that reports what it
// was given: the command line it accepts, the one it passes on, the asset
// and confdir variables, standard input, and that it replaces itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "realcore/realcore_support.h"
#include "support/temp_dir.h"

namespace orvel::testing {
namespace {

// Prints its process id, its arguments, the variables that steer v2ray or
// xray (sorted), and its standard input; exits with a status of its own.
// The first line, naming the shell, is added by writeFakeV2ray.
constexpr const char* reportingV2ray = R"sh(
echo "pid=$$"
echo "args=$*"
env | grep -e '^V2RAY_' -e '^v2ray\.' -e '^XRAY_' | LC_ALL=C sort
echo "stdin=$(cat)"
exit 7
)sh";

class adapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root.file("bin"));
    writeFakeV2ray("/bin/sh");
    std::filesystem::copy_file(v2rayAdapter(), root.file("xray"));
    std::filesystem::permissions(root.file("xray"), std::filesystem::perms(0755));
  }

  void writeFakeV2ray(const std::string& shell) const {
    writeFile(root.file("bin/v2ray"), "#!" + shell + reportingV2ray, 0755);
  }

  // Runs the adapter as the service does, or through `shell` when given.
  programRun runAdapter(const std::vector<std::string>& args, std::vector<std::string> env = {},
                        const std::string& input = "", const std::string& shell = "") const {
    std::vector<std::string> argv;
    if (!shell.empty()) argv.push_back(shell);
    argv.push_back(root.file("xray"));
    argv.insert(argv.end(), args.begin(), args.end());
    env.push_back("PATH=" + root.file("bin") + ":/usr/bin:/bin");
    return runProgram(argv, input, env);
  }

  tempDir root;
};

TEST_F(adapterTest, refusesEveryOtherCommandLine) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"run"},
      {"run", "-c"},
      {"run", "-c", "stdin:", "-format", "json"},
      {"run", "-config", "stdin:"},
      {"-c", "stdin:"},
      {"run", "-c", "config.json"},
      {"run", "-c", "stdin"},
      {"version"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += " " + a;
    SCOPED_TRACE("xray" + shown);
    const auto run = runAdapter(args);
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.output.find("expected the arguments: run -c stdin:"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("args="), std::string::npos) << "v2ray was started: " << run.output;
  }
}

TEST_F(adapterTest, replacesItselfWithV2rayGivenItsOwnFlagsAndTheServiceAssetFolder) {
  struct envCase {
    const char* name;
    std::vector<std::string> env;
    std::string expectedVariables;
  };
  const std::vector<envCase> cases = {
      {"asset folder from the service; stray settings dropped",
       {"XRAY_LOCATION_ASSET=/data folder", "V2RAY_LOCATION_ASSET=/elsewhere", "v2ray.location.asset=/elsewhere",
        "V2RAY_LOCATION_CONFDIR=/conf.d", "v2ray.location.confdir=/conf.d"},
       "V2RAY_LOCATION_ASSET=/data folder\nXRAY_LOCATION_ASSET=/data folder\n"},
      {"no asset folder from the service", {"V2RAY_LOCATION_ASSET=/elsewhere"}, ""},
  };
  // Some shells pass on variables whose names hold dots (bash) and some drop
  // them (dash); where /bin/sh is bash, the adapter itself must remove them.
  // Both the adapter and the stand-in run by each shell in turn.
  std::vector<std::string> shells = {""};
  if (const std::string bash = findProgram("bash"); !bash.empty()) shells.push_back(bash);
  for (const auto& shell : shells) {
    writeFakeV2ray(shell.empty() ? "/bin/sh" : shell);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (shell.empty() ? "" : ", run by " + shell));
      const auto run = runAdapter({"run", "-c", "stdin:"}, c.env, R"({"log":{"loglevel":"info"}})", shell);
      EXPECT_EQ(run.code, 7);
      // Same process id: the service's signals and its wait reach v2ray itself.
      EXPECT_EQ(run.output, "pid=" + std::to_string(run.pid) + "\nargs=-config stdin: -format json\n" +
                                c.expectedVariables + "stdin={\"log\":{\"loglevel\":\"info\"}}\n");
    }
  }
}

}  // namespace
}  // namespace orvel::testing
