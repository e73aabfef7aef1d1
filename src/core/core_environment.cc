/*
 * Builds the core's environment from the service's own: each entry whose name starts with a core
 * prefix, ignoring letter case, is dropped, and the asset location for the data folder is appended
 * last.
 */
#include "core/core_environment.h"

#include <array>
#include <string_view>

namespace orvel {
namespace {

constexpr std::array<std::string_view, 4> corePrefixes{"xray_", "v2ray_", "xray.", "v2ray."};

bool startsFolded(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = name[i];
    // Only the name's ASCII capitals are folded, and the prefixes are lowercase, so "XRAY_DEBUG"
    // and "Xray.x" both match.
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i]) return false;
  }
  return true;
}

bool readByTheCore(std::string_view entry) {
  // An entry without '=' is tested as a whole.
  const std::string_view name = entry.substr(0, entry.find('='));
  for (std::string_view prefix : corePrefixes) {
    if (startsFolded(name, prefix)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> coreEnvironment(std::vector<std::string> service, const std::string& dir) {
  std::vector<std::string> env;
  for (std::string& entry : service) {
    if (!readByTheCore(entry)) env.push_back(std::move(entry));
  }
  env.push_back("XRAY_LOCATION_ASSET=" + dir);
  return env;
}

}  // namespace orvel
