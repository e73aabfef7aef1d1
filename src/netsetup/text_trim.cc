#include "netsetup/text_trim.h"

#include <array>

namespace orvel {

namespace {

// UTF-8 encodings of the white-space characters above U+007F. Each begins
// with a lead byte, so matching one at the end of a text finds a whole
// character, never the tail of a longer one.
constexpr std::array<std::string_view, 18> wideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
};
constexpr std::string_view ideographicSpace = "\xE3\x80\x80";

bool asciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

size_t spaceAtFront(std::string_view s) {
  if (s.empty()) return 0;
  if (asciiSpace(s.front())) return 1;
  for (std::string_view w : wideSpaces) {
    if (s.starts_with(w)) return w.size();
  }
  return s.starts_with(ideographicSpace) ? ideographicSpace.size() : 0;
}

size_t spaceAtBack(std::string_view s) {
  if (s.empty()) return 0;
  if (asciiSpace(s.back())) return 1;
  for (std::string_view w : wideSpaces) {
    if (s.ends_with(w)) return w.size();
  }
  return s.ends_with(ideographicSpace) ? ideographicSpace.size() : 0;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  while (size_t n = spaceAtFront(s)) s.remove_prefix(n);
  while (size_t n = spaceAtBack(s)) s.remove_suffix(n);
  return s;
}

}  // namespace orvel
