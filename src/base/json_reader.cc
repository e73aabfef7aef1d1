// The JSON reader: one pass over the bytes with an explicit stack of open
// containers, so nesting costs heap, never call stack.
//
// Items of open containers collect on two shared stacks (array items and
// object members); when a container closes its items move into one
// exactly-sized vector. Nothing is read past the end of the first value.
//
// With a budget, every allocation the tree or the stacks make is counted as
// the allocator's chunk; the scratch buffer for escaped strings and the sort
// index of an object are left out (each is at most the size of the input).
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "base/json.h"
#include "base/json_budget.h"

namespace orvel {

namespace {

constexpr bool isSpace(unsigned char c) { return c <= ' ' && (c == ' ' || c == '\n' || c == '\r' || c == '\t'); }
constexpr bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes that end a plain run inside a string: the quote, the backslash and
// the control characters (which JSON forbids raw).
struct stopTable {
  bool stop[256] = {};
  constexpr stopTable() {
    for (int c = 0; c < 0x20; ++c) stop[c] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr stopTable kStops;

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// What a heap block of `n` bytes costs: a chunk of the allocator, its header
// included, at least 32 bytes.
constexpr size_t chunkBytes(size_t n) {
  if (n == 0) return 0;
  const size_t withHeader = (n + 8 + 15) & ~size_t{15};
  return withHeader < 32 ? 32 : withHeader;
}

// A jsonArray or jsonObject itself: a vector's three pointers on the heap.
constexpr size_t containerBytes = chunkBytes(sizeof(std::vector<int>));

class reader {
 public:
  explicit reader(std::string_view bytes, size_t budgetBytes = std::numeric_limits<size_t>::max())
      : begin_(reinterpret_cast<const unsigned char*>(bytes.data())),
        p_(begin_),
        end_(begin_ + bytes.size()),
        budgetLeft_(budgetBytes) {}

  // Reads the first value into `root`; afterwards offset() is just past it.
  bool run(jsonValue& root);
  size_t offset() const { return static_cast<size_t>(p_ - begin_); }
  void skipSpace() {
    while (p_ < end_ && isSpace(*p_)) ++p_;
  }
  bool atEnd() const { return p_ == end_; }
  error failure() const;

 private:
  struct frame {
    size_t start;  // first index of this container's items on its stack
    bool object;
  };

  bool fail(const char* what) {
    what_ = what;
    at_ = offset();
    return false;
  }
  bool failHere() { return fail(p_ == end_ ? nullptr : "invalid character"); }
  bool charge(size_t bytes) {
    if (bytes > budgetLeft_) return fail("over the memory budget");
    budgetLeft_ -= bytes;
    return true;
  }
  // Before a push onto one of the item stacks: a full stack is about to
  // double.
  template <class T>
  bool chargeGrowth(const std::vector<T>& stack) {
    if (stack.size() < stack.capacity()) return true;
    const size_t grown = stack.capacity() == 0 ? 1 : stack.capacity();
    return charge(grown * sizeof(T));
  }
  bool chargeText(size_t n) { return n <= 8 || charge(chunkBytes(n)); }

  bool readString(std::string_view& out);
  bool readEscaped(const unsigned char* start, std::string_view& out);
  bool readHex4(uint32_t& cp);
  bool readKey();
  bool readNumber(jsonValue& v);
  bool readLiteral(const char* word, size_t n);
  jsonValue closeArray(size_t start);
  jsonValue closeObject(size_t start);

  const unsigned char* begin_;
  const unsigned char* p_;
  const unsigned char* end_;
  std::vector<frame> frames_;
  std::vector<jsonValue> items_;
  std::vector<jsonMember> members_;
  std::string scratch_;
  std::vector<uint32_t> order_;  // closeObject's sort
  const char* what_ = nullptr;  // nullptr: the input ended too early
  size_t at_ = 0;
  size_t budgetLeft_;
};

error reader::failure() const {
  if (what_ == nullptr) return error::make("json: unexpected end of input");
  return error::make(std::string("json: ") + what_ + " at offset " + std::to_string(at_));
}

bool reader::run(jsonValue& root) {
  frames_.reserve(16);
  for (;;) {
    // A value starts here.
    skipSpace();
    if (p_ == end_) return fail(nullptr);
    jsonValue v;
    switch (*p_) {
      case '{':
      case '[': {
        const bool object = *p_ == '{';
        if (frames_.size() >= static_cast<size_t>(maxJsonDepth)) return fail("nesting too deep");
        ++p_;
        skipSpace();
        if (p_ < end_ && *p_ == (object ? '}' : ']')) {
          ++p_;
          if (!charge(containerBytes)) return false;
          v = object ? jsonValue::makeObject() : jsonValue::makeArray();
          break;
        }
        frames_.push_back({object ? members_.size() : items_.size(), object});
        if (object && !readKey()) return false;
        continue;
      }
      case '"': {
        ++p_;
        std::string_view s;
        if (!readString(s) || !chargeText(s.size())) return false;
        v = jsonValue::makeString(s);
        break;
      }
      case 't':
        if (!readLiteral("true", 4)) return false;
        v = jsonValue::makeBool(true);
        break;
      case 'f':
        if (!readLiteral("false", 5)) return false;
        v = jsonValue::makeBool(false);
        break;
      case 'n':
        if (!readLiteral("null", 4)) return false;
        break;
      default:
        if (!readNumber(v)) return false;
        break;
    }

    // `v` is complete: place it, then close every container that ends here.
    for (;;) {
      if (frames_.empty()) {
        root = std::move(v);
        return true;
      }
      const frame f = frames_.back();
      if (f.object) {
        members_.back().value = std::move(v);
      } else {
        if (!chargeGrowth(items_)) return false;
        items_.push_back(std::move(v));
      }
      skipSpace();
      if (p_ == end_) return fail(nullptr);
      if (*p_ == ',') {
        ++p_;
        if (f.object && !readKey()) return false;
        break;  // the next item's value
      }
      if (*p_ != (f.object ? '}' : ']')) return fail("invalid character");
      ++p_;
      frames_.pop_back();
      const size_t n = (f.object ? members_.size() : items_.size()) - f.start;
      if (!charge(containerBytes + chunkBytes(n * (f.object ? sizeof(jsonMember) : sizeof(jsonValue))))) return false;
      v = f.object ? closeObject(f.start) : closeArray(f.start);
    }
  }
}

jsonValue reader::closeArray(size_t start) {
  jsonValue a = jsonValue::makeArray();
  const auto first = items_.begin() + static_cast<std::ptrdiff_t>(start);
  a.array().assign(std::make_move_iterator(first), std::make_move_iterator(items_.end()));
  items_.erase(first, items_.end());
  return a;
}

// Moves the members read for one object into it, sorted by key; of equal
// keys only the one read last is kept. Sorting an index first moves each
// member once, straight to its place.
jsonValue reader::closeObject(size_t start) {
  jsonMember* read = members_.data() + start;
  const size_t n = members_.size() - start;
  order_.resize(n);
  for (size_t i = 0; i < n; ++i) order_[i] = static_cast<uint32_t>(i);
  // Equal keys are ordered by reading order, which makes the sort stable
  // without std::stable_sort's scratch buffer, one allocation per object.
  std::sort(order_.begin(), order_.end(), [read](uint32_t a, uint32_t b) {
    const int c = read[a].key.compare(read[b].key);
    return c < 0 || (c == 0 && a < b);
  });
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i + 1 < n && read[order_[i]].key == read[order_[i + 1]].key) continue;  // a later one follows
    order_[kept++] = order_[i];
  }

