// The readers of the tool's output, as tables of texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "netsetup/parsers.h"
#include "netsetup/text_trim.h"

namespace orvel {
namespace {

// Bounds that an out-of-range port clamps to, by sign.
constexpr int64_t maxI64 = std::numeric_limits<int64_t>::max();
constexpr int64_t minI64 = std::numeric_limits<int64_t>::min();

// Only UTF-8-encoded white space counts. Lone bytes, cut-off sequences and non-space format
// characters stay, and trimming touches the ends alone.
TEST(trimSpace, removesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct c {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a b  ", "a b"},
      {"\xC2\xA0x\xC2\x85", "x"},                     // no-break space, next line
      {"\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\xA8\xE2\x80\xA9", "x"},  // U+2000, U+200A, U+2028, U+2029
      {"\xE3\x80\x80x\xE1\x9A\x80", "x"},              // U+3000, U+1680
      {"\xE2\x80\xAFx\xE2\x81\x9F", "x"},              // U+202F, U+205F
      {"x\xC2\xA0y", "x\xC2\xA0y"},                   // inside stays
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},             // U+FEFF is not white space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},             // nor is U+200B
      {"\xA0x\xA0", "\xA0x\xA0"},                     // a stray byte is not U+00A0
      {"x\xE2\x80", "x\xE2\x80"},                     // a cut-off sequence is not white space
      {"\xFF \xFE", "\xFF \xFE"},
  };
  // PrintToString shows the escaped bytes, so invisible characters are visible in a failure.
  for (const auto& t : cases) EXPECT_EQ(trimSpace(t.in), t.out) << "input: " << testing::PrintToString(t.in);
}

// Keys match exactly, case included, and the value is split at the first colon. Enabled is true
// only for "Yes" in any case, and later lines override earlier ones. A port is a signed decimal
// that clamps on overflow; for example "99999999999999999999999" gives maxI64, while any stray
// character such as "0x50" or "80x" gives 0.
TEST(parseProxy, readsEnabledServerAndPortLines) {
  struct c {
    std::string_view text;
    proxyState want;
  } cases[] = {
      {"Enabled: Yes\nServer: 10.0.0.5\nPort: 3128\nAuthenticated Proxy Enabled: 0\n", {true, "10.0.0.5", 3128}},
      {"Enabled: No\nServer: \nPort: 0\n", {false, "", 0}},
      {"Enabled: YES", {true, "", 0}},
      {"Enabled: yes", {true, "", 0}},
      {"Enabled: 1", {false, "", 0}},
      {"Enabled: Yes please", {false, "", 0}},
      {"enabled: Yes", {false, "", 0}},                         // key case matters
      {"Authenticated Proxy Enabled: Yes", {false, "", 0}},     // longer keys are other keys
      {"Server: [::1]:8080\n", {false, "[::1]:8080", 0}},        // the value keeps its colons
      {"  Server  :   proxy.example  \r\n", {false, "proxy.example", 0}},
      {"Port: 80x", {false, "", 0}},
      {"Port:", {false, "", 0}},
      {"Port: -1", {false, "", -1}},
      {"Port: +443", {false, "", 443}},
      {"Port: 0080", {false, "", 80}},
      {"Port: 8 0", {false, "", 0}},
      {"Port: 0x50", {false, "", 0}},
      {"Port: +", {false, "", 0}},
      {"Port: 9223372036854775807", {false, "", maxI64}},
      {"Port: 9223372036854775808", {false, "", maxI64}},
      {"Port: 99999999999999999999999", {false, "", maxI64}},
      {"Port: -9223372036854775808", {false, "", minI64}},
      {"Port: -99999999999999999999999", {false, "", minI64}},
      {"Port: 99999999999999999999999x", {false, "", 0}},
      {"Port: 81\nPort: 82\nEnabled: Yes\nEnabled: No", {false, "", 82}},  // later lines win
      {"networksetup -getwebproxy: exit status 1", {false, "", 0}},
      {"", {false, "", 0}},
      {"Enabled\nServer 1.2.3.4\nPort=80", {false, "", 0}},  // no colon: ignored
  };
  for (const auto& t : cases) {
    // A line such as "networksetup -getwebproxy: exit status 1" parses as an unknown key, so error
    // text yields the all-off state, not a failure.
    const proxyState got = parseProxy(t.text);
    // Fields are printed one by one so a mismatch shows each parsed value.
    EXPECT_EQ(got, t.want) << "text: " << testing::PrintToString(t.text) << " got " << got.Enabled << " "
                           << got.Server << " " << got.Port;
  }
}

// Text starting with "There aren't any", in exact case and with an ASCII apostrophe, gives an
// empty list even when lines follow. Any other text keeps each trimmed non-empty line whole, inner
// spaces included.
TEST(parseList, keepsTrimmedNonEmptyLinesUnlessThereArentAny) {
  using list = std::vector<std::string>;
  struct c {
    std::string_view text;
    list want;
  } cases[] = {
      {"", {}},
      {"There aren't any DNS Servers set on Wi-Fi.", {}},
      {"There aren't any", {}},
      {"There aren't any bypass domains\n1.2.3.4", {}},
      {"there aren't any DNS Servers set on Wi-Fi.", {"there aren't any DNS Servers set on Wi-Fi."}},
      {"There aren\xE2\x80\x99t any DNS Servers", {"There aren\xE2\x80\x99t any DNS Servers"}},
      {"There aren't an", {"There aren't an"}},
      {"192.168.1.1\n8.8.8.8", {"192.168.1.1", "8.8.8.8"}},
      {"\n  *.local \r\n\n\t169.254/16\n", {"*.local", "169.254/16"}},
      {"a b\nc", {"a b", "c"}},
  };
  for (const auto& t : cases) EXPECT_EQ(parseList(t.text), t.want) << "text: " << testing::PrintToString(t.text);
}

// Only the first piece can be the note, and only if it contains lowercase "asterisk". Later lines
// whose trimmed text starts with "*" are disabled services, and blank lines are dropped. The last
// case shows the Unicode trim applied to names.
TEST(parseServiceListing, dropsTheNoteDisabledAndBlankLines) {
  using list = std::vector<std::string>;
  struct c {
    std::string_view text;
    list want;
  } cases[] = {
      {"An asterisk (*) denotes that a network service is disabled.\nEthernet\nWi-Fi\n*Thunderbolt Bridge",
       {"Ethernet", "Wi-Fi"}},
      {"Ethernet\nWi-Fi", {"Ethernet", "Wi-Fi"}},  // no note: the first line is a service
      {"Note: asterisk marks\nasterisk service\nWi-Fi", {"asterisk service", "Wi-Fi"}},
      {"An Asterisk marks disabled\nWi-Fi", {"An Asterisk marks disabled", "Wi-Fi"}},  // exact case
      {"\nasterisk\nWi-Fi", {"asterisk", "Wi-Fi"}},  // only piece 0 can be the note
      {"asterisk note\n\n   \n\t\n* Bridge\n  *Other\n  USB LAN  \n", {"USB LAN"}},
      {"asterisk note\n*A\n*B", {}},
      {"", {}},
      {"Wi\xE2\x80\x91" "Fi \xC2\xA0\n", {"Wi\xE2\x80\x91" "Fi"}},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(parseServiceListing(t.text), t.want) << "text: " << testing::PrintToString(t.text);
  }
}

}  // namespace
}  // namespace orvel
