// Helpers for the tests that run a real proxy core: finding programs, running
// one and taking its output. Free ports come from support/client.h,
// processes are looked at with support/process_table.h.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace orvel::testing {

// Path of the launch adapter that the build puts beside the service.
std::string v2rayAdapter();

// Full path of `name` on PATH, or of `fallback` when that is executable; ""
// when neither is.
std::string findProgram(const std::string& name, const std::string& fallback = "");

struct programRun {
  int code = -1;       // exit status, -1 for a signal or a failed launch
  pid_t pid = -1;
  std::string output;  // standard output and standard error, merged
};

// Runs `argv` (argv[0] looked up on PATH when it has no slash) with `stdinText`
// on its standard input, waits for it and returns its merged output. `env`
// replaces the environment when given.
programRun runProgram(const std::vector<std::string>& argv, const std::string& stdinText = "",
                      const std::optional<std::vector<std::string>>& env = std::nullopt);


}  // namespace orvel::testing
