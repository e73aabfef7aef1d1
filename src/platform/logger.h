// The service's own log: standard error, one whole line per write, each line
// behind the local date and time "YYYY/MM/DD HH:MM:SS ".
#pragma once

#include <string_view>

namespace orvel {

void logLine(std::string_view text);

}  // namespace orvel
