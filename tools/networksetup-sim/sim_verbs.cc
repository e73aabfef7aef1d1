/*
 * Carries out one invocation of the simulated networksetup tool on the in-memory state. act checks
 * the verb and its argument count, finds the named service, reads or changes its proxies, bypass
 * domains or DNS servers, and returns the output text, the exit status and whether the settings
 * changed. Malformed arguments give the tool's invalid-parameters error with status 4.
 * shapedFailure builds the same error answers for scripted failure modes, so a scripted error
 * prints like one the tool gives. act changes a service only after all of its arguments have been
 * checked.
 */
#include "sim_verbs.h"

#include <charconv>

namespace orvel::netsim {

namespace {

// The match is exact and case-sensitive; when two services share a name, the first one in the list
// wins.
service* find(state& s, const std::string& name) {
  for (service& svc : s.services) {
    if (svc.name == name) return &svc;
  }
  return nullptr;
}

outcome invalid() { return outcome{std::string(invalidParameters), 4, false}; }

outcome unknownVerb(const std::string& verb) {
  // Unknown verbs get the simulator's own message rather than one the tool prints, still with
  // status 4.
  return outcome{"orvel-networksetup-sim: unknown verb " + verb + "\n", 4, false};
}

bool knownVerb(const std::string& verb) {
  // The fixed set of verbs act handles; any other verb is refused before its arguments are looked
  // at.
  for (const char* v : {"-listallnetworkservices", "-getwebproxy", "-getsecurewebproxy", "-setwebproxy",
                        "-setsecurewebproxy", "-setwebproxystate", "-setsecurewebproxystate",
                        "-getproxybypassdomains", "-setproxybypassdomains", "-getdnsservers", "-setdnsservers"}) {
    if (verb == v) return true;
  }
  return false;
}

// An empty value prints as "Server: ", its blank kept.
std::string proxyReading(const proxySetting& p) {
  return std::string("Enabled: ") + (p.enabled ? "Yes" : "No") + "\nServer: " + p.server +
         "\nPort: " + std::to_string(p.port) + "\nAuthenticated Proxy Enabled: " + (p.authenticated ? "1" : "0") +
         "\n";
}

std::string listReading(const std::vector<std::string>& list, const std::string& emptySentence) {
  // An empty list prints only the given sentence; otherwise each entry goes on its own line.
  if (list.empty()) return emptySentence;
  std::string out;
  for (const auto& entry : list) out += entry + "\n";
  return out;
}

// Addresses the tool accepts as DNS servers: IPv4 or IPv6 characters only.
bool looksLikeAddress(const std::string& s) {
  // Only the characters are checked, not the shape: "1.2.3" and "cafe" pass, while "dns.local"
  // fails at the n.
  if (s.empty()) return false;
  for (char c : s) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '.' && c != ':') return false;
  }
  return true;
}

// Entries after the service, with the lone word "Empty" (its help's
// spelling) or "empty" (its manual's) meaning none.
std::vector<std::string> listArguments(const std::vector<std::string>& args) {
  // Only a single entry is read as the word for none; with more entries "Empty" is kept as an
  // ordinary entry, e.g. service, "Empty", "x" stores both words.
  if (args.size() == 3 && (args[2] == "Empty" || args[2] == "empty")) return {};
  return {args.begin() + 2, args.end()};
}

// Selects which error a missing service gets in act.
bool isDNSVerb(const std::string& verb) { return verb == "-getdnsservers" || verb == "-setdnsservers"; }

}  // namespace

std::string notRecognized(std::string_view service) {
  return std::string(service) + " is not a recognized network service.\n" + std::string(invalidParameters);
}

std::string notAnAddress(std::string_view server) {
  return std::string(server) + " is not a valid IP address. No changes were saved...\n" +
         std::string(invalidParameters);
}

