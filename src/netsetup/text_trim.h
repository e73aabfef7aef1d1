// White-space trimming for the tool's output: Unicode white space as UTF-8,
// not just ASCII, because the tool's texts may carry no-break spaces and
// similar characters around what the parsers look at.
#pragma once

#include <string_view>

namespace orvel {

// `s` without the Unicode white space (U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) at
// either end. Bytes that are not valid UTF-8 are never white space.
std::string_view trimSpace(std::string_view s);

}  // namespace orvel
