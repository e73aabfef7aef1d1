// The JSON writer: compact output, an explicit stack instead of recursion,
// and runs of bytes that need no escape copied in one piece.
#include <cstdint>
#include <vector>

#include "base/json.h"

namespace orvel {

namespace {

enum byteClass : uint8_t {
  kPlain = 0,
  kEscape = 1,  // written as a backslash escape
  kHigh = 2,    // starts a multi-byte sequence (or is not UTF-8 at all)
};

struct classTable {
  uint8_t cls[256] = {};
  constexpr classTable() {
    for (int c = 0; c < 0x20; ++c) cls[c] = kEscape;
    cls[static_cast<unsigned char>('"')] = kEscape;
    cls[static_cast<unsigned char>('\\')] = kEscape;
    // Kept out of replies and files that may end up inside HTML.
    cls[static_cast<unsigned char>('<')] = kEscape;
    cls[static_cast<unsigned char>('>')] = kEscape;
    cls[static_cast<unsigned char>('&')] = kEscape;
    for (int c = 0x80; c < 0x100; ++c) cls[c] = kHigh;
  }
};
constexpr classTable kClasses;

// Length of the valid UTF-8 sequence at `s`, or 0 when its first byte is not
// the start of one: overlong forms, UTF-16 surrogates, code points above
// U+10FFFF and cut-off sequences are all invalid, and then only the first
// byte is consumed, so every offending byte gets its own replacement.
size_t utf8Length(const unsigned char* s, size_t n) {
  const unsigned char c = s[0];
  auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < n && s[i] >= lo && s[i] <= hi;
  };
  if (c < 0xC2) return 0;  // a continuation byte, or C0/C1 (always overlong)
  if (c < 0xE0) return cont(1) ? 2 : 0;
  if (c < 0xF0) {
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;  // E0 80..9F: overlong
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;  // ED A0..BF: surrogates
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (c < 0xF5) {
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;  // F0 80..8F: overlong
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;  // F4 90..: above U+10FFFF
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

void writeEscape(std::string& o, unsigned char c) {
  static constexpr char hex[] = "0123456789abcdef";
  switch (c) {
    case '"': o.append("\\\"", 2); return;
    case '\\': o.append("\\\\", 2); return;
    case '\b': o.append("\\b", 2); return;
    case '\f': o.append("\\f", 2); return;
    case '\n': o.append("\\n", 2); return;
    case '\r': o.append("\\r", 2); return;
    case '\t': o.append("\\t", 2); return;
    default: {
      const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      o.append(u, sizeof u);
    }
  }
}

void writeString(std::string& o, std::string_view s) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  o.push_back('"');
  size_t run = 0;  // start of the bytes not yet written
  size_t i = 0;
  while (i < n) {
    const uint8_t cls = kClasses.cls[b[i]];
    if (cls == kPlain) {
      ++i;
      continue;
    }
    if (cls == kHigh) {
      const size_t len = utf8Length(b + i, n - i);
      const bool separator = len == 3 && b[i] == 0xE2 && b[i + 1] == 0x80 && (b[i + 2] == 0xA8 || b[i + 2] == 0xA9);
      if (len != 0 && !separator) {
        i += len;
        continue;
      }
      o.append(s.data() + run, i - run);
      if (len == 0) {
        o.append("\\ufffd", 6);
        i += 1;
      } else {
        // U+2028 and U+2029 end lines in JavaScript.
        o.append(b[i + 2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
        i += 3;
      }
      run = i;
      continue;
    }
    o.append(s.data() + run, i - run);
    writeEscape(o, b[i]);
    run = ++i;
  }
  o.append(s.data() + run, n - run);
  o.push_back('"');
}

}  // namespace

void appendJsonString(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  writeString(out, s);
}

void appendJson(std::string& o, const jsonValue& root) {
  struct frame {
    const jsonValue* container;
    size_t next;
  };
  std::vector<frame> stack;
  const jsonValue* v = &root;
  for (;;) {
    switch (v->type()) {
      case jsonValue::kind::null: o.append("null", 4); break;
      case jsonValue::kind::boolean: v->asBool() ? o.append("true", 4) : o.append("false", 5); break;
      case jsonValue::kind::number: o.append(v->text()); break;
      case jsonValue::kind::string: writeString(o, v->text()); break;
      case jsonValue::kind::array:
        if (v->array().empty()) {
          o.append("[]", 2);
        } else {
          o.push_back('[');
          stack.push_back({v, 0});
        }
        break;
      case jsonValue::kind::object:
        if (v->object().empty()) {
          o.append("{}", 2);
        } else {
          o.push_back('{');
          stack.push_back({v, 0});
        }
        break;
    }

    // Find the next value to write, closing the containers that are done.
    for (;;) {
      if (stack.empty()) return;
      frame& f = stack.back();
      if (f.container->isArray()) {
        const jsonArray& a = f.container->array();
        if (f.next == a.size()) {
          o.push_back(']');
          stack.pop_back();
          continue;
        }
        if (f.next != 0) o.push_back(',');
        v = &a[f.next++];
      } else {
        const jsonObject& obj = f.container->object();
        if (f.next == obj.size()) {
          o.push_back('}');
          stack.pop_back();
          continue;
        }
        if (f.next != 0) o.push_back(',');
        const jsonMember& m = *(obj.begin() + static_cast<std::ptrdiff_t>(f.next++));
        writeString(o, m.key);
        o.push_back(':');
        v = &m.value;
      }
      break;
    }
  }
}

std::string encodeJson(const jsonValue& v) {
  std::string out;
  appendJson(out, v);
  return out;
}

}  // namespace orvel
