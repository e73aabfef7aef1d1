// The JSON reader against RapidJSON on the same bytes. RapidJSON runs with
// numbers kept as text, full precision, its iterative parser (no recursion)
// and stopping after the first value, like ours. Where both accept, the
// values must agree: the same structure, numbers by their text, strings and
// keys by their bytes, and for a key given twice the later value (RapidJSON
// keeps every member; ours keeps the later one).
//
// Known differences, and the only ones tolerated:
//  1. Numbers beyond the range of a double (an integer part of more than
//     about 308 digits, or a positive exponent above 308 less the fraction
//     digits, as in 1e400 or 0e999): RapidJSON refuses them
//     (kParseErrorNumberTooBig); ours keeps any well-formed number as its
//     text.
//  2. A \u escape of a high surrogate that is not followed by a \u escape of
//     a low surrogate: RapidJSON refuses the document
//     (kParseErrorStringUnicodeSurrogateInvalid); ours reads the lone
//     surrogate as U+FFFD and goes on.
//  3. A \u escape of a lone low surrogate (\udc00 to \udfff): RapidJSON
//     accepts it and stores its three-byte CESU form (ED B0..BF xx), which is
//     not UTF-8; ours stores U+FFFD (EF BF BD). Keys differing only there
//     may therefore be one member for ours and two for RapidJSON.
//  4. Nesting deeper than 10,000 levels: ours refuses it ("nesting too
//     deep"); RapidJSON's iterative parser has no limit.
// Found not to differ: raw invalid UTF-8 in strings (both keep the bytes),
// NUL bytes (RapidJSON reads one as the end of the input, ours as an invalid
// character; both refuse, except after a complete first value), white space,
// literals and the number grammar.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/error/error.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "base/json.h"
#include "fuzz_check.h"

using namespace orvel;

namespace {

// RapidJSON's reading as a flat tree (no recursion to build or free it).
struct node {
  jsonValue::kind kind = jsonValue::kind::null;
  bool boolean = false;
  std::string text;                 // string or number
  std::vector<size_t> children;     // array items or member values, in order
  std::vector<std::string> keys;    // member keys, parallel to children
};

class treeBuilder {
 public:
  std::vector<node> nodes;

  bool Null() { return add(jsonValue::kind::null); }
  bool Bool(bool b) {
    add(jsonValue::kind::boolean);
    nodes.back().boolean = b;
    return true;
  }
  // Numbers come through RawNumber with kParseNumbersAsStringsFlag.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(int64_t) { return false; }
  bool Uint64(uint64_t) { return false; }
  bool Double(double) { return false; }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    add(jsonValue::kind::number);
    nodes.back().text.assign(s, n);
    return true;
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    add(jsonValue::kind::string);
    nodes.back().text.assign(s, n);
    return true;
  }
  bool StartObject() { return open(jsonValue::kind::object); }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    nodes[open_.back()].keys.emplace_back(s, n);
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(jsonValue::kind::array); }
  bool EndArray(rapidjson::SizeType) { return close(); }

 private:
  bool add(jsonValue::kind k) {
    nodes.emplace_back();
    nodes.back().kind = k;
    if (!open_.empty()) nodes[open_.back()].children.push_back(nodes.size() - 1);
    return true;
  }
  bool open(jsonValue::kind k) {
    add(k);
    open_.push_back(nodes.size() - 1);
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }
  std::vector<size_t> open_;
};

// Ours against RapidJSON's bytes, allowing difference 3: where RapidJSON has
// the CESU form of a low surrogate, ours has U+FFFD.
bool sameText(std::string_view ours, std::string_view theirs) {
  size_t i = 0;
  size_t j = 0;
  while (i < ours.size() && j < theirs.size()) {
    if (ours[i] == theirs[j]) {
      ++i, ++j;
      continue;
    }
    const auto t = [&](size_t k) { return static_cast<unsigned char>(theirs[k]); };
    const bool cesuLow = j + 2 < theirs.size() && t(j) == 0xED && t(j + 1) >= 0xB0 && t(j + 1) <= 0xBF &&
                         t(j + 2) >= 0x80 && t(j + 2) <= 0xBF;
    if (!cesuLow || ours.substr(i, 3) != "\xEF\xBF\xBD") return false;
    i += 3, j += 3;
  }
  return i == ours.size() && j == theirs.size();
}

