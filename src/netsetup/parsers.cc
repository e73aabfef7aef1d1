/*
 * Turns the network settings tool's printed text into values. A line splitter feeds a key/value
 * splitter, and parseProxy and asksForPassword fold its pairs into their results. The list,
 * service-listing and error readers scan the lines directly. Every function works only on its
 * argument and keeps no state between calls.
 */
#include "netsetup/parsers.h"

#include <cstdint>
#include <limits>

#include "base/integer_text.h"
#include "netsetup/text_trim.h"

namespace orvel {

namespace {

// Calls `each` with every piece between line feeds, empty pieces included.
template <typename F>
void forEachLine(std::string_view text, F&& each) {
  // A text ending in a line feed yields a final empty piece, so "a\nb\n" gives "a", "b" and "".
  for (;;) {
    const size_t end = text.find('\n');
    each(text.substr(0, end));
    // With npos, substr above took the whole rest, so the last piece has already been passed on.
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// Calls `each` with the trimmed key and value of every line that holds a
// colon; the value is everything after the first one.
template <typename F>
void forEachKeyValue(std::string_view text, F&& each) {
  forEachLine(text, [&](std::string_view line) {
    // Only the first colon splits, so "Server: host:8080" gives key "Server" and value
    // "host:8080".
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    each(trimSpace(line.substr(0, colon)), trimSpace(line.substr(colon + 1)));
  });
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    // Only A–Z are folded; every other byte, including non-ASCII, must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

int64_t parsePortText(std::string_view text) {
  // value_or(0) makes unreadable text and a literal 0 look the same, and restoreProxyKind's Port >
  // 0 test treats both as no port.
  return readInteger(text, integerRule{.plusSign = true, .saturate = true}).value_or(0);
}

proxyState parseProxy(std::string_view text) {
  proxyState state;
  forEachKeyValue(text, [&](std::string_view key, std::string_view value) {
    if (key == "Enabled") {
      // "Yes" and "YES" count as on; any other value, such as "1", leaves it off.
      state.Enabled = equalsIgnoringAsciiCase(value, "yes");
    } else if (key == "Server") {
      state.Server = std::string(value);
    } else if (key == "Port") {
      state.Port = parsePortText(value);
    }
  });
  return state;
}

bool asksForPassword(std::string_view proxyReading) {
  bool asks = false;
  forEachKeyValue(proxyReading, [&](std::string_view key, std::string_view value) {
    // Each matching line overwrites asks, so only the last one decides.
    if (key == "Authenticated Proxy Enabled") asks = value == "1";
  });
  return asks;
}

std::vector<std::string> parseList(std::string_view text) {
  std::vector<std::string> entries;
  // Tested on the whole raw text before splitting: the notice empties the result whatever lines
  // follow it.
  if (text.starts_with("There aren't any")) return entries;
  forEachLine(text, [&](std::string_view line) {
    const std::string_view entry = trimSpace(line);
    if (!entry.empty()) entries.emplace_back(entry);
  });
  return entries;
}

std::vector<std::string> parseServiceListing(std::string_view text) {
  std::vector<std::string> names;
  size_t index = 0;
  forEachLine(text, [&](std::string_view piece) {
    const std::string_view name = trimSpace(piece);
    // index++ sits left of &&, so it counts every piece, empty ones included; only the very first
    // piece can be taken as the note.
    const bool isNote = index++ == 0 && name.find("asterisk") != std::string_view::npos;
    if (isNote || name.empty() || name.front() == '*') return;
    names.emplace_back(name);
  });
  return names;
}

bool reportsError(std::string_view text) {
  bool found = false;
  // Once found is true, the || skips trimming for the remaining lines.
  forEachLine(text, [&](std::string_view line) { found = found || trimSpace(line).starts_with("** Error"); });
  return found;
}

}  // namespace orvel
