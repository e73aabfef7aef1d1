/*
 * Builds netSetup and lists network services through the injected tool, turning an empty parsed
 * listing into one shared error.
 */
#include "netsetup/net_setup.h"

#include "netsetup/parsers.h"

namespace orvel {

const error& errNoNetworkServices() {
  // A function-local static, made once on the first call and returned by reference every time
  // after.
  static const error e = error::make("no network services");
  return e;
}

netSetup::netSetup(toolRunner& tool, std::string dir) : tool_(tool), dir_(std::move(dir)) {}

result<std::vector<std::string>> netSetup::services() {
  toolOutput listing = run({"-listallnetworkservices"});
  if (listing.err) return listing.err;
  std::vector<std::string> names = parseServiceListing(listing.text);
  if (names.empty()) return errNoNetworkServices();
  return names;
}

}  // namespace orvel
