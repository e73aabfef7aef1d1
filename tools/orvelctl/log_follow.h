// log -f: poll the core's log and print only the lines not printed before.
//
// The log is a bounded ring of "HH:MM:SS text" lines: between two polls the
// oldest lines may have dropped off the front, new ones arrived at the end,
// and a new core empties it altogether. So a poll's lines are matched against
// the previous poll's by overlap, not by count.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::ctl {

constexpr std::chrono::milliseconds followInterval{500};

// The log text split at newlines; the empty log has no lines.
std::vector<std::string> splitLogLines(std::string_view text);

// How many lines at the start of `current` were already shown: the longest
// run of lines that ends `previous` and begins `current`. 0 when none does
// (the log was emptied, or more than a whole ring went by), so every line of
// `current` is new.
size_t seenPrefixLength(const std::vector<std::string>& previous, const std::vector<std::string>& current);

// Prints the log, then every `interval` the lines that are new, until the
// process is ended by a signal. Returns 1 (after a message on standard
// error) when the service cannot be asked or refuses.
int followLog(const std::string& socketPath, std::chrono::milliseconds interval = followInterval);

}  // namespace orvel::ctl
