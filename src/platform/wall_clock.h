// The wall clock in local time at one-second resolution: the seconds now, and
// the time stamps the logs put before their lines.
#pragma once

#include <cstdint>
#include <string>

namespace orvel {

// Seconds since the epoch (wall clock).
int64_t wallClockSeconds();

// Writes "HH:MM:SS " (nine characters, no terminator) of `seconds` in local
// time to `out`. The core log forms it once per second and reuses it.
void formatClockPrefix(int64_t seconds, char out[9]);
// "HH:MM:SS " of the local time now (the core log's entry prefix).
std::string clockPrefix();
// "YYYY/MM/DD HH:MM:SS " of the local time now (the service log's prefix).
std::string dateTimePrefix();

}  // namespace orvel
