// How the core reads a string that stands for a list: a list member given as
// one string is that string split at its commas, each part trimmed of blanks,
// and rules that may be reversed lose any number of leading "!". The policy
// reads every string of a document this way, whatever its key, since the
// core family keeps adding members it reads so.
#pragma once

#include <string_view>

namespace orvel::guard {

// Calls `f(member)` for each part of `text` as described above, trimmed of
// blanks at both ends and of any mix of blanks and "!" in front; stops at
// the first call that returns true and returns true then. Blanks are the
// characters Unicode calls white space (ASCII tab to carriage return and
// space, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000), in UTF-8.
template <typename F>
bool anyListMember(std::string_view text, F f);

// The length of the blank at the start (or the end) of `text`, 0 if none.
size_t leadingBlank(std::string_view text);
size_t trailingBlank(std::string_view text);

// `part` without blanks at either end and without blanks or "!" in front.
std::string_view trimMember(std::string_view part);

template <typename F>
bool anyListMember(std::string_view text, F f) {
  for (;;) {
    const size_t comma = text.find(',');
    if (f(trimMember(text.substr(0, comma)))) return true;
    if (comma == std::string_view::npos) return false;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace orvel::guard