std::optional<outcome> shapedFailure(std::string_view mode, const std::vector<std::string>& args) {
  // Missing positions read as empty strings instead of failing.
  const std::string service = args.size() > 1 ? args[1] : std::string();
  const std::string server = args.size() > 2 ? args[2] : std::string();
  if (mode == "invalid") return outcome{std::string(invalidParameters), 4, false};
  if (mode == "notRecognized") return outcome{notRecognized(service), 4, false};
  if (mode == "notAnAddress") return outcome{notAnAddress(server), 4, false};
  if (mode == "missing") return outcome{std::string(missingItem), 8, false};
  if (mode == "admin") return outcome{std::string(needsAdmin), 14, false};
  if (mode == "commit") return outcome{std::string(commitFailed), 1, false};
  // Any other mode, including "exit", "silent", "error0" and "signal", gives nullopt.
  return std::nullopt;
}

outcome act(state& s, const std::vector<std::string>& args, const control& c) {
  // args.at(0) throws std::out_of_range on an empty vector, so there must be at least a verb.
  const std::string& verb = args.at(0);
  if (!knownVerb(verb)) return unknownVerb(verb);
  if (verb == "-listallnetworkservices") {
    if (args.size() != 1) return invalid();
    std::string out = "An asterisk (*) denotes that a network service is disabled.\n";
    for (const service& svc : s.services) {
      // A service gets the asterisk when it is disabled or when listNoEnabled is set, so that
      // switch stars every line.
      out += (svc.enabled && !c.listNoEnabled ? "" : "*") + svc.name + "\n";
    }
    return {out, 0, false};
  }

  // Every verb except the listing needs a non-empty service name in args[1].
  if (args.size() < 2 || args[1].empty()) return invalid();
  service* svc = find(s, args[1]);
  if (!svc) {
    // The DNS verbs explain first; the proxy verbs look the name up in the
    // settings database and do not find it (status 8, 0 on some releases).
    if (isDNSVerb(verb)) return {notRecognized(args[1]), 4, false};
    // The status comes from the control switches, e.g. 8 by default or 0.
    return {std::string(missingItem), c.missingStatus, false};
  }
  // Verbs containing "secure" work on the secure proxy, the others on the web proxy.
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
    // The whole port text must parse as an int64_t, so "80x" and an empty port are invalid, and
    // the host must not be empty.
    if (ec != std::errc() || end != p.data() + p.size() || args[2].empty()) return invalid();
    if (args.size() == 7 && args[4] != "on" && args[4] != "off") return invalid();
    // Without the optional part the password setting stays as it was.
    const bool authenticated = args.size() == 7 ? args[4] == "on" : proxy.authenticated;
    // Setting a proxy always turns it on; the user and password are not stored, only whether
    // authentication is on.
    proxy = {true, args[2], port, authenticated};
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
    // The sentence names the service, e.g. "There aren't any bypass domains set on Wi-Fi.\n".
    return {listReading(svc->bypass, "There aren't any bypass domains set on " + svc->name + ".\n"), 0, false};
  }
  if (verb == "-setproxybypassdomains") {
    if (args.size() < 3) return invalid();
    // The new list replaces the old one entirely; a lone "Empty" clears it.
    svc->bypass = listArguments(args);
    return {"", 0, true};
  }
  if (verb == "-getdnsservers") {
    if (args.size() != 2) return invalid();
    // The sentence ends in a blank, as the tool prints it.
    return {listReading(svc->dns, "There aren't any DNS Servers set on " + svc->name + ". \n"), 0, false};
  }
  if (verb == "-setdnsservers") {
    if (args.size() < 3) return invalid();
    std::vector<std::string> servers = listArguments(args);
    for (const auto& server : servers) {
      // One bad entry rejects the whole call before anything is stored, so the previous servers
      // stay as they were.
      if (!looksLikeAddress(server)) return {notAnAddress(server), 4, false};
    }
    svc->dns = std::move(servers);
    return {"", 0, true};
  }
  // Reached only by a verb on knownVerb's list that none of the branches above handles.
  return unknownVerb(verb);
}

}  // namespace orvel::netsim
