// The one integer reader under each caller's rule: sign, range, saturation.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "base/integer_text.h"

namespace orvel {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// One text read under two rules; nullopt in a column means that rule rejects it.
struct readCase {
  const char* text;
  std::optional<int64_t> strict;     // integerRule{}
  std::optional<int64_t> saturated;  // {.plusSign = true, .saturate = true}
};

TEST(readInteger, signsRangeAndSaturation) {
  // The strict rule rejects a plus sign and any overflow; the saturating rule clamps overflow to
  // the nearer limit, so "-9223372036854775809" gives kMin. Spaces, fractions, exponents, hex and
  // a lone sign fail under both rules.
  const readCase cases[] = {
      {"0", 0, 0},
      {"8080", 8080, 8080},
      {"007", 7, 7},
      {"-0", 0, 0},
      {"-42", -42, -42},
      {"+42", std::nullopt, 42},
      {"9223372036854775807", kMax, kMax},
      {"9223372036854775808", std::nullopt, kMax},
      {"-9223372036854775808", kMin, kMin},
      {"-9223372036854775809", std::nullopt, kMin},
      {"99999999999999999999999", std::nullopt, kMax},
      {"", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
  };
  for (const readCase& c : cases) {
    // Tags each failed expectation with the case's text.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readInteger(c.text, integerRule{}), c.strict);
    EXPECT_EQ(readInteger(c.text, integerRule{.plusSign = true, .saturate = true}), c.saturated);
  }
}

TEST(splitDecimal, keepsEveryDigitWhateverTheLength) {
  // splitDecimal only separates the sign: leading zeros and digits far past the int64 range stay
  // as text, while a plus sign under the strict rule or a stray letter fails.
  const auto parts = splitDecimal("-000123456789012345678901234567890", integerRule{});
  ASSERT_TRUE(parts);
  EXPECT_TRUE(parts->negative);
  EXPECT_EQ(parts->digits, "000123456789012345678901234567890");
  EXPECT_FALSE(splitDecimal("+1", integerRule{}));
  EXPECT_FALSE(splitDecimal("12a", integerRule{}));
}

}  // namespace
}  // namespace orvel