  jsonValue o = jsonValue::makeObject();
  auto& m = o.object().rawMembers();
  m.reserve(kept);
  for (size_t i = 0; i < kept; ++i) m.push_back(std::move(read[order_[i]]));
  members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(start), members_.end());
  return o;
}

// At the start of a member: `"key"`, white space, `:`. The member is pushed
// with a null value for the caller to fill.
bool reader::readKey() {
  skipSpace();
  if (p_ == end_) return fail(nullptr);
  if (*p_ != '"') return fail("invalid character");
  ++p_;
  std::string_view key;
  if (!readString(key) || !chargeGrowth(members_)) return false;
  // std::string keeps up to 15 bytes in place.
  if (key.size() > 15 && !charge(chunkBytes(key.size() + 1))) return false;
  members_.emplace_back();
  members_.back().key.assign(key);
  skipSpace();
  if (p_ == end_) return fail(nullptr);
  if (*p_ != ':') return fail("invalid character");
  ++p_;
  return true;
}

// After the opening quote. `out` views the input when the string holds no
// escape, else the scratch buffer (valid until the next string).
bool reader::readString(std::string_view& out) {
  const unsigned char* start = p_;
  const unsigned char* p = p_;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time: find the first quote, backslash or control byte.
    constexpr uint64_t ones = 0x0101010101010101ULL;
    constexpr uint64_t highs = 0x8080808080808080ULL;
    while (end_ - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      const uint64_t q = w ^ (ones * '"');
      const uint64_t b = w ^ (ones * '\\');
      const uint64_t hit = (((q - ones) & ~q) | ((b - ones) & ~b) | ((w - ones * 0x20) & ~w)) & highs;
      if (hit != 0) {
        p += std::countr_zero(hit) / 8;
        break;
      }
      p += 8;
    }
  }
  while (p < end_ && !kStops.stop[*p]) ++p;
  p_ = p;
  if (p == end_) return fail(nullptr);
  if (*p == '"') {
    if (static_cast<size_t>(p - start) > std::numeric_limits<uint32_t>::max()) return fail("string too long");
    out = {reinterpret_cast<const char*>(start), static_cast<size_t>(p - start)};
    ++p_;
    return true;
  }
  if (*p == '\\') return readEscaped(start, out);
  return fail("control character in string");
}

