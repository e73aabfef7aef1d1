// A running service binary with its own socket and data folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/client.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace orvel::testing {

class daemonFixture : public ::testing::Test {
 protected:
  void startService(std::vector<std::string> extraArgs = {}) {
    socket = root.file("orvel.sock");
    dir = root.file("data");
    std::filesystem::create_directories(dir);
    std::vector<std::string> args = {"-socket", socket, "-dir", dir, "-networksetup", root.file("no-networksetup")};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    process = std::make_unique<serviceProcess>(args, root.file("stderr.log"));
    ASSERT_TRUE(process->waitForSocket(socket)) << readFile(root.file("stderr.log"));
    // A reply means the accept loop runs, so the signal watcher is in place:
    // until then SIGTERM and SIGINT still end the process outright.
    ASSERT_EQ(ask(socket, R"({"cmd":"status"})").rfind("{\"ok\":true", 0), 0u);
  }
  std::string stderrText() const { return readFile(root.file("stderr.log")); }

  tempDir root;
  std::string socket;
  std::string dir;
  std::unique_ptr<serviceProcess> process;
};

}  // namespace orvel::testing
