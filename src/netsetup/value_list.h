// How networksetup takes a list setting (DNS servers, bypass domains).
#pragma once

#include <string>
#include <vector>

namespace orvel {

// Appends `values` to a tool invocation, or the word "Empty", which is how
// the tool is told to clear the list.
inline void appendValuesOrEmpty(std::vector<std::string>& args, const std::vector<std::string>& values) {
  if (values.empty()) {
    args.emplace_back("Empty");
  } else {
    args.insert(args.end(), values.begin(), values.end());
  }
}

}  // namespace orvel
