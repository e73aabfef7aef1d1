#include "sim_verbs.h"

#include <charconv>

namespace orvel::netsim {

namespace {

service* find(state& s, const std::string& name) {
  for (service& svc : s.services) {
    if (svc.name == name) return &svc;
  }
  return nullptr;
}

outcome invalid() { return outcome{invalidParameters, 0, false}; }

outcome unknownVerb(const std::string& verb) {
  return outcome{"orvel-networksetup-sim: unknown verb " + verb + "\n", 4, false};
}

bool knownVerb(const std::string& verb) {
  for (const char* v : {"-listallnetworkservices", "-getwebproxy", "-getsecurewebproxy", "-setwebproxy",
                        "-setsecurewebproxy", "-setwebproxystate", "-setsecurewebproxystate",
                        "-getproxybypassdomains", "-setproxybypassdomains", "-getdnsservers", "-setdnsservers"}) {
    if (verb == v) return true;
  }
  return false;
}

std::string proxyReading(const proxySetting& p) {
  return std::string("Enabled: ") + (p.enabled ? "Yes" : "No") + "\nServer: " + p.server +
         "\nPort: " + std::to_string(p.port) + "\nAuthenticated Proxy Enabled: 0\n";
}

std::string listReading(const std::vector<std::string>& list, const std::string& emptySentence) {
  if (list.empty()) return emptySentence;
  std::string out;
  for (const auto& entry : list) out += entry + "\n";
  return out;
}

// Addresses the tool accepts as DNS servers: IPv4 or IPv6 characters only.
bool looksLikeAddress(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '.' && c != ':') return false;
  }
  return true;
}

// Entries after the service, with the lone word "Empty" meaning none.
std::vector<std::string> listArguments(const std::vector<std::string>& args) {
  if (args.size() == 3 && args[2] == "Empty") return {};
  return {args.begin() + 2, args.end()};
}

}  // namespace

outcome act(state& s, const std::vector<std::string>& args, bool listNoEnabled) {
  const std::string& verb = args.at(0);
  if (!knownVerb(verb)) return unknownVerb(verb);
  if (verb == "-listallnetworkservices") {
    if (args.size() != 1) return invalid();
    std::string out = "An asterisk (*) denotes that a network service is disabled.\n";
    for (const service& svc : s.services) {
      out += (svc.enabled && !listNoEnabled ? "" : "*") + svc.name + "\n";
    }
    return {out, 0, false};
  }

  if (args.size() < 2) return invalid();
  service* svc = find(s, args[1]);
  if (!svc) return invalid();
  const bool secure = verb.find("secure") != std::string::npos;
  proxySetting& proxy = secure ? svc->secure : svc->web;

  if (verb == "-getwebproxy" || verb == "-getsecurewebproxy") {
    if (args.size() != 2) return invalid();
    return {proxyReading(proxy), 0, false};
  }
  if (verb == "-setwebproxy" || verb == "-setsecurewebproxy") {
    // service, host, port, and optionally "on"/"off" with user and password
    if (args.size() != 4 && args.size() != 7) return invalid();
    int64_t port = 0;
    const std::string& p = args[3];
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
    if (ec != std::errc() || end != p.data() + p.size() || args[2].empty()) return invalid();
    proxy = {true, args[2], port};
    return {"", 0, true};
  }
  if (verb == "-setwebproxystate" || verb == "-setsecurewebproxystate") {
    if (args.size() != 3 || (args[2] != "on" && args[2] != "off")) return invalid();
    // Like the real tool, switching off keeps the host and port.
    proxy.enabled = args[2] == "on";
    return {"", 0, true};
  }
  if (verb == "-getproxybypassdomains") {
    if (args.size() != 2) return invalid();
    return {listReading(svc->bypass, "There aren't any bypass domains set on " + svc->name + ".\n"), 0, false};
  }
  if (verb == "-setproxybypassdomains") {
    if (args.size() < 3) return invalid();
    svc->bypass = listArguments(args);
    return {"", 0, true};
  }
  if (verb == "-getdnsservers") {
    if (args.size() != 2) return invalid();
    return {listReading(svc->dns, "There aren't any DNS Servers set on " + svc->name + ".\n"), 0, false};
  }
  if (verb == "-setdnsservers") {
    if (args.size() < 3) return invalid();
    std::vector<std::string> servers = listArguments(args);
    for (const auto& server : servers) {
      if (!looksLikeAddress(server)) return invalid();
    }
    svc->dns = std::move(servers);
    return {"", 0, true};
  }
  return unknownVerb(verb);
}

}  // namespace orvel::netsim
