/*
 * Builds each line in one string, with the date prefix and a newline added if missing, so that one
 * writeAll sends it; a write failure is ignored.
 */
#include "platform/logger.h"

#include <unistd.h>

#include <string>

#include "platform/io.h"
#include "platform/wall_clock.h"

namespace orvel {

void logLine(std::string_view text) {
  std::string line = dateTimePrefix();
  line.append(text);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  (void)writeAll(STDERR_FILENO, line);
}

}  // namespace orvel
