// The rules that keep a configuration from reaching files and local sockets
// through the root core: hostile documents an attacker on the machine would
// send, and the ordinary client documents that must still pass.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/json.h"
#include "guard/policy.h"

namespace orvel {
namespace {

struct boundaryCase {
  const char* name;
  std::string_view config;
  std::string_view reason = {};  // "" for an accepted document
};

void PrintTo(const boundaryCase& c, std::ostream* os) { *os << c.name; }
std::string caseName(const testing::TestParamInfo<boundaryCase>& info) { return info.param.name; }

std::string reasonFor(std::string_view config) {
  result<jsonValue> doc = decodeJsonObject(config);
  if (!doc.ok()) return "test document does not decode: " + doc.err().message();
  return checkConfig(std::move(doc.value())).err().message();
}

class hostileDocument : public testing::TestWithParam<boundaryCase> {};

TEST_P(hostileDocument, refusedWithReason) { EXPECT_EQ(reasonFor(GetParam().config), GetParam().reason); }

// Prefixes that put a fragment in a local inbound or an outbound.
#define SOCKS_IN R"({"inbounds":[{"protocol":"socks","listen":"127.0.0.1","port":1080,)"
#define VLESS_OUT R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"example.com","port":443}]},)"

const boundaryCase hostileCases[] = {
    // A Unix-socket transport on a local inbound: the socket and its lock
    // file would be made by root at a path of the sender's choosing.
    {"inboundDomainSocket", SOCKS_IN R"("streamSettings":{"network":"domainsocket","dsSettings":{"path":"/tmp/x"}}}]})",
     "inbound dsSettings is not allowed"},
    {"inboundDomainSocketNoSettings", SOCKS_IN R"("streamSettings":{"network":"domainsocket"}}]})",
     "inbound transport domainsocket is not allowed"},
    {"inboundDsUpperCase", SOCKS_IN R"("streamSettings":{"network":"DS"}}]})", "inbound transport DS is not allowed"},
    {"inboundUnix", SOCKS_IN R"("streamSettings":{"Network":"Unix"}}]})", "inbound transport Unix is not allowed"},
    {"inboundDomainSocketLongS", SOCKS_IN R"("streamSettings":{"network":"domain\u017Focket"}}]})",
     "inbound transport domain\xC5\xBF" "ocket is not allowed"},
    {"inboundNetworkNull", SOCKS_IN R"("streamSettings":{"network":null}}]})", "inbound transport  is not allowed"},
    {"inboundNetworkList", SOCKS_IN R"("streamSettings":{"network":["tcp"]}}]})", "inbound transport  is not allowed"},
    // Local inbounds speak plain TCP: no other transport, no TLS/REALITY,
    // nothing that serves files.
    {"inboundWebSocket", SOCKS_IN R"("streamSettings":{"network":"ws"}}]})", "inbound transport ws is not allowed"},
    {"inboundTls", SOCKS_IN R"("streamSettings":{"network":"tcp","security":"tls"}}]})",
     "inbound security tls is not allowed"},
    {"inboundSecurityNumber", SOCKS_IN R"("streamSettings":{"security":0}}]})", "inbound security  is not allowed"},
    {"inboundRealityUnix",
     SOCKS_IN R"("streamSettings":{"security":"reality","realitySettings":{"type":"unix","target":"x.sock"}}}]})",
     "inbound realitySettings is not allowed"},
    {"inboundHysteriaMasquerade",
     R"({"inbounds":[{"protocol":"http","listen":"127.0.0.1","streamSettings":{"network":"hysteria",)"
     R"("hysteriaSettings":{"masquerade":{"type":"file","dir":"/"}}}}]})",
     "inbound hysteriaSettings is not allowed"},
    {"inboundStreamArray", SOCKS_IN R"("streamSettings":[{"network":"tcp"}]}]})",
     "inbound streamSettings must be an object"},
    // The core reads every spelling of streamSettings; the last one wins.
    {"inboundSecondStreamSpelling",
     SOCKS_IN R"("streamSettings":{"network":"tcp"},"streamſettings":{"network":"ds"}}]})",
     "inbound transport ds is not allowed"},
    {"tunInboundStream",
     R"({"inbounds":[{"protocol":"tun","settings":{"name":"utun3"},"StreamSettings":{"wsSettings":{}}}]})",
     "inbound wsSettings is not allowed"},
    {"mixedInboundSockopt",
     R"({"inbounds":[{"protocol":"mixed","listen":"127.0.0.1","streamSettings":{"sockopt":{},"grpcSettings":{}}}]})",
     "inbound grpcSettings is not allowed"},
    // An earlier inbound rule still wins.
    {"listenBeforeStream",
     R"({"inbounds":[{"protocol":"socks","listen":"0.0.0.0","streamSettings":{"network":"ds"}}]})",
     "inbound must listen on 127.0.0.1"},

    // Unix sockets from outbounds and anywhere else in the document.
    {"outboundDomainSocket", VLESS_OUT R"("streamSettings":{"network":"domainsocket"}}]})",
     "transport domainsocket is not allowed"},
    {"outboundDsSettingsCase", VLESS_OUT R"("streamSettings":{"DSSettings":{"path":"/var/run/docker.sock"}}}]})",
     "DSSettings is not allowed"},
    {"outboundDomainSocketSettings", VLESS_OUT R"("streamSettings":{"domainsocketSettings":{"abstract":true}}}]})",
     "domainsocketSettings is not allowed"},
    {"outboundRealityUnix",
     VLESS_OUT R"("streamSettings":{"security":"reality","realitySettings":{"type":"unix","target":"x.sock"}}}]})",
     "transport unix is not allowed"},
    {"outboundRealityUnixFolded",
     VLESS_OUT R"("streamSettings":{"RealitySettings":{"TYPE":"UNIX"}}}]})", "transport UNIX is not allowed"},
    {"outboundRealityTypeList", VLESS_OUT R"("streamSettings":{"realityſettings":{"type":["tcp","unix"]}}}]})",
     "transport unix is not allowed"},
    {"outboundHysteriaMasquerade",
     R"({"outbounds":[{"protocol":"hysteria","streamSettings":{"network":"hysteria",)"
     R"("hysteriaSettings":{"MasQuerade":{"type":"file","dir":"/"}}}}]})",
     "MasQuerade is not allowed"},
    {"masqueradeDeepInArrays", R"({"routing":{"x":[[{"y":{"masquerade":"file"}}]]}})", "masquerade is not allowed"},
    {"masqueradeUnderEmptyKey", R"({"routing":{"":{"masquerade":{}}}})", "masquerade is not allowed"},
    {"dsSettingsDeep", R"({"observatory":{"a":[{"b":{"dsSettings":{}}}]}})", "dsSettings is not allowed"},
    {"routingNetworkUnix", R"({"routing":{"rules":[{"network":"tcp","outboundTag":"x"},{"network":["udp","unix"]}]}})",
     "transport unix is not allowed"},
    {"unixAddress", VLESS_OUT R"("settings":{"vnext":[{"address":"@docker","port":1}]}}]})",
     "address must be a network address"},
    // A routing webhook posting to a local socket.
    {"webhookSocketPath", R"({"routing":{"rules":[{"webhook":{"url":"/var/run/docker.sock"}}]}})",
     "url must be a network address"},
    {"webhookAbstractUpperCase", R"({"routing":{"rules":[{"webhook":{"URL":"@sock"}}]}})",
     "URL must be a network address"},
    {"urlList", R"({"observatory":{"url":["https://example.com","\\\\host\\pipe"]}})", "url must be a network address"},

    // Geo file references in member keys (dns.hosts reads its keys as domain
    // rules), as deep and as spelt as the values' ones.
    {"hostsKeyClimbsOut", R"({"dns":{"hosts":{"ext:../../x:tag":"1.2.3.4"}}})",
     "external geo files must be plain names"},
    {"hostsKeyAbsolute", R"({"dns":{"hosts":{"example.com":"1.1.1.1","EXT-/etc/passwd:x":["1.2.3.4"]}}})",
     "external geo files must be plain names"},
    {"hostsKeyBackslash", R"({"dns":{"servers":[{"hosts":{"eXt:a\\b":"1.1.1.1"}}]}})",
     "external geo files must be plain names"},
    {"geoKeyInArray", R"({"routing":{"rules":[[{"ext:a/b":1}]]}})", "external geo files must be plain names"},
    {"geoKeyUnderEmptyKey", R"({"routing":{"":{"ext:..":1}}})", "external geo files must be plain names"},

    // Transport names the core would fold onto a Unix-socket one, or read as
    // a list holding one.
    {"outboundDottedCapitalI", VLESS_OUT R"("streamSettings":{"network":"doma\u0130nsocket"}}]})",
     "transport doma\xC4\xB0nsocket is not allowed"},
    {"realityDotlessI", VLESS_OUT R"("streamSettings":{"realitySettings":{"type":"un\u0131x"}}}]})",
     "transport un\xC4\xB1x is not allowed"},
    {"routingNetworkListUnix", R"({"routing":{"rules":[{"network":"tcp, unix"}]}})",
     "transport tcp, unix is not allowed"},
    {"networkOtherLetters", R"({"routing":{"rules":[{"network":"t\u0441p"}]}})",
     "transport t\xD1\x81p is not allowed"},

    // A section of a kind its rule cannot read is not left to the core.
    {"inboundsObject", R"({"inbounds":{"protocol":"socks","listen":"127.0.0.1"}})", "inbounds must be an array"},
    {"outboundsObject", R"({"outbounds":{"protocol":"vless"}})", "outbounds must be an array"},
    {"apiArray", R"({"api":["StatsService"]})", "api must be an object"},
};

INSTANTIATE_TEST_SUITE_P(table, hostileDocument, testing::ValuesIn(hostileCases), caseName);

class clientDocument : public testing::TestWithParam<boundaryCase> {};

TEST_P(clientDocument, accepted) { EXPECT_EQ(reasonFor(GetParam().config), ""); }

const boundaryCase clientCases[] = {
    {"vmessWsTls",
     R"({"outbounds":[{"protocol":"vmess","settings":{"vnext":[{"address":"example.com","port":443,"users":[{"id":"u"}]}]},)"
     R"("streamSettings":{"network":"ws","security":"tls","wsSettings":{"path":"/ray","headers":{"Host":"example.com"}},)"
     R"("tlsSettings":{"serverName":"example.com","alpn":["h2","http/1.1"],"fingerprint":"chrome"}}}]})"},
    {"vlessReality",
     VLESS_OUT R"("streamSettings":{"network":"tcp","security":"reality","realitySettings":{"serverName":"example.com",)"
     R"("publicKey":"k","shortId":"ab","fingerprint":"chrome","spiderX":"/"}}}]})"},
    {"trojanGrpc",
     R"({"outbounds":[{"protocol":"trojan","settings":{"servers":[{"address":"1.2.3.4","port":443,"password":"p"}]},)"
     R"("streamSettings":{"network":"grpc","security":"tls","grpcSettings":{"serviceName":"svc","multiMode":true}}}]})"},
    {"shadowsocksPlain",
     R"({"outbounds":[{"protocol":"shadowsocks","settings":{"servers":[{"address":"1.2.3.4","port":8388,)"
     R"("method":"aes-256-gcm","password":"p"}]}},{"protocol":"freedom","settings":{"domainStrategy":"UseIP"}}]})"},
    {"otherTransports",
     VLESS_OUT R"("streamSettings":{"network":"xhttp","xhttpSettings":{"path":"/x","mode":"auto"},)"
     R"("sockopt":{"dialerProxy":"chain","tcpFastOpen":true}}},)"
     R"({"protocol":"vmess","streamSettings":{"network":"kcp","kcpSettings":{"header":{"type":"wechat-video"}}}},)"
     R"({"protocol":"vmess","streamSettings":{"network":"h2","httpSettings":{"host":["a.example"],"path":"/"}}},)"
     R"({"protocol":"hysteria","streamSettings":{"network":"hysteria","hysteriaSettings":{"version":2}}}]})"},
    {"plainLocalInbounds",
     R"({"inbounds":[{"protocol":"socks","listen":"127.0.0.1","port":10808,"settings":{"udp":true}},)"
     R"({"protocol":"http","listen":"127.0.0.1","port":10809,"streamSettings":{"network":"tcp","security":"none",)"
     R"("tcpSettings":{"header":{"type":"none"}},"sockopt":{"tcpFastOpen":true}}},)"
     R"({"protocol":"mixed","listen":"127.0.0.1","port":10810,"streamSettings":{"Network":"RAW","security":"","rawSettings":{}}},)"
     R"({"protocol":"tun","settings":{"name":"utun9"},"streamSettings":null}]})"},
    {"hostsNamesAndGeo",
     R"({"dns":{"hosts":{"example.com":"1.2.3.4","geosite:category-ads":"127.0.0.1","ext:geosite.dat:cn":"1.1.1.1",)"
     R"("domain:x.example":["1.1.1.1","2.2.2.2"]},"servers":["8.8.8.8",{"address":"https://1.1.1.1/dns-query"}]}})"},
    {"httpsUrls",
     R"({"routing":{"rules":[{"type":"field","network":"tcp,udp","webhook":{"url":"https://example.com/hook"}}]},)"
     R"("observatory":{"subjectSelector":["proxy"],"url":"https://www.google.com/generate_204"}})"},
    {"sectionsNull", R"({"api":null,"inbounds":null,"outbounds":null})"},
    // Rule lists as arrays and as one comma-joined string of plain rules;
    // geo rules, reversed ones included (their files are checked at start).
    {"ruleListsBothWays",
     R"({"routing":{"rules":[{"domain":["example.com","domain:a.example","full:b.example","regexp:^c\\."]},)"
     R"({"domain":"example.com, domain:a.example,full:b.example","outboundTag":"direct"},)"
     R"({"domains":"geosite:cn,ext:site.dat:ads","ip":["!geoip:private","10.0.0.0/8"],"source":"!!geoip:cn"},)"
     R"({"network":"tcp, udp","sourceIP":"ext-ip:ip.dat:lan,192.168.0.0/16"}]},)"
     R"("dns":{"servers":[{"address":"1.1.1.1","expectIPs":"geoip:cn","domains":["ext-cdn.example.com"]}]}})"},
    {"singlePorts",
     R"({"inbounds":[{"protocol":"socks","listen":"127.0.0.1","port":10808},)"
     R"({"protocol":"http","listen":"127.0.0.1","port":"10809"}]})"},
};

INSTANTIATE_TEST_SUITE_P(table, clientDocument, testing::ValuesIn(clientCases), caseName);

// A local inbound listens on one port: a range or a list would let the root
// core hold every loopback port, and a port of its own choosing would be one
// nobody knows.
TEST(inboundPort, oneNumberOrItsDecimalText) {
  const struct {
    std::string_view members;  // of a socks inbound on 127.0.0.1
    bool ok;
  } cases[] = {
      {R"("port":1080)", true},
      {R"("port":"1080")", true},
      {R"("port":1)", true},
      {R"("port":"65535")", true},
      {R"("port":"01080")", true},
      {R"("port":"1025-65535")", false},
      {R"("port":"1080,1081")", false},
      {R"("port":"1080-1080")", false},
      {R"("port":[1080])", false},
      {R"("port":0)", false},
      {R"("port":65536)", false},
      {R"("port":-1)", false},
      {R"("port":1080.0)", false},
      {R"("port":1e3)", false},
      {R"("port":"+1080")", false},
      {R"("port":" 1080")", false},
      {R"("port":"env:PORT")", false},
      {R"("port":"")", false},
      {R"("port":null)", false},
      {R"("port":true)", false},
      {"", false},
      // Every spelling the core may read counts, and the plain one is needed.
      {R"("port":1080,"PORT":"1-65535")", false},
      {R"("Port":1080)", false},
  };
  for (const auto& c : cases) {
    const std::string doc =
        R"({"inbounds":[{"protocol":"socks","listen":"127.0.0.1")" + std::string(c.members.empty() ? "" : ",") +
        std::string(c.members) + "}]}";
    EXPECT_EQ(reasonFor(doc), c.ok ? "" : "inbound port must be a single port") << doc;
  }
  // A tun inbound needs none; one it has is held to the same rule.
  EXPECT_EQ(reasonFor(R"({"inbounds":[{"protocol":"tun","settings":{"name":"utun1"},"port":"1-2"}]})"),
            "inbound port must be a single port");
}

}  // namespace
}  // namespace orvel
