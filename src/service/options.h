// The service's command line: four options, each "-name value",
// "-name=value", or the same with two dashes. Parsing stops at the first
// argument that is not an option, or after "--"; later arguments are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvel {

struct options {
  std::string socket = "/var/run/orvel-core.sock";
  int64_t owner = -1;
  std::string dir = "/Library/Application Support/Orvel";
  std::string networksetup = "/usr/sbin/networksetup";
};

struct parsedOptions {
  options values;
  // -1: go on and run. Otherwise exit at once with this status after writing
  // `message` to standard error (0 for -h/-help, 2 for a bad command line).
  int exitStatus = -1;
  std::string message;
};

parsedOptions parseOptions(const std::vector<std::string>& args, const std::string& program);

// The usage text: every option with its type, help text and default.
std::string usageText(const std::string& program);

}  // namespace orvel
