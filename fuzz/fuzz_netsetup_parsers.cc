// The readers of the settings tool's output on arbitrary text: the proxy
// reading and its password flag, the list reading, the service listing, the
// error test, the port number and the white-space trim under them. Each is
// compared with a plain model written here from the rules of the tool
// interface: lines split at every line feed, Unicode white space trimmed rune
// by rune (a byte that is not UTF-8 is never white space), "Enabled" /
// "Server" / "Port" / "Authenticated Proxy Enabled" keys cut at the first
// colon, a later line winning, "There aren't any" meaning no entries, the
// listing's note line and disabled services dropped, an error being any line
// that begins "** Error" once trimmed, and a port read as an optionally
// signed decimal saturated at the 64-bit limits (std::from_chars decides).
// Every entry and name must also be non-empty, trimmed and a single line.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "netsetup/parsers.h"
#include "netsetup/text_trim.h"

using namespace orvel;

namespace {

bool whiteSpace(uint32_t r) {
  return (r >= 0x09 && r <= 0x0D) || r == 0x20 || r == 0x85 || r == 0xA0 || r == 0x1680 ||
         (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 || r == 0x202F || r == 0x205F || r == 0x3000;
}

// The rune at the start of `s` and its length; a byte that does not start a
// well-formed sequence is a rune of its own that is no character (~0u).
std::pair<uint32_t, size_t> firstRune(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i])); };
  const std::string head(s.substr(0, 4));
  if (!fuzz::validUtf8(head.substr(0, 1))) {
    for (size_t n = 2; n <= head.size(); ++n) {
      if (fuzz::validUtf8(head.substr(0, n))) {
        uint32_t r = b(0) & (n == 2 ? 0x1Fu : n == 3 ? 0x0Fu : 0x07u);
        for (size_t i = 1; i < n; ++i) r = r << 6 | (b(i) & 0x3Fu);
        return {r, n};
      }
    }
    return {~0u, 1};
  }
  return {b(0), 1};
}

// The rune that ends `s`: the longest well-formed sequence of at most four
// bytes that ends there and begins at a byte that is not a continuation.
std::pair<uint32_t, size_t> lastRune(std::string_view s) {
  for (size_t n = 1; n <= 4 && n <= s.size(); ++n) {
    const std::string_view tail = s.substr(s.size() - n);
    if ((static_cast<unsigned char>(tail[0]) & 0xC0) == 0x80) continue;
    if (firstRune(tail).second == n) return {firstRune(tail).first, n};
    break;
  }
  return {~0u, 1};
}

std::string_view trimModel(std::string_view s) {
  while (!s.empty()) {
    const auto [r, n] = firstRune(s);
    if (!whiteSpace(r)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    const auto [r, n] = lastRune(s);
    if (!whiteSpace(r)) break;
    s.remove_suffix(n);
  }
  return s;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t from = 0;
  for (;;) {
    const size_t nl = text.find('\n', from);
    out.push_back(text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from));
    if (nl == std::string_view::npos) return out;
    from = nl + 1;
  }
}

int64_t portModel(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  const std::string text = (negative ? "-" : "") + std::string(s);
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range) {
    return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  FUZZ_CHECK(ec == std::errc() && end == text.data() + text.size(), text);
  return v;
}

bool yes(std::string_view v) {
  if (v.size() != 3) return false;
  for (size_t i = 0; i < 3; ++i) {
    if ((v[i] | 0x20) != "yes"[i]) return false;
  }
  return true;
}

proxyState proxyModel(std::string_view text) {
  proxyState p;
  for (std::string_view line : lines(text)) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = trimModel(line.substr(0, colon));
    const std::string_view value = trimModel(line.substr(colon + 1));
    if (key == "Enabled") p.Enabled = yes(value);
    if (key == "Server") p.Server = std::string(value);
    if (key == "Port") p.Port = portModel(value);
  }
  return p;
}

bool passwordModel(std::string_view text) {
  bool asks = false;
  for (std::string_view line : lines(text)) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (trimModel(line.substr(0, colon)) == "Authenticated Proxy Enabled") {
      asks = trimModel(line.substr(colon + 1)) == "1";
    }
  }
  return asks;
}

bool errorModel(std::string_view text) {
  for (std::string_view line : lines(text)) {
    if (trimModel(line).substr(0, 8) == "** Error") return true;
  }
  return false;
}

std::vector<std::string> listModel(std::string_view text) {
  std::vector<std::string> out;
  if (text.substr(0, 16) == "There aren't any") return out;
  for (std::string_view line : lines(text)) {
    if (const std::string_view e = trimModel(line); !e.empty()) out.emplace_back(e);
  }
  return out;
}

std::vector<std::string> listingModel(std::string_view text) {
  std::vector<std::string> out;
  const auto pieces = lines(text);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view name = trimModel(pieces[i]);
    if (i == 0 && name.find("asterisk") != std::string_view::npos) continue;
    if (name.empty() || name[0] == '*') continue;
    out.emplace_back(name);
  }
  return out;
}

void checkEntry(std::string_view e, const std::string& input) {
  FUZZ_CHECK(!e.empty(), input);
  FUZZ_CHECK(trimSpace(e) == e, input);
  FUZZ_CHECK(e.find('\n') == std::string_view::npos, input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  const std::string_view trimmed = trimSpace(input);
  FUZZ_CHECK(trimmed == trimModel(input), input);
  FUZZ_CHECK(trimSpace(trimmed) == trimmed, input);

  FUZZ_CHECK(parseProxy(input) == proxyModel(input), input);
  FUZZ_CHECK(asksForPassword(input) == passwordModel(input), input);
  FUZZ_CHECK(reportsError(input) == errorModel(input), input);

  const auto list = parseList(input);
  FUZZ_CHECK(list == listModel(input), input);
  for (const std::string& e : list) checkEntry(e, input);

  const auto names = parseServiceListing(input);
  FUZZ_CHECK(names == listingModel(input), input);
  for (const std::string& n : names) {
    checkEntry(n, input);
    FUZZ_CHECK(n[0] != '*', input);
  }

  FUZZ_CHECK(parsePortText(input) == portModel(input), input);
  FUZZ_CHECK(parsePortText(trimmed) == portModel(trimmed), input);
  return 0;
}
