// The one reader of base-10 integers written as text: ports in
// configurations and tool output, numbers in backups and requests, the
// owner option, orvelctl's port. Each caller states its rule: whether a "+"
// may lead, and whether a value beyond the 64-bit range is refused or held
// at the nearest limit. A "-" may always lead; leading zeros are allowed;
// nothing else (no space, no fraction, no exponent) is.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvel {

struct integerRule {
  bool plusSign = false;  // a leading "+" is accepted
  bool saturate = false;  // out of range gives INT64_MIN/INT64_MAX instead of nothing
};

// A decimal integer's text taken apart: its sign and its one or more digits.
struct decimalParts {
  bool negative = false;
  std::string_view digits;
};

// The sign and digits of `text`, or nothing when it is not a decimal integer
// under `rule`'s sign rule.
std::optional<decimalParts> splitDecimal(std::string_view text, integerRule rule);

// The value of `text`, or nothing when it is not a decimal integer, or it is
// beyond the 64-bit range and the rule does not saturate.
std::optional<int64_t> readInteger(std::string_view text, integerRule rule);

}  // namespace orvel
