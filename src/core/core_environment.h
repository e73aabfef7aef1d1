// The environment the core starts with.
#pragma once

#include <string>
#include <vector>

namespace orvel {

// `service` (entries "NAME=value") without any entry whose name starts with
// "XRAY_", "V2RAY_", "xray." or "v2ray." in any case, followed by
// XRAY_LOCATION_ASSET=<dir>. The core family reads such names to find its
// geo files and a folder whose files it merges into the configuration, so
// only the one the service sets may steer it.
std::vector<std::string> coreEnvironment(std::vector<std::string> service, const std::string& dir);

}  // namespace orvel
