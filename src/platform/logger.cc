#include "platform/logger.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "platform/io.h"

namespace orvel {

namespace {
struct tm localNow() {
  const time_t now = ::time(nullptr);
  struct tm parts {};
  ::localtime_r(&now, &parts);
  return parts;
}
}  // namespace

std::string clockPrefix() {
  const struct tm t = localNow();
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d ", t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::string dateTimePrefix() {
  const struct tm t = localNow();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

void logLine(std::string_view text) {
  std::string line = dateTimePrefix();
  line.append(text);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  (void)writeAll(STDERR_FILENO, line);
}

}  // namespace orvel
