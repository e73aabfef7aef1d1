// The network settings the service reads from the tool and saves in its
// backup files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvel {

// One kind of proxy (web or secure web) of one network service.
struct proxyState {
  bool Enabled = false;
  std::string Server;  // empty when the tool printed none
  int64_t Port = 0;    // 0 when none was printed or it was not an integer

  bool operator==(const proxyState&) const = default;
};

// The saved proxy settings of one network service.
struct serviceProxy {
  proxyState Web;
  proxyState Secure;
  std::vector<std::string> Bypass;  // in listed order; empty when none

  bool operator==(const serviceProxy&) const = default;
};

// Keyed by network service name; std::map keeps the names in byte order,
// the order the backup files are written in.
using proxyBackup = std::map<std::string, serviceProxy>;
// Service name to its DNS servers in listed order; empty when it had none.
using dnsBackup = std::map<std::string, std::vector<std::string>>;

}  // namespace orvel
