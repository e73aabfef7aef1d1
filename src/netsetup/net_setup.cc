// Minimal bodies until the network operations land: nothing is changed, and
// nothing claims to have been.
#include "netsetup/net_setup.h"

namespace orvel {

netSetup::netSetup(std::string tool, std::string dir) : tool_(std::move(tool)), dir_(std::move(dir)) {}
netSetup::~netSetup() = default;

error netSetup::setProxy(int64_t) { return error::make("system proxy control is not available"); }
error netSetup::clearProxy() { return {}; }  // no backup can exist yet: nothing to restore
error netSetup::pointDNSIntoTunnel() { return error::make("dns redirection is not available"); }
error netSetup::restoreDNS() { return {}; }  // no backup can exist yet: nothing to restore

void netSetup::restoreLeftovers() {
  (void)restoreDNS();
  (void)clearProxy();
}

}  // namespace orvel
