// The owner of the file at a path, for telling a user whose socket refused
// them.
#pragma once

#include <optional>
#include <string>

namespace orvel::ctl {

// The user id that owns `path` (the link's target), or nullopt when it
// cannot be looked up.
std::optional<unsigned> ownerUid(const std::string& path);

}  // namespace orvel::ctl
