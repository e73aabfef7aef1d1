/*
 * Reads base-10 integer text in two steps: splitDecimal removes one sign and checks that only
 * digits remain, then readInteger adds up those digits in unsigned 64 bits against the limit for
 * that sign.
 */
#include "base/integer_text.h"

#include <limits>

namespace orvel {

std::optional<decimalParts> splitDecimal(std::string_view text, integerRule rule) {
  decimalParts parts;
  if (!text.empty() && (text.front() == '-' || (rule.plusSign && text.front() == '+'))) {
    parts.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Empty text or a lone sign has no digits, so it fails.
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  parts.digits = text;
  return parts;
}

std::optional<int64_t> readInteger(std::string_view text, integerRule rule) {
  const auto parts = splitDecimal(text, rule);
  if (!parts) return std::nullopt;
  // The magnitude is counted up to the limit of the sign's side: |INT64_MIN|
  // is one more than INT64_MAX.
  constexpr uint64_t maxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  const uint64_t limit = parts->negative ? maxPositive + 1 : maxPositive;
  uint64_t magnitude = 0;
  for (char c : parts->digits) {
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests whether magnitude*10+digit would exceed the limit without overflowing: with limit
    // INT64_MAX and magnitude 922337203685477580, digit 8 gives (limit-8)/10 = 922337203685477579
    // and overflows, while digit 7 fits.
    if (magnitude > (limit - digit) / 10) {
      if (!rule.saturate) return std::nullopt;
      magnitude = limit;
      break;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (!parts->negative) return static_cast<int64_t>(magnitude);
  // INT64_MIN's magnitude is one past INT64_MAX, so it cannot be negated as an int64.
  if (magnitude == maxPositive + 1) return std::numeric_limits<int64_t>::min();
  return -static_cast<int64_t>(magnitude);
}

}  // namespace orvel
