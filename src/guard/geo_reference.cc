#include "guard/geo_reference.h"

#include <algorithm>
#include <string>

namespace orvel::guard {
namespace {

constexpr char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The bytes of `text` that stand for the ASCII letter `want` (lower case)
// at its start, 0 if none. The core compares some prefixes folding case and
// lowers others, and both map these non-ASCII letters onto ASCII ones.
size_t letterLength(std::string_view text, char want) {
  if (text.empty()) return 0;
  if (lowerAscii(text.front()) == want) return 1;
  switch (want) {
    case 'k':
      return text.starts_with("\xE2\x84\xAA") ? 3 : 0;  // U+212A KELVIN SIGN
    case 's':
      return text.starts_with("\xC5\xBF") ? 2 : 0;  // U+017F LONG S
    case 'i':
      // U+0130 (dotted capital I) and U+0131 (dotless small i)
      return text.starts_with("\xC4\xB0") || text.starts_with("\xC4\xB1") ? 2 : 0;
    default:
      return 0;
  }
}

// The length of the prefix of `text` that reads as `prefix` (lower-case
// letters, other characters exact), 0 if it does not.
size_t foldedPrefix(std::string_view text, std::string_view prefix) {
  size_t at = 0;
  for (char c : prefix) {
    const std::string_view rest = text.substr(at);
    size_t n = 0;
    if (c >= 'a' && c <= 'z') {
      n = letterLength(rest, c);
    } else if (!rest.empty() && rest.front() == c) {
      n = 1;
    }
    if (n == 0) return 0;
    at += n;
  }
  return at;
}

bool plainName(std::string_view name) {
  if (name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return c >= ' ' && c <= '~' && c != '/' && c != '\\'; });
}

// The word between "ext-" and ":" ("domain", "ip", or one a newer core adds).
bool qualifierWord(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
  });
}

void add(geoFileNames* found, std::string name) {
  if (found == nullptr) return;
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), lowerAscii);
  if (lower != name) found->insert(std::move(lower));
  found->insert(std::move(name));
}

}  // namespace

bool plainGeoReference(std::string_view member, geoFileNames* found) {
  if (foldedPrefix(member, "geosite:") != 0) {
    add(found, "geosite.dat");
    return true;
  }
  if (foldedPrefix(member, "geoip:") != 0) {
    add(found, "geoip.dat");
    return true;
  }
  const size_t ext = foldedPrefix(member, "ext");
  if (ext == 0 || ext == member.size() || (member[ext] != ':' && member[ext] != '-')) return true;
  std::string_view rest = member.substr(ext + 1);
  if (rest.find_first_of("/\\") != std::string_view::npos || rest.find("..") != std::string_view::npos) return false;
  if (member[ext] == '-') {
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos || !qualifierWord(rest.substr(0, colon))) return true;
    rest.remove_prefix(colon + 1);
  }
  const std::string_view name = rest.substr(0, rest.find(':'));
  // No name reads as the data folder itself, which the core cannot load.
  if (name.empty()) return true;
  if (!plainName(name)) return false;
  add(found, std::string(name));
  return true;
}

}  // namespace orvel::guard
