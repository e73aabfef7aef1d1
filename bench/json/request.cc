/*
 * Builds a deterministic JSON "start" request of about `targetBytes`: a fixed head (log, api,
 * policy, dns, and two inbounds with the tun inbound last), then outbounds until the text passes
 * half the target, then routing rules until it is within 64 bytes of it. One `numbers` generator,
 * seeded the same on every call, is passed through every helper, so the order of its draws fixes
 * each choice; adding or moving a draw changes the bytes produced for a given size.
 */
#include "request.h"

#include <cstdint>

namespace orvel::bench {
namespace {

// A fixed-seed generator, so the same size always gives the same bytes.
class numbers {
 public:
  uint32_t next() {
    // Linear congruential step; the top 31 bits are returned, so results stay below 2^31.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state_ >> 33);
  }
  // `n` must not be zero; for example, below(16) yields 0 to 15.
  uint32_t below(uint32_t n) { return next() % n; }

 private:
  uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

// Gives 36 characters: 32 hex digits with a dash before digits 8, 12, 16 and 20.
std::string uuid(numbers& rng) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) s += '-';
    s += hex[rng.below(16)];
  }
  return s;
}

// Appends one of three stream shapes with no leading comma; ws and grpc draw a second number for
// the path or service name, reality draws none.
void appendStream(std::string& out, numbers& rng, const std::string& host) {
  switch (rng.below(3)) {
    case 0:
      out += R"("streamSettings":{"network":"ws","security":"tls","tlsSettings":{"serverName":")" + host +
             R"(","allowInsecure":false,"alpn":["h2","http/1.1"],"fingerprint":"chrome"},"wsSettings":{"path":"/ray/)" +
             std::to_string(rng.below(100000)) + R"(?ed=2048","headers":{"Host":")" + host + R"("}}})";
      break;
    case 1:
      out += R"("streamSettings":{"network":"tcp","security":"reality","realitySettings":{"serverName":"www.)" + host +
             R"(","fingerprint":"safari","publicKey":"Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw","shortId":"6ba85179e30d4fc2","spiderX":"/"}})";
      break;
    default:
      out += R"("streamSettings":{"network":"grpc","security":"tls","grpcSettings":{"serviceName":"grpc-)" +
             std::to_string(rng.below(1000)) + R"(","multiMode":true,"idle_timeout":60,"health_check_timeout":20.5}})";
      break;
  }
}

void appendOutbound(std::string& out, numbers& rng, size_t i) {
  const std::string n = std::to_string(i);
  const std::string host = "node" + n + ".example.net";
  // Ports fall in 443 to 20462.
  const std::string port = std::to_string(443 + rng.below(20000));
  // Names as users give them: non-ASCII text, and now and then characters the
  // writer escapes.
  static const char* const remarks[] = {"\xe9\xa6\x99\xe6\xb8\xaf \xe8\x8a\x82\xe7\x82\xb9",  // Hong Kong node
                                        "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5 Tokyo", "US West <fast> & cheap",
                                        "Frankfurt", "Singapore \\\\ backup \\\"2\\\""};
  // The remark strings are already in JSON escape form, so the appended text stays valid JSON; the
  // index suffix makes each remark distinct.
  out += R"({"tag":"proxy-)" + n + R"(","remark":")" + remarks[i % 5] + " " + n + R"(",)";
  // The protocol follows the index, not the generator: proxy-0 is vless, proxy-1 vmess, proxy-2
  // trojan, proxy-3 freedom, and the cycle repeats.
  switch (i % 4) {
    case 0:
      out += R"("protocol":"vless","settings":{"vnext":[{"address":")" + host + R"(","port":)" + port +
             R"(,"users":[{"id":")" + uuid(rng) + R"(","encryption":"none","flow":"xtls-rprx-vision","level":0}]}]},)";
      break;
    case 1:
      out += R"("protocol":"vmess","settings":{"vnext":[{"address":")" + host + R"(","port":)" + port +
             R"(,"users":[{"id":")" + uuid(rng) + R"(","alterId":0,"security":"auto","level":0}]}]},)";
      break;
    case 2:
      out += R"("protocol":"trojan","settings":{"servers":[{"address":")" + host + R"(","port":)" + port +
             R"(,"password":")" + uuid(rng) + R"(","level":0,"email":"user)" + n + R"(@example.com"}]},)";
      break;
    default:
      out += R"("protocol":"freedom","settings":{"domainStrategy":"UseIPv4","redirect":"127.0.0.1:)" + port +
             R"(","fragment":{"packets":"tlshello","length":"100-200","interval":"10-20"}},)";
      break;
  }
  appendStream(out, rng, host);
  out += R"(,"mux":{"enabled":)";
  out += rng.below(2) ? "true" : "false";
  // The quota is above the signed 64-bit maximum but below 2^64, and ratio uses a negative
  // exponent, so number handling sees more than plain integers.
  out += R"(,"concurrency":8,"xudpConcurrency":16},"weight":1.50,"quota":12345678901234567890,"ratio":-0.125e-3})";
}

