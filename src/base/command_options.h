// The option syntax of the service's and orvelctl's command lines, read by
// one scanner: "-name value", "-name=value", or the same with two dashes; a
// switch (no value of its own) takes only the "=value" form. Scanning stops
// at the first argument that is not an option, or after "--".
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

struct flagDefinition {
  std::string_view name;
  bool isSwitch = false;  // takes no separate value argument
};

enum class optionOutcome {
  proceed,  // every option was taken; the command (if any) starts at `next`
  help,     // "-h" or "-help" was given
  bad,      // `problem` says what is wrong
};

struct optionScan {
  optionOutcome outcome = optionOutcome::proceed;
  std::string problem;
  // The first argument after the options (and after a "--").
  size_t next = 0;
};

// Called for each option in order, with its value (for a switch, only when
// given as "=value"). Returns the problem with it, or "" to go on.
using optionTaker = std::function<std::string(std::string_view name, const std::optional<std::string>& value)>;

// Scans the options at the start of `args` (without the program name).
// Problems, the first one ends the scan: "bad flag syntax: <arg>", "flag
// provided but not defined: -<name>", "flag needs an argument: -<name>", or
// what `take` returned.
// The value of a switch given as "=value", in the spellings Go's flag
// package takes ("1", "t", "true", "0", "f", "false", ...); nothing for
// any other text.
std::optional<bool> switchValue(const std::string& text);

optionScan scanOptions(const std::vector<std::string>& args, std::span<const flagDefinition> known,
                       const optionTaker& take);

}  // namespace orvel
