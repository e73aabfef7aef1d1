// The backup files: written whole through a ".tmp" sibling and an atomic
// rename, read back strictly.
#include <string>

#include "netsetup/backup_codec.h"
#include "netsetup/net_setup.h"
#include "platform/fs.h"

namespace orvel {

namespace {

constexpr mode_t backupMode = 0600;

std::optional<proxyBackup> decode(std::string_view bytes, const proxyBackup*) { return decodeProxyBackup(bytes); }
std::optional<dnsBackup> decode(std::string_view bytes, const dnsBackup*) { return decodeDnsBackup(bytes); }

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

template <typename Backup>
result<Backup> netSetup::load(std::string_view name) {
  auto bytes = readWholeFile(joinPath(dir_, std::string(name)));
  if (!bytes) return bytes.err();
  auto decoded = decode(*bytes, static_cast<const Backup*>(nullptr));
  if (!decoded) return error::make(std::string(name) + ": not a readable backup");
  return std::move(*decoded);
}

template result<proxyBackup> netSetup::load<proxyBackup>(std::string_view name);
template result<dnsBackup> netSetup::load<dnsBackup>(std::string_view name);

}  // namespace orvel
