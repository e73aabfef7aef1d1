// Names for parameterised cases that are given as text (a configuration, a
// request): readable in test listings and the same on every build.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace orvel::testing {

// The case's index, then its text with letters and digits kept and every
// other run of characters made one '_'. The index keeps apart texts that
// differ only in punctuation ("host:-5" and "host:5").
inline std::string textCaseName(size_t index, std::string_view text) {
  std::string name = std::to_string(index);
  for (const char ch : text) {
    if (std::isalnum(static_cast<unsigned char>(ch))) {
      name += ch;
    } else if (name.back() != '_') {
      name += '_';
    }
  }
  while (name.back() == '_') name.pop_back();
  return name;
}

}  // namespace orvel::testing
