#include <gtest/gtest.h>

#include <string_view>

#include "guard/policy.h"

namespace orvel {
namespace {

struct endpointCase {
  std::string_view text;
  bool ok;
};

TEST(loopbackEndpoint, portRangeAndExactForm) {
  const endpointCase cases[] = {
      // The range edges.
      {"127.0.0.1:1025", true},
      {"127.0.0.1:65535", true},
      {"127.0.0.1:1024", false},
      {"127.0.0.1:65536", false},
      {"127.0.0.1:0", false},
      // Sign and leading zeros are part of the integer form.
      {"127.0.0.1:+1080", true},
      {"127.0.0.1:0001080", true},
      {"127.0.0.1:000000000000000000000000000000001080", true},
      {"127.0.0.1:-1080", false},
      {"127.0.0.1:-0", false},
      {"127.0.0.1:+", false},
      {"127.0.0.1:-", false},
      {"127.0.0.1:+-1080", false},
      {"127.0.0.1:", false},
      // Values past 32 and 64 bits whose low bits would read as 1025.
      {"127.0.0.1:4294968321", false},
      {"127.0.0.1:18446744073709552641", false},
      {"127.0.0.1:9223372036854775807", false},
      {"127.0.0.1:99999999999999999999999999", false},
      // Nothing around the number.
      {" 127.0.0.1:1080", false},
      {"127.0.0.1: 1080", false},
      {"127.0.0.1:1080 ", false},
      {"127.0.0.1:1080\n", false},
      {"127.0.0.1:1080/", false},
      {"127.0.0.1:1e3", false},
      {"127.0.0.1:0x500", false},
      {"127.0.0.1::1080", false},
      // Other hosts, including other spellings of loopback.
      {"localhost:1080", false},
      {"[::1]:1080", false},
      {"::1:1080", false},
      {"127.0.0.2:1080", false},
      {"127.0.0.01:1080", false},
      {"0.0.0.0:1080", false},
      {"127.0.0.1", false},
      {"127.0.0.1:1080:1080", false},
      {"", false},
  };
  for (const endpointCase& c : cases) {
    EXPECT_EQ(loopbackEndpoint(c.text), c.ok) << testing::PrintToString(std::string(c.text));
  }
}

}  // namespace
}  // namespace orvel
