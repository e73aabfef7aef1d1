/*
 * Reads the wall clock in whole seconds and renders a seconds value as a local-time "HH:MM:SS "
 * prefix.
 */
#include "platform/proc_clock.h"

#include <time.h>

namespace orvel {

int64_t wallClockSeconds() { return static_cast<int64_t>(::time(nullptr)); }

void formatClockPrefix(int64_t seconds, char out[9]) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts {};
  ::localtime_r(&t, &parts);
  auto two = [](int v, char* at) {
    // Writes two decimal digits: the % 10 on the tens digit keeps a single digit, so 7 gives "07"
    // and 23 gives "23".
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

}  // namespace orvel
