/*
 * Wraps the platform owner lookup, giving the uid as unsigned or nullopt on failure.
 */
#include "orvelctl/socket_owner.h"

#include "platform/fs.h"

namespace orvel::ctl {

std::optional<unsigned> ownerUid(const std::string& path) {
  auto uid = ownerOf(path);
  if (!uid) return std::nullopt;
  return static_cast<unsigned>(*uid);
}

}  // namespace orvel::ctl
