// The service's command line: six options in the shared option syntax
// (base/command_options.h); arguments after the options are ignored.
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
  // The user of a core without a tun inbound (when the service runs as root).
  std::string coreUser = "nobody";
  // Cores run without the confinement, with the service's privileges.
  bool unconfinedCore = false;
};

struct parsedOptions {
  options values;
  // Exit at once with `exitStatus` after writing `message` to standard error
  // (-h/-help, or a bad command line); otherwise run.
  bool exitNow = false;
  int exitStatus = 0;  // 0 for -h/-help, 2 for a bad command line
  std::string message;
};

parsedOptions parseOptions(const std::vector<std::string>& args, const std::string& program);

// The usage text: every option with its type, help text and default.
std::string usageText(const std::string& program);

}  // namespace orvel
