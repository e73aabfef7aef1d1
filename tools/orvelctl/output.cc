#include "orvelctl/output.h"

#include <errno.h>

#include "platform/io.h"

namespace orvel::ctl {

int printOut(std::string_view text) {
  if (auto e = writeAll(1, text)) {
    if (e.code() != EPIPE) printErr("orvelctl: writing standard output: " + e.message() + "\n");
    return 1;
  }
  return 0;
}

void printErr(std::string_view text) {
  // Nowhere left to report a failure to write to standard error.
  (void)writeAll(2, text);
}

int fail(const std::string& message) {
  printErr("orvelctl: " + message + "\n");
  return 1;
}

}  // namespace orvel::ctl
