// The JSON writer: compact output, an explicit stack instead of recursion,
// and runs of bytes that need no escape copied in one piece.
#include <algorithm>
#include <cstring>
#include <memory>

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

// Output for appendJson: writes straight into the caller's string, sized in
// advance from plainSize(), and grows it only when escapes need more room.
class sink {
 public:
  sink(std::string& out, size_t expected) : out_(out) {
    const size_t used = out.size();
    out.resize(used + expected);
    cur_ = out.data() + used;
    end_ = out.data() + out.size();
  }
  sink(const sink&) = delete;
  sink& operator=(const sink&) = delete;

  void put(char c) {
    if (cur_ == end_) grow(1);
    *cur_++ = c;
  }
  void put(const char* p, size_t n) {
    if (static_cast<size_t>(end_ - cur_) < n) grow(n);
    std::memcpy(cur_, p, n);
    cur_ += n;
  }
  void put(std::string_view s) { put(s.data(), s.size()); }
  // Drops the room that was not used.
  void finish() { out_.resize(static_cast<size_t>(cur_ - out_.data())); }

 private:
  void grow(size_t n) {
    const auto used = static_cast<size_t>(cur_ - out_.data());
    out_.resize(std::max(out_.size() * 2, used + n));
    cur_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  std::string& out_;
  char* cur_;
  char* end_;
};

// Where a container keeps its item count and buffer pointer. Taking the
// address does not touch that memory, so it can be handed to a prefetch.
const void* header(const jsonValue& container) {
  return container.isArray() ? static_cast<const void*>(&container.array())
                             : static_cast<const void*>(&container.object());
}

// The encoded size if no string byte needed an escape. Knowing it up front
// lets a document of many megabytes be written into one allocation instead
// of being copied into ever larger ones, each into fresh pages. The walk goes
// breadth first through a queue so that containers can be fetched from
// memory some steps before they are read.
size_t plainSize(const jsonValue& root) {
  auto isContainer = [](const jsonValue& v) { return v.isArray() || v.isObject(); };
  auto scalarSize = [](const jsonValue& v) -> size_t {
    switch (v.type()) {
      case jsonValue::kind::null: return 4;
      case jsonValue::kind::boolean: return v.asBool() ? 4 : 5;
      case jsonValue::kind::number: return v.text().size();
      case jsonValue::kind::string: return v.text().size() + 2;
      case jsonValue::kind::array:
      case jsonValue::kind::object: return 0;  // counted when visited
    }
    return 0;
  };
  if (!isContainer(root)) return scalarSize(root);

  // Fetch a container's header (item count, buffer pointer) sixteen steps
  // ahead and its items eight steps ahead, when the header has arrived.
  constexpr size_t ahead = 8;
  size_t total = 0;
  std::vector<const jsonValue*> queue{&root};
  for (size_t head = 0; head < queue.size(); ++head) {
    if (head + 2 * ahead < queue.size()) __builtin_prefetch(header(*queue[head + 2 * ahead]));
    if (head + ahead < queue.size()) {
      const jsonValue* soon = queue[head + ahead];
      __builtin_prefetch(soon->isArray() ? static_cast<const void*>(soon->array().data())
                                         : static_cast<const void*>(std::to_address(soon->object().begin())));
    }
    const jsonValue& c = *queue[head];
    if (c.isArray()) {
      const jsonArray& a = c.array();
      total += a.empty() ? 2 : 1 + a.size();  // brackets and commas
      for (const jsonValue& v : a) {
        total += scalarSize(v);
        if (isContainer(v)) queue.push_back(&v);
      }
    } else {
      const jsonObject& o = c.object();
      total += o.empty() ? 2 : 1 + o.size();
      for (const jsonMember& m : o) {
        total += m.key.size() + 3 + scalarSize(m.value);
        if (isContainer(m.value)) queue.push_back(&m.value);
      }
    }
  }
  return total;
}

// The std::string side of writeString, for appendJsonString.
struct stringOut {
  std::string& s;
  void put(char c) { s.push_back(c); }
  void put(const char* p, size_t n) { s.append(p, n); }
  void put(std::string_view v) { s.append(v); }
};

template <typename out>
void writeEscape(out& o, unsigned char c) {
  static constexpr char hex[] = "0123456789abcdef";
  switch (c) {
    case '"': o.put("\\\"", 2); return;
    case '\\': o.put("\\\\", 2); return;
    case '\b': o.put("\\b", 2); return;
    case '\f': o.put("\\f", 2); return;
    case '\n': o.put("\\n", 2); return;
    case '\r': o.put("\\r", 2); return;
    case '\t': o.put("\\t", 2); return;
    default: {
      const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      o.put(u, sizeof u);
    }
  }
}

template <typename out>
void writeString(out& o, std::string_view s) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  o.put('"');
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
      o.put(s.data() + run, i - run);
      if (len == 0) {
        o.put("\\ufffd", 6);
        i += 1;
      } else {
        // U+2028 and U+2029 end lines in JavaScript.
        o.put(b[i + 2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
        i += 3;
      }
      run = i;
      continue;
    }
    o.put(s.data() + run, i - run);
    writeEscape(o, b[i]);
    run = ++i;
  }
  o.put(s.data() + run, n - run);
  o.put('"');
}

}  // namespace

void appendJsonString(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  stringOut o{out};
  writeString(o, s);
}

void appendJson(std::string& out, const jsonValue& root) {
  struct frame {
    const jsonValue* container;
    size_t next;
  };
  std::vector<frame> stack;
  const size_t plain = plainSize(root);
  sink o(out, plain + plain / 32);
  const jsonValue* v = &root;
  for (;;) {
    switch (v->type()) {
      case jsonValue::kind::null: o.put("null", 4); break;
      case jsonValue::kind::boolean: v->asBool() ? o.put("true", 4) : o.put("false", 5); break;
      case jsonValue::kind::number: o.put(v->text()); break;
      case jsonValue::kind::string: writeString(o, v->text()); break;
      case jsonValue::kind::array:
        if (v->array().empty()) {
          o.put("[]", 2);
        } else {
          o.put('[');
          stack.push_back({v, 0});
        }
        break;
      case jsonValue::kind::object:
        if (v->object().empty()) {
          o.put("{}", 2);
        } else {
          o.put('{');
          stack.push_back({v, 0});
        }
        break;
    }

    // Find the next value to write, closing the containers that are done.
    for (;;) {
      if (stack.empty()) {
        o.finish();
        return;
      }
      frame& f = stack.back();
      if (f.container->isArray()) {
        const jsonArray& a = f.container->array();
        if (f.next == a.size()) {
          o.put(']');
          stack.pop_back();
          continue;
        }
        if (f.next != 0) o.put(',');
        v = &a[f.next++];
      } else {
        const jsonObject& obj = f.container->object();
        if (f.next == obj.size()) {
          o.put('}');
          stack.pop_back();
          continue;
        }
        if (f.next != 0) o.put(',');
        const jsonMember& m = *(obj.begin() + static_cast<std::ptrdiff_t>(f.next++));
        writeString(o, m.key);
        o.put(':');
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