// Difference 3 leaves RapidJSON unable to tell a lone low-surrogate escape
// from raw ED B0..BF bytes, so with both in one input two keys distinct in
// ours may be one there, and which value is whose cannot be told.
bool surrogateFormsMeet(std::string_view input) {
  bool raw = false;
  bool escaped = false;
  for (size_t i = 0; i + 2 < input.size(); ++i) {
    const auto c = [&](size_t k) { return static_cast<unsigned char>(input[k]); };
    raw = raw || (c(i) == 0xED && c(i + 1) >= 0xB0 && c(i + 1) <= 0xBF);
    escaped = escaped || (i + 3 < input.size() && input[i] == '\\' && input[i + 1] == 'u' &&
                          (input[i + 2] | 0x20) == 'd' && (input[i + 3] | 0x20) >= 'c' && (input[i + 3] | 0x20) <= 'f');
  }
  return raw && escaped;
}

void compare(const jsonValue& root, const std::vector<node>& tree, std::string_view input) {
  struct pair {
    const jsonValue* ours;
    size_t theirs;
  };
  std::vector<pair> todo{{&root, 0}};
  while (!todo.empty()) {
    const auto [a, bi] = todo.back();
    todo.pop_back();
    const node& b = tree[bi];
    FUZZ_CHECK(a->type() == b.kind, input);
    switch (b.kind) {
      case jsonValue::kind::null: break;
      case jsonValue::kind::boolean: FUZZ_CHECK(a->asBool() == b.boolean, input); break;
      case jsonValue::kind::number: FUZZ_CHECK(a->text() == b.text, input); break;
      case jsonValue::kind::string: FUZZ_CHECK(sameText(a->text(), b.text), input); break;
      case jsonValue::kind::array:
        FUZZ_CHECK(a->array().size() == b.children.size(), input);
        for (size_t i = 0; i < b.children.size(); ++i) todo.push_back({&a->array()[i], b.children[i]});
        break;
      case jsonValue::kind::object: {
        // From the last member back: the first time one of our keys is met it
        // is the later duplicate, whose value ours must hold.
        const jsonObject& o = a->object();
        std::vector<bool> matched(o.size(), false);
        size_t matchedCount = 0;
        for (size_t k = b.keys.size(); k-- > 0;) {
          const std::string& key = b.keys[k];
          // Our members are sorted by key in byte order.
          const auto exact = std::lower_bound(o.begin(), o.end(), key,
                                              [](const jsonMember& m, const std::string& k) { return m.key < k; });
          auto at = static_cast<size_t>(exact - o.begin());
          if (exact == o.end() || exact->key != key) {
            at = o.size();
            for (size_t m = 0; m < o.size() && at == o.size(); ++m) {
              if (sameText((o.begin() + static_cast<std::ptrdiff_t>(m))->key, key)) at = m;
            }
          }
          FUZZ_CHECK(at < o.size(), input);
          if (matched[at]) continue;
          matched[at] = true;
          ++matchedCount;
          todo.push_back({&(o.begin() + static_cast<std::ptrdiff_t>(at))->value, b.children[k]});
        }
        FUZZ_CHECK(matchedCount == o.size(), input);
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto ours = decodeJson(input);

  constexpr unsigned flags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag |
                             rapidjson::kParseFullPrecisionFlag | rapidjson::kParseIterativeFlag;
  // The bare memory stream: RapidJSON's encoded stream would skip a leading
  // byte order mark (sloppily: any of its three bytes), which ours refuses.
  rapidjson::MemoryStream is(input.data(), input.size());
  rapidjson::Reader reader;
  treeBuilder tree;
  const rapidjson::ParseResult theirs = reader.Parse<flags>(is, tree);

  if (ours.ok() && theirs) {
    if (!surrogateFormsMeet(input)) compare(*ours, tree.nodes, input);
  } else if (ours.ok()) {
    const auto code = theirs.Code();
    FUZZ_CHECK(code == rapidjson::kParseErrorNumberTooBig || code == rapidjson::kParseErrorStringUnicodeSurrogateInvalid,
               "rapidjson error " + std::to_string(code) + ": " + std::string(input));
  } else if (theirs) {
    FUZZ_CHECK(ours.err().message().find("nesting too deep") != std::string::npos,
               ours.err().message() + ": " + std::string(input));
  }
  return 0;
}
