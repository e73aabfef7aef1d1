/*
 * Holds the shared checks of the fuzz harnesses: a fatal reporter and a byte-level UTF-8 model.
 * sequenceLength measures one well-formed sequence at the front of a string. validUtf8 and
 * repairUtf8 walk a string with it, and repairUtf8 writes U+FFFD for each bad byte and then goes
 * on from the next byte. allTextValid and repaired apply those two to every string and key of a
 * JSON value, recursing through arrays and objects. printable escapes bytes for the message that
 * fail prints.
 */
#include "fuzz_check.h"

#include <cstdio>
#include <cstdlib>

namespace orvel::fuzz {

void fail(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "\n*** fuzz invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) {
    const std::string shown = printable(detail, 2000);
    std::fprintf(stderr, "*** %s\n", shown.c_str());
  }
  std::abort();
}

namespace {

// Length of the well-formed sequence at the start of `s`, or 0. Follows the
// table of well-formed byte sequences: the allowed range of the second byte
// depends on the first; later bytes are plain continuation bytes.
size_t sequenceLength(std::string_view s) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(0);
  // ASCII is a whole sequence; continuation bytes, C0, C1 and F5 to FF all reach the final else
  // and give 0.
  if (b0 < 0x80) return 1;
  size_t len = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 == 0xE0) {
    // E0 needs a second byte from A0 to rule out overlong forms; ED stops at 9F to rule out
    // surrogates, F0 starts at 90, and F4 stops at 8F so nothing exceeds U+10FFFF.
    len = 3, lo = 0xA0;
  } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
    len = 3;
  } else if (b0 == 0xED) {
    len = 3, hi = 0x9F;
  } else if (b0 == 0xF0) {
    len = 4, lo = 0x90;
  } else if (b0 >= 0xF1 && b0 <= 0xF3) {
    len = 4;
  } else if (b0 == 0xF4) {
    len = 4, hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the string is invalid, so "\xE2\x82" at the end repairs to
  // two U+FFFD.
  if (s.size() < len) return 0;
  if (byte(1) < lo || byte(1) > hi) return 0;
  for (size_t i = 2; i < len; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return len;
}

}  // namespace

bool validUtf8(std::string_view s) {
  while (!s.empty()) {
    const size_t n = sequenceLength(s);
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

std::string repairUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const size_t n = sequenceLength(s);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Skipping one byte lets a valid byte after a bad one be read again, so "\xC3(" becomes
      // U+FFFD then "(".
      s.remove_prefix(1);
    } else {
      out.append(s.substr(0, n));
      s.remove_prefix(n);
    }
  }
  return out;
}

bool allTextValid(const jsonValue& v) {
  switch (v.type()) {
    case jsonValue::kind::string: return validUtf8(v.text());
    case jsonValue::kind::array:
      for (const jsonValue& e : v.array()) {
        if (!allTextValid(e)) return false;
      }
      return true;
    case jsonValue::kind::object:
      for (const jsonMember& m : v.object()) {
        if (!validUtf8(m.key) || !allTextValid(m.value)) return false;
      }
      return true;
    default: return true;
  }
}

jsonValue repaired(const jsonValue& v) {
  switch (v.type()) {
    case jsonValue::kind::string: return jsonValue::makeString(repairUtf8(v.text()));
    case jsonValue::kind::array: {
      jsonValue a = jsonValue::makeArray();
      for (const jsonValue& e : v.array()) a.array().push_back(repaired(e));
      return a;
    }
    case jsonValue::kind::object: {
      // Members come in byte order of the original keys, which is the order
      // they are written in; a later one replaces an earlier equal key.
      jsonValue o = jsonValue::makeObject();
      for (const jsonMember& m : v.object()) o.object().set(repairUtf8(m.key), repaired(m.value));
      return o;
    }
    default: return v.clone();
  }
}

std::string printable(std::string_view bytes, size_t limit) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // Backslash is escaped too, so a literal "\x" in the input cannot pass for an escape.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xF]);
    }
  }
  if (bytes.size() > limit) out += "...";
  return out;
}

}  // namespace orvel::fuzz
