#include "netsetup/net_setup.h"

namespace orvel {

netSetup::netSetup(std::string tool, std::string dir) : tool_(std::move(tool)), dir_(std::move(dir)) {}
netSetup::~netSetup() = default;

}  // namespace orvel