bool reader::readHex4(uint32_t& cp) {
  cp = 0;
  for (int i = 0; i < 4; ++i, ++p_) {
    if (p_ == end_) return fail(nullptr);
    const int h = hexValue(*p_);
    if (h < 0) return fail("invalid escape");
    cp = cp << 4 | static_cast<uint32_t>(h);
  }
  return true;
}

// The slow path, from the first backslash on.
bool reader::readEscaped(const unsigned char* start, std::string_view& out) {
  scratch_.assign(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
  for (;;) {
    if (p_ == end_) return fail(nullptr);
    const unsigned char c = *p_;
    if (c == '"') {
      ++p_;
      if (scratch_.size() > std::numeric_limits<uint32_t>::max()) return fail("string too long");
      out = scratch_;
      return true;
    }
    if (c < 0x20) return fail("control character in string");
    if (c != '\\') {
      const unsigned char* run = p_;
      while (p_ < end_ && !kStops.stop[*p_]) ++p_;
      scratch_.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p_ - run));
      continue;
    }
    ++p_;
    if (p_ == end_) return fail(nullptr);
    const unsigned char e = *p_++;
    switch (e) {
      case '"': scratch_.push_back('"'); break;
      case '\\': scratch_.push_back('\\'); break;
      case '/': scratch_.push_back('/'); break;
      case 'b': scratch_.push_back('\b'); break;
      case 'f': scratch_.push_back('\f'); break;
      case 'n': scratch_.push_back('\n'); break;
      case 'r': scratch_.push_back('\r'); break;
      case 't': scratch_.push_back('\t'); break;
      case 'u': {
        uint32_t cp;
        if (!readHex4(cp)) return false;
        if (cp >= 0xD800 && cp <= 0xDFFF) {
          // A high surrogate pairs with an immediately following \u low
          // surrogate; anything else leaves it lone, and a lone surrogate
          // reads as U+FFFD. An unpaired next escape is read on its own.
          uint32_t low = 0;
          bool paired = false;
          if (cp <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
            low = 0;
            paired = true;
            for (int i = 2; i < 6 && paired; ++i) {
              const int h = hexValue(p_[i]);
              paired = h >= 0;
              low = low << 4 | static_cast<uint32_t>(h < 0 ? 0 : h);
            }
            paired = paired && low >= 0xDC00 && low <= 0xDFFF;
          }
          if (paired) {
            p_ += 6;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else {
            cp = 0xFFFD;
          }
        }
        appendUtf8(scratch_, cp);
        break;
      }
      default:
        --p_;
        return fail("invalid escape");
    }
  }
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, kept as its text.
bool reader::readNumber(jsonValue& v) {
  const unsigned char* start = p_;
  if (*p_ == '-') {
    ++p_;
    if (p_ == end_) return fail(nullptr);
  }
  if (*p_ == '0') {
    ++p_;
  } else if (isDigit(*p_)) {
    while (p_ < end_ && isDigit(*p_)) ++p_;
  } else {
    return fail("invalid character");
  }
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (p_ == end_ || !isDigit(*p_)) return failHere();
    while (p_ < end_ && isDigit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_ || !isDigit(*p_)) return failHere();
    while (p_ < end_ && isDigit(*p_)) ++p_;
  }
  const auto n = static_cast<size_t>(p_ - start);
  if (n > std::numeric_limits<uint32_t>::max()) return fail("number too long");
  if (!chargeText(n)) return false;
  v = jsonValue::makeNumber({reinterpret_cast<const char*>(start), n});
  return true;
}

bool reader::readLiteral(const char* word, size_t n) {
  for (size_t i = 0; i < n; ++i, ++p_) {
    if (p_ == end_) return fail(nullptr);
    if (*p_ != static_cast<unsigned char>(word[i])) return fail("invalid character");
  }
  return true;
}

}  // namespace

result<jsonValue> decodeJson(std::string_view bytes) {
  reader r(bytes);
  jsonValue v;
  if (!r.run(v)) return r.failure();
  return v;
}

result<jsonValue> decodeJsonWhole(std::string_view bytes) {
  reader r(bytes);
  jsonValue v;
  if (!r.run(v)) return r.failure();
  r.skipSpace();
  if (!r.atEnd()) return error::make("json: data after the value at offset " + std::to_string(r.offset()));
  return v;
}

namespace {

result<jsonValue> decodeObjectWithin(std::string_view bytes, size_t budgetBytes) {
  reader r(bytes, budgetBytes);
  jsonValue v;
  if (!r.run(v)) return r.failure();
  if (v.isNull()) return jsonValue::makeObject();
  if (!v.isObject()) return error::make("json: not an object");
  return v;
}

}  // namespace

result<jsonValue> decodeJsonObject(std::string_view bytes) {
  return decodeObjectWithin(bytes, std::numeric_limits<size_t>::max());
}

result<jsonValue> decodeJsonObject(std::string_view bytes, jsonBudget budget) {
  return decodeObjectWithin(bytes, budget.limitBytes);
}

}  // namespace orvel
