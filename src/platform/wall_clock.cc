/*
 * Reads the wall clock and formats local-time prefixes with localtime_r, which needs no shared
 * static buffer: by hand for the fixed nine-character form, with snprintf for the date form.
 */
#include "platform/wall_clock.h"

#include <time.h>

#include <cstdio>

namespace orvel {

int64_t wallClockSeconds() { return static_cast<int64_t>(::time(nullptr)); }

void formatClockPrefix(int64_t seconds, char out[9]) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts {};
  ::localtime_r(&t, &parts);
  auto two = [](int v, char* at) {
    // Hours, minutes and seconds are below 100, so two digits suffice; 7 becomes "07".
    at[0] = static_cast<char>('0' + (v / 10) % 10);
    at[1] = static_cast<char>('0' + v % 10);
  };
  two(parts.tm_hour, out);
  out[2] = ':';
  two(parts.tm_min, out + 3);
  out[5] = ':';
  two(parts.tm_sec, out + 6);
  out[8] = ' ';
}

std::string clockPrefix() {
  char prefix[9];
  formatClockPrefix(wallClockSeconds(), prefix);
  // The length is given explicitly because the buffer has no terminator.
  return std::string(prefix, sizeof prefix);
}

std::string dateTimePrefix() {
  const time_t now = ::time(nullptr);
  struct tm t {};
  ::localtime_r(&now, &t);
  char buf[64];
  // tm counts years from 1900 and months from 0, hence the two offsets.
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

}  // namespace orvel
