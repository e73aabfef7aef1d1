/*
 * Builds a large configuration as compact JSON text by appending to one string: a fixed header,
 * outbounds until the text passes half of targetBytes, two fixed outbounds, routing rules until it
 * passes targetBytes, then a fixed trailer. Every value comes from a loop index, so a given size
 * yields the same text. The result runs a little past targetBytes, by the last item and the
 * trailer.
 */
#include "large_config.h"

namespace orvel::bench {
namespace {

constexpr const char* outboundProtocols[] = {"vless", "vmess", "trojan", "shadowsocks", "hysteria"};

// Protocols cycle by i % 5 and the port is 443 + i % 1000, so i = 1007 gives "proxy-1007",
// "trojan" and port 450. Every protocol gets the same vnext and stream settings.
void appendOutbound(std::string& out, size_t i) {
  const std::string n = std::to_string(i);
  const char* protocol = outboundProtocols[i % 5];
  out += R"({"tag":"proxy-)" + n + R"(","protocol":")" + protocol + R"(","settings":{"vnext":[{"address":"node-)" + n +
         R"(.example.net","port":)" + std::to_string(443 + i % 1000) +
         R"(,"users":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811","alterId":0,"security":"auto","level":0,"flow":"xtls-rprx-vision"}]}]},)"
         R"("streamSettings":{"network":"ws","security":"tls","tlsSettings":{"serverName":"node-)" + n +
         R"(.example.net","allowInsecure":false,"alpn":["h2","http/1.1"],"fingerprint":"chrome"},)"
         R"("wsSettings":{"path":"/ws/)" + n + R"(","headers":{"Host":"cdn-)" + n + R"(.example.net"}},)"
         R"("sockopt":{"mark":255,"tcpFastOpen":true,"tcpKeepAliveInterval":30}},)"
         R"("mux":{"enabled":true,"concurrency":8,"xudpConcurrency":16,"xudpProxyUDP443":"reject"}})";
}

void appendRule(std::string& out, size_t i) {
  out += R"({"type":"field","outboundTag":"proxy-)" + std::to_string(i) + R"(","domain":[)";
  for (size_t d = 0; d < 40; ++d) {
    if (d != 0) out += ',';
    switch (d % 4) {
      case 0: out += R"("domain:site)" + std::to_string(i * 40 + d) + R"(.example.org")"; break;
      case 1: out += R"("full:www.shop)" + std::to_string(i * 40 + d) + R"(.example.com")"; break;
      case 2: out += R"("keyword:tracker)" + std::to_string(d) + '"'; break;
      default: out += R"("ext:geosite.dat:category-ads-all")"; break;
    }
  }
  out += R"(],"ip":["ext:geoip.dat:cn","10.)" + std::to_string(i % 256) + R"(.0.0/16","geoip:private"],"port":"1-1024,8080"})";
}

}  // namespace

std::string largeConfig(size_t targetBytes) {
  std::string out;
  // Extra room for the last outbound or rule and the trailer, which are appended after the size
  // passes targetBytes.
  out.reserve(targetBytes + 4096);
  out += R"({"log":{"loglevel":"info","access":"none","dnsLog":false},)"
         R"("api":{"tag":"api","listen":"127.0.0.1:10085","services":["StatsService","LoggerService","RoutingService"]},)"
         R"("stats":{},"policy":{"levels":{"0":{"handshake":4,"connIdle":300,"uplinkOnly":1.50,"downlinkOnly":2.25,"bufferSize":512}},)"
         R"("system":{"statsInboundUplink":true,"statsInboundDownlink":true,"statsOutboundUplink":true}},)"
         R"("dns":{"servers":[{"address":"8.8.8.8","port":53,"domains":["geosite:geolocation-!cn"]},{"address":"223.5.5.5","port":53,"expectIPs":["geoip:cn"]},"localhost"],"queryStrategy":"UseIPv4"},)"
         R"("inbounds":[{"tag":"socks","protocol":"socks","listen":"127.0.0.1","port":10808,"settings":{"udp":true,"auth":"noauth"},"sniffing":{"enabled":true,"destOverride":["http","tls","quic"]}},)"
         R"({"tag":"http","protocol":"http","listen":"127.0.0.1","port":10809,"settings":{"timeout":0}},)"
         R"({"tag":"tun","protocol":"tun","settings":{"name":"utun9","mtu":1500,"stack":"system"}}],)"
         R"("outbounds":[)";
  // Outbounds take about half of the document, rules the other half.
  size_t i = 0;
  for (; out.size() < targetBytes / 2; ++i) {
    if (i != 0) out += ',';
    appendOutbound(out, i);
  }
  out += R"(,{"tag":"direct","protocol":"freedom","settings":{"domainStrategy":"UseIP"}},{"tag":"block","protocol":"blackhole"}],)"
         R"("routing":{"domainStrategy":"IPIfNonMatch","rules":[)";
  // Rules name outbounds by r % outbounds, so each outboundTag is one of the proxy tags just
  // written, wrapping when rules outnumber outbounds.
  const size_t outbounds = i;
  for (size_t r = 0; out.size() < targetBytes; ++r) {
    if (r != 0) out += ',';
    appendRule(out, r % outbounds);
  }
  out += R"(]},"observatory":{"subjectSelector":["proxy-"],"probeUrl":"https://www.google.com/generate_204","probeInterval":"10s"},)"
         R"("remarks":"large generated configuration"})";
  return out;
}

}  // namespace orvel::bench
