// The wall clock at one-second resolution, for time stamps that are formed
// once per second and reused.
#pragma once

#include <cstdint>

namespace orvel {

// Seconds since the epoch (wall clock).
int64_t wallClockSeconds();

// Writes "HH:MM:SS " (nine characters, no terminator) of `seconds` in local
// time to `out`.
void formatClockPrefix(int64_t seconds, char out[9]);

}  // namespace orvel
