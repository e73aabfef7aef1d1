// Shared pieces of the fuzz harnesses: a failure that stops the fuzzer with a
// readable message, and an independent model of how the JSON writer treats
// text that is not valid UTF-8 (each offending byte becomes U+FFFD), so that
// a round trip can be compared exactly even for such input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.h"

namespace orvel::fuzz {

// Prints `what` and `detail` (escaped) to standard error and aborts, which
// libFuzzer reports as a crash and saves the input for.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

#define FUZZ_CHECK(cond, detail)                                             \
  do {                                                                       \
    if (!(cond)) ::orvel::fuzz::fail("check failed: " #cond, (detail));     \
  } while (0)

// True when every byte of `s` belongs to a well-formed UTF-8 sequence
// (no overlong forms, no surrogates, nothing above U+10FFFF).
bool validUtf8(std::string_view s);
// `s` with every byte that is not part of a well-formed sequence replaced by
// U+FFFD, one replacement per byte.
std::string repairUtf8(std::string_view s);
// True when every string and key below `v` is valid UTF-8.
bool allTextValid(const jsonValue& v);
// What `v` becomes after encoding and decoding: a deep copy with every string
// and key repaired; keys that become equal keep the value of the one written
// last (the greater original key). Recurses once per level of nesting, which
// the decoder bounds.
jsonValue repaired(const jsonValue& v);

// `bytes` as printable text for failure messages (at most `limit` bytes).
std::string printable(std::string_view bytes, size_t limit = 400);

}  // namespace orvel::fuzz
