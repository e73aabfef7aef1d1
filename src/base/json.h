// The generic JSON value: requests, configurations and backup files.
//
// Numbers keep the decimal text they were read with and are never converted,
// so a configuration re-encoded for the core carries them digit for digit.
// Objects keep their members sorted by key in byte order (the order the writer
// needs); a key read twice keeps the later value.
//
// Nothing here recurses once per level of nesting: decoding, encoding,
// comparing, copying and destroying a value 10,000 levels deep runs in a
// constant amount of stack, so it fits a 512 KiB connection thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace orvel {

class jsonValue;
struct jsonMember;
using jsonArray = std::vector<jsonValue>;

// Members sorted by key (byte order), keys unique.
class jsonObject {
 public:
  using iterator = std::vector<jsonMember>::iterator;
  using const_iterator = std::vector<jsonMember>::const_iterator;

  size_t size() const;
  bool empty() const;
  // The member's value, or nullptr when the key is absent.
  jsonValue* find(std::string_view key);
  const jsonValue* find(std::string_view key) const;
  // Sets the member, replacing an existing value of that key.
  jsonValue& set(std::string_view key, jsonValue v);
  bool erase(std::string_view key);
  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;

  // For building an object in bulk: append unsorted, then sortAndDedupe()
  // once (of two equal keys the later one wins).
  std::vector<jsonMember>& rawMembers() { return members_; }
  void sortAndDedupe();
  void reserve(size_t n);

 private:
  std::vector<jsonMember> members_;
};

class jsonValue {
 public:
  enum class kind : uint8_t { null, boolean, number, string, array, object };

  jsonValue() noexcept {}
  ~jsonValue() {
    if (kind_ > kind::boolean) destroy();  // null and booleans own nothing
  }
  jsonValue(jsonValue&& other) noexcept
      : kind_(other.kind_), size_(other.size_), u_(other.u_) {
    other.kind_ = kind::null;
    other.size_ = 0;
  }
  jsonValue& operator=(jsonValue&& other) noexcept {
    if (this != &other) {
      jsonValue taken(std::move(other));  // `other` may live inside this value
      if (kind_ > kind::boolean) destroy();
      kind_ = taken.kind_;
      size_ = taken.size_;
      u_ = taken.u_;
      taken.kind_ = kind::null;
    }
    return *this;
  }
  jsonValue(const jsonValue&) = delete;
  jsonValue& operator=(const jsonValue&) = delete;

  static jsonValue makeNull() { return jsonValue(); }
  static jsonValue makeBool(bool b);
  // `decimalText` is taken as it stands; the caller makes sure it is a JSON number.
  static jsonValue makeNumber(std::string_view decimalText);
  static jsonValue makeString(std::string_view text);
  static jsonValue makeArray();
  static jsonValue makeObject();

  // A deep copy (iterative).
  jsonValue clone() const;

  kind type() const { return kind_; }
  bool isNull() const { return kind_ == kind::null; }
  bool isBool() const { return kind_ == kind::boolean; }
  bool isNumber() const { return kind_ == kind::number; }
  bool isString() const { return kind_ == kind::string; }
  bool isArray() const { return kind_ == kind::array; }
  bool isObject() const { return kind_ == kind::object; }

  // false unless a boolean true
  bool asBool() const { return kind_ == kind::boolean && u_.boolean; }
  // string or number text; "" otherwise
  std::string_view text() const {
    if (kind_ != kind::string && kind_ != kind::number) return {};
    return {size_ <= sizeof(u_.inlined) ? u_.inlined : u_.heap, size_};
  }
  jsonArray& array() { return *u_.array; }  // precondition: isArray()
  const jsonArray& array() const { return *u_.array; }
  jsonObject& object() { return *u_.object; }  // precondition: isObject()
  const jsonObject& object() const { return *u_.object; }

  // Object member lookup that tolerates any kind: nullptr unless this is an
  // object holding `key`.
  const jsonValue* get(std::string_view key) const;
  jsonValue* get(std::string_view key);

 private:
  static jsonValue makeText(kind k, std::string_view text);
  // Frees what this value owns, containers below it included, with an explicit
  // worklist; leaves the value null.
  void destroy() noexcept;

  kind kind_ = kind::null;
  uint32_t size_ = 0;  // string/number length
  union payload {
    bool boolean;
    char* heap;          // string/number bytes when longer than inline
    char inlined[8];     // string/number bytes when 8 or fewer
    jsonArray* array;
    jsonObject* object;
  } u_{};
};

struct jsonMember {
  std::string key;
  jsonValue value;
};

// Values are kept in large arrays; the layout is part of the memory budget.
static_assert(sizeof(jsonValue) == 16, "jsonValue must stay 16 bytes");

inline size_t jsonObject::size() const { return members_.size(); }
inline bool jsonObject::empty() const { return members_.empty(); }
inline jsonObject::iterator jsonObject::begin() { return members_.begin(); }
inline jsonObject::iterator jsonObject::end() { return members_.end(); }
inline jsonObject::const_iterator jsonObject::begin() const { return members_.begin(); }
inline jsonObject::const_iterator jsonObject::end() const { return members_.end(); }

// Deep equality (iterative); numbers compare by their text.
bool operator==(const jsonValue& a, const jsonValue& b);

constexpr int maxJsonDepth = 10000;

// Decodes the first JSON value in `bytes`. Bytes after it are not looked at.
// Fails on no value, invalid or truncated JSON, and nesting deeper than
// maxJsonDepth.
result<jsonValue> decodeJson(std::string_view bytes);
// As decodeJson, but only white space may follow the value.
result<jsonValue> decodeJsonWhole(std::string_view bytes);
// decodeJson for a place that wants an object: a top-level null gives an
// object without keys; an array, string, number or boolean fails.
result<jsonValue> decodeJsonObject(std::string_view bytes);

// Compact encoding: no white space, keys in byte order, numbers as their text,
// strings escaped (see appendJsonString). No trailing line feed.
std::string encodeJson(const jsonValue& v);
void appendJson(std::string& out, const jsonValue& v);
// Appends `s` as a JSON string literal, quotes included: \" \\ \b \f \n \r \t,
// other controls and < > & U+2028 U+2029 as \u00xx/\u20xx (lower-case hex),
// each byte that is not valid UTF-8 as \ufffd.
void appendJsonString(std::string& out, std::string_view s);

}  // namespace orvel
