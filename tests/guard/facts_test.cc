// The facts an accepted document hands the launch: they are what the policy
// checked, so the launch never reads the document under rules of its own.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "guard/policy.h"

namespace orvel {
namespace {

struct factsCase {
  const char* name;
  std::string_view config;
  int apiPort;
  bool tun;
  std::vector<int> bindPorts;
  std::vector<std::string> geoFiles;
};

void PrintTo(const factsCase& c, std::ostream* os) { *os << c.name; }
std::string caseName(const testing::TestParamInfo<factsCase>& info) { return info.param.name; }

class vettedFacts : public testing::TestWithParam<factsCase> {};

TEST_P(vettedFacts, comeFromWhatWasChecked) {
  const factsCase& c = GetParam();
  result<jsonValue> doc = decodeJsonObject(c.config);
  ASSERT_TRUE(doc.ok()) << doc.err().message();
  result<vettedConfig> vetted = checkConfig(std::move(doc.value()));
  ASSERT_TRUE(vetted.ok()) << vetted.err().message();
  const coreFacts& f = vetted->facts();
  EXPECT_EQ(f.apiPort, c.apiPort);
  EXPECT_EQ(f.tun, c.tun);
  EXPECT_EQ(f.bindPorts, c.bindPorts);
  EXPECT_EQ(f.geoFiles, c.geoFiles);
}

#define SOCKS(port) R"({"protocol":"socks","listen":"127.0.0.1","port":)" port "}"
#define TUN R"({"protocol":"tun","settings":{"name":"utun3"}})"

const factsCase factsCases[] = {
    {"empty", "{}", 0, false, {}, {}},
    {"nullApi", R"({"api":null})", 0, false, {}, {}},
    // The port as the endpoint rule reads it: a sign and leading zeros.
    {"apiPort", R"({"api":{"listen":"127.0.0.1:+010085"}})", 10085, false, {10085}, {}},
    {"tunHasNoPort", R"({"inbounds":[)" TUN "]}", 0, true, {}, {}},
    // Number and text, in any order; a port shared with the API listed once.
    {"portsSortedOnce",
     R"({"api":{"listen":"127.0.0.1:2000"},"inbounds":[)" SOCKS("2000") "," SOCKS("\"1080\"") "," TUN "]}", 2000, true,
     {1080, 2000}, {}},
    // Every spelling of port the core may read is a port it may listen on.
    {"everySpellingOfPort", R"({"inbounds":[{"protocol":"http","listen":"127.0.0.1","port":1081,"PORT":1082}]})", 0,
     false, {1081, 1082}, {}},
    // Values and keys, any case of the prefix, each file once.
    {"geoFiles",
     R"({"dns":{"hosts":{"geosite:cn":"1.1.1.1"}},"routing":{"rules":[{"domain":["ext:b.dat:x","EXT-DOMAIN:b.dat:y"]},)"
     R"({"ip":["GeoIP:private","ext-ip:a.dat:z"]}]}})",
     0, false, {}, {"a.dat", "b.dat", "geoip.dat", "geosite.dat"}},
    // Members of comma-joined and reversed rules; a name with capitals also
    // in lower case, in case the core lowers the rule before reading it.
    {"geoFilesInMembers",
     R"({"routing":{"rules":[{"ip":"10.0.0.0/8, !!ext-ip:Lan.dat:x"},{"domain":"a,\u00A0geoſite:cn"}]}})", 0, false,
     {}, {"Lan.dat", "geosite.dat", "lan.dat"}},
};

INSTANTIATE_TEST_SUITE_P(policy, vettedFacts, testing::ValuesIn(factsCases), caseName);

}  // namespace
}  // namespace orvel
