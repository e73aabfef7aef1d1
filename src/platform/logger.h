// The service's own log: standard error, one whole line per write, each line
// behind the local date and time "YYYY/MM/DD HH:MM:SS ".
#pragma once

#include <string>
#include <string_view>

namespace orvel {

void logLine(std::string_view text);

// "HH:MM:SS " of the local time now (the core log's entry prefix).
std::string clockPrefix();
// "YYYY/MM/DD HH:MM:SS " of the local time now.
std::string dateTimePrefix();

}  // namespace orvel
