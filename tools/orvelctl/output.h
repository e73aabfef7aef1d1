// Writing to standard output and standard error.
#pragma once

#include <string>
#include <string_view>

namespace orvel::ctl {

// Writes `text` to standard output. 0 when written; 1 when standard output
// is gone (a reader that closed a pipe early ends orvelctl quietly; any other
// failure is reported on standard error).
int printOut(std::string_view text);
// Writes `text` to standard error as it is.
void printErr(std::string_view text);
// "orvelctl: MESSAGE" and a newline on standard error; returns 1.
int fail(const std::string& message);

}  // namespace orvel::ctl
