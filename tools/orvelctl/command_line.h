// orvelctl's command line: options first ("-socket PATH", the switch
// "-json"), in the service's own option syntax (base/command_options.h),
// then one command with its own arguments.
#pragma once

#include <string>
#include <vector>

namespace orvel::ctl {

constexpr const char* defaultSocketPath = "/var/run/orvel-core.sock";

enum class verb { hello, status, log, stop, start, sysproxySet, sysproxyClear };

struct command {
  std::string socket = defaultSocketPath;
  bool json = false;
  verb what = verb::hello;
  bool follow = false;     // log -f
  std::string configPath;  // start FILE ("-" is standard input)
  std::string port;        // sysproxy set PORT: a decimal integer, leading zeros dropped
  std::string sysproxyAction;  // "clear" or "repair" as typed (both clear)
};

struct parsedCommand {
  command cmd;
  // Exit at once with `exitStatus` after writing `message` to standard error
  // (-h/-help, or bad usage); otherwise go on with `cmd`.
  bool exitNow = false;
  int exitStatus = 0;  // 0 for -h/-help, 2 for bad usage
  std::string message;
};

parsedCommand parseCommandLine(const std::vector<std::string>& args);

std::string usageText();

// `text` as a JSON integer: an optional minus and decimal digits, with
// leading zeros dropped ("08080" -> "8080", "-0" stays). Empty when `text` is
// not a decimal integer. The range is the service's to judge.
std::string decimalInteger(const std::string& text);

}  // namespace orvel::ctl
