// The backup files in the data folder: written whole through a ".tmp" sibling
// and an atomic rename, read back strictly.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "netsetup/settings_types.h"

namespace orvel {

// Replaces `name` in `dir` with the encoded backup: written to "<name>.tmp"
// (mode 0600) and flushed, renamed over `name`, folder flushed. File-system
// errors come back unchanged; on any failure the earlier file of that name
// is untouched.
error saveBackup(const std::string& dir, std::string_view name, const proxyBackup& backup);
error saveBackup(const std::string& dir, std::string_view name, const dnsBackup& backup);

// The backup in `name` in `dir`; the reading's error when the file is
// missing or unreadable, or "<name>: not a readable backup".
template <typename Backup>
result<Backup> loadBackup(const std::string& dir, std::string_view name);

}  // namespace orvel
