// The JSON reader and writer against each other: whatever the reader accepts
// must encode to compact, valid UTF-8 without raw control bytes, and decode
// back to the same value (with invalid UTF-8 repaired the way the writer
// does it); the second encoding must equal the first byte for byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "fuzz_check.h"

using namespace orvel;

namespace {

// What the writer never lets through: raw control bytes (so no raw line feed
// either), the three HTML-sensitive characters outside of escapes, U+2028 and
// U+2029, and invalid UTF-8.
void checkEncoding(const std::string& enc) {
  FUZZ_CHECK(fuzz::validUtf8(enc), enc);
  FUZZ_CHECK(enc.find_first_of(std::string_view("<>&\0", 4)) == std::string::npos, enc);
  for (char c : enc) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20, enc);
  FUZZ_CHECK(enc.find("\xE2\x80\xA8") == std::string::npos && enc.find("\xE2\x80\xA9") == std::string::npos, enc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  auto first = decodeJson(input);
  // The stricter and the object-only forms agree with the plain decoder.
  auto whole = decodeJsonWhole(input);
  auto object = decodeJsonObject(input);
  if (!first) {
    FUZZ_CHECK(!whole && !object, input);
    FUZZ_CHECK(!first.err().message().empty(), input);
    return 0;
  }
  if (whole) FUZZ_CHECK(*whole == *first, input);
  FUZZ_CHECK(object.ok() == (first->isObject() || first->isNull()), input);
  if (object) FUZZ_CHECK(first->isNull() ? object->isObject() && object->object().empty() : *object == *first, input);

  const jsonValue& v1 = *first;
  FUZZ_CHECK(v1.clone() == v1, input);

  const std::string enc1 = encodeJson(v1);
  checkEncoding(enc1);
  std::string appended = "x";
  appendJson(appended, v1);
  FUZZ_CHECK(appended == "x" + enc1, input);

  auto second = decodeJsonWhole(enc1);
  FUZZ_CHECK(second.ok(), enc1);
  const jsonValue& v2 = *second;
  const std::string enc2 = encodeJson(v2);

  if (fuzz::allTextValid(v1)) {
    FUZZ_CHECK(v2 == v1, enc1);
    FUZZ_CHECK(enc2 == enc1, enc1 + " | " + enc2);
  } else {
    // Invalid bytes were written as U+FFFD; keys that became equal merged.
    const jsonValue expected = fuzz::repaired(v1);
    FUZZ_CHECK(v2 == expected, enc1);
    FUZZ_CHECK(enc2 == encodeJson(expected), enc1 + " | " + enc2);
    auto third = decodeJsonWhole(enc2);
    FUZZ_CHECK(third.ok() && *third == v2, enc2);
  }
  return 0;
}
