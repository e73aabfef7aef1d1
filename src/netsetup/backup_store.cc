// The backup files: written whole through a ".tmp" sibling and an atomic
// rename, read back strictly.
#include <string>

#include "netsetup/backup_codec.h"
#include "netsetup/net_setup.h"
#include "platform/fs.h"

namespace orvel {

namespace {
constexpr mode_t backupMode = 0600;
}  // namespace

error netSetup::saveBytes(std::string_view name, const std::string& bytes) {
  const std::string path = joinPath(dir_, std::string(name));
  const std::string temp = path + ".tmp";
  // The content reaches stable storage before the rename, and the rename
  // before we report success: after a crash the file is the old backup or
  // the new one, never an empty or partial one.
  if (auto e = writeFileDurably(temp, bytes, backupMode)) return e;
  if (auto e = renamePath(temp, path)) return e;
  return syncFolder(dir_);
}

error netSetup::save(std::string_view name, const proxyBackup& backup) {
  return saveBytes(name, encodeProxyBackup(backup));
}

error netSetup::save(std::string_view name, const dnsBackup& backup) {
  return saveBytes(name, encodeDnsBackup(backup));
}

bool netSetup::load(std::string_view name, proxyBackup& target) {
  auto bytes = readWholeFile(joinPath(dir_, std::string(name)));
  if (!bytes) return false;
  auto decoded = decodeProxyBackup(*bytes);
  if (!decoded) return false;
  target = std::move(*decoded);
  return true;
}

bool netSetup::load(std::string_view name, dnsBackup& target) {
  auto bytes = readWholeFile(joinPath(dir_, std::string(name)));
  if (!bytes) return false;
  auto decoded = decodeDnsBackup(*bytes);
  if (!decoded) return false;
  target = std::move(*decoded);
  return true;
}

}  // namespace orvel
