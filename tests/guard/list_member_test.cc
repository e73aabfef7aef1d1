// Every string of a document is read as the core reads a list given as one
// string: split at commas, blanks and leading "!" trimmed, each member then
// tested as a rule of its own. Each hostile value below made a root core open
// a file outside its data folder (or read /dev/zero without end) through one
// of the members that take rule lists; the policy must refuse it wherever
// it stands, whatever the member is called.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/json.h"
#include "guard/policy.h"

namespace orvel {
namespace {

std::string reasonFor(const std::string& config) {
  result<jsonValue> doc = decodeJsonObject(config);
  if (!doc.ok()) return "test document does not decode: " + doc.err().message();
  return checkConfig(std::move(doc.value())).err().message();
}

// JSON string texts (quotes included).
constexpr std::string_view hostileValues[] = {
    R"("example.com,ext:../outside/geo.dat:tag")",
    R"("geoip:private,ext-ip:../../../../../../../../dev/zero:x")",
    R"("!ext:../outside/geo.dat:tag")",
    R"("!geoip:private,!!ext-ip:../x:t")",
    R"("example.com, EXT-DOMAIN:../x:t")",
    R"("a,\u00A0!\u3000eXt:/etc/x:t")",
    R"("a ,\t!ext-ip:..\\x:t ")",
    R"("ext:bad\u0001name.dat:t")",
    R"("ext:caf\u00E9.dat:t")",
    R"("ext:.:t")",
};

// Where a rule list stands, `@` replaced by the member's value.
constexpr std::string_view placements[] = {
    R"({"routing":{"rules":[{"type":"field","outboundTag":"direct","domain":@}]}})",
    R"({"routing":{"rules":[{"domains":@}]}})",
    R"({"routing":{"rules":[{"ip":@}]}})",
    R"({"routing":{"rules":[{"source":@}]}})",
    R"({"routing":{"rules":[{"sourceIP":@}]}})",
    R"({"routing":{"rules":[{"localIP":@}]}})",
    R"({"routing":{"settings":{"rules":[{"domain":@}]}}})",
    R"({"dns":{"servers":[{"address":"1.1.1.1","expectIps":@}]}})",
    R"({"dns":{"servers":[{"address":"1.1.1.1","domains":@,"expectedIPs":[],"unexpectedIPs":[]}]}})",
    R"({"dns":{"servers":[{"address":"1.1.1.1","unexpectedIPs":@}]}})",
    R"({"outbounds":[{"protocol":"freedom","settings":{"finalRules":[{"action":"block","ip":@}]}}]})",
    R"({"inbounds":[{"protocol":"socks","listen":"127.0.0.1","port":1080,"sniffing":{"domainsExcluded":@}}]})",
    R"({"inbounds":[{"protocol":"http","listen":"127.0.0.1","port":1080,"sniffing":{"ipsExcluded":@}}]})",
    // Members no core reads today: the rule holds for every string.
    R"({"routing":{"x":[[{"y":{"z":@}}]]}})",
    R"({"remarks":@})",
};

std::string placed(std::string_view placement, std::string_view value) {
  std::string doc(placement);
  doc.replace(doc.find('@'), 1, value);
  return doc;
}

TEST(listMembers, hostileValueRefusedWherever) {
  for (std::string_view placement : placements) {
    for (std::string_view value : hostileValues) {
      for (const std::string& v : {std::string(value), "[\"example.com\"," + std::string(value) + "]"}) {
        const std::string doc = placed(placement, v);
        EXPECT_EQ(reasonFor(doc), "external geo files must be plain names") << doc;
      }
    }
  }
}

// The same test reads dns.hosts keys, which the core reads as rules.
TEST(listMembers, hostsKeysToo) {
  for (std::string_view value : hostileValues) {
    const std::string doc = R"({"dns":{"hosts":{)" + std::string(value) + R"(:"127.0.0.1"}}})";
    EXPECT_EQ(reasonFor(doc), "external geo files must be plain names") << doc;
  }
}

}  // namespace
}  // namespace orvel