void appendRule(std::string& out, numbers& rng, size_t i, size_t outbounds) {
  out += R"({"type":"field","outboundTag":"proxy-)" + std::to_string(rng.below(static_cast<uint32_t>(outbounds))) +
         R"(","domain":[)";
  // Between 20 and 79 domains per rule.
  const uint32_t count = 20 + rng.below(60);
  for (uint32_t d = 0; d < count; ++d) {
    if (d != 0) out += ',';
    // Since d stays below 100, i*100+d is unique per rule and domain.
    const std::string k = std::to_string(i * 100 + d);
    switch (rng.below(6)) {
      case 0: out += R"("domain:site)" + k + R"(.example.com")"; break;
      case 1: out += R"("full:www.shop)" + k + R"(.example.org")"; break;
      case 2: out += R"("keyword:tracker)" + k + '"'; break;
      // The doubled backslash is a JSON escape, so the decoded pattern holds a single backslash
      // before each dot.
      case 3: out += R"("regexp:^ads[0-9]+\\.cdn)" + k + R"(\\.example\\.net$")"; break;
      case 4: out += R"("geosite:cn")"; break;
      default: out += R"("geosite:category-ads-all")"; break;
    }
  }
  out += R"(],"ip":["geoip:private","10.)" + std::to_string(rng.below(256)) + R"(.0.0/16","fd00::/8"],)"
         R"("port":"1-1024,8080","network":"tcp,udp","priority":)" + std::to_string(rng.below(1000)) + "}";
}

}  // namespace

std::string largeRequest(size_t targetBytes) {
  numbers rng;
  std::string out;
  // Both loops stop only after crossing their limit, so the text can exceed the target by part of
  // one entry.
  out.reserve(targetBytes + 8192);
  out += R"({"cmd":"start","config":{"log":{"loglevel":"warning","access":"none","dnsLog":false},)"
         R"("api":{"tag":"api","services":["StatsService","HandlerService"]},)"
         R"("policy":{"levels":{"0":{"handshake":4,"connIdle":300,"uplinkOnly":1.50,"bufferSize":512}}},)"
         R"("dns":{"servers":[{"address":"8.8.8.8","port":53,"domains":["geosite:geolocation-!cn"]},)"
         R"({"address":"223.5.5.5","port":53,"expectIPs":["geoip:cn"]},"localhost"],"queryStrategy":"UseIPv4"},)"
         R"("inbounds":[{"tag":"socks","protocol":"socks","listen":"127.0.0.1","port":10808,)"
         R"("settings":{"udp":true,"auth":"noauth"},"sniffing":{"enabled":true,"destOverride":["http","tls","quic"]}},)"
         R"({"tag":"tun","protocol":"tun","settings":{"name":"utun9","mtu":1500,"stack":"system"}}],)"
         R"("outbounds":[)";
  // About half outbounds, half routing rules.
  size_t outbounds = 0;
  // The size is checked before appending, so the last outbound may carry the text past half the
  // target.
  for (; out.size() < targetBytes / 2; ++outbounds) {
    if (outbounds != 0) out += ',';
    appendOutbound(out, rng, outbounds);
  }
  out += R"(],"routing":{"domainStrategy":"IPIfNonMatch","rules":[)";
  for (size_t r = 0; out.size() + 64 < targetBytes; ++r) {
    if (r != 0) out += ',';
    appendRule(out, rng, r, outbounds);
  }
  // Closes the rules array, routing, config and request; the newline ends the request line.
  out += "]}}}\n";
  return out;
}

}  // namespace orvel::bench
