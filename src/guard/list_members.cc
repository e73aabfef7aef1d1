/*
 * Measures and strips blanks (ASCII or UTF-8 Unicode white space) and leading "!" from one list
 * part, the way the core trims each member.
 */
#include "guard/list_members.h"

#include <array>

namespace orvel::guard {
namespace {

// The white space characters beyond ASCII, in UTF-8.
constexpr std::array<std::string_view, 19> wideBlanks{
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

bool asciiBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

size_t leadingBlank(std::string_view text) {
  if (text.empty()) return 0;
  if (asciiBlank(text.front())) return 1;
  // Every table entry starts with a byte of 0x80 or more, so a lower byte that is not an ASCII
  // blank needs no table search.
  if (static_cast<unsigned char>(text.front()) < 0x80) return 0;
  for (std::string_view b : wideBlanks) {
    if (text.starts_with(b)) return b.size();
  }
  return 0;
}

size_t trailingBlank(std::string_view text) {
  if (text.empty()) return 0;
  if (asciiBlank(text.back())) return 1;
  // Same shortcut at the end: every table entry ends with a byte of 0x80 or more.
  if (static_cast<unsigned char>(text.back()) < 0x80) return 0;
  for (std::string_view b : wideBlanks) {
    if (text.ends_with(b)) return b.size();
  }
  return 0;
}

std::string_view trimMember(std::string_view part) {
  // "!" and blanks may mix in any order in front, so " ! !x" becomes "x".
  for (;;) {
    if (!part.empty() && part.front() == '!') {
      part.remove_prefix(1);
    } else if (const size_t n = leadingBlank(part); n > 0) {
      part.remove_prefix(n);
    } else {
      break;
    }
  }
  while (const size_t n = trailingBlank(part)) part.remove_suffix(n);
  return part;
}

}  // namespace orvel::guard
