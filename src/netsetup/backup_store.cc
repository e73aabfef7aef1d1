#include "netsetup/backup_store.h"

#include "netsetup/backup_codec.h"
#include "platform/fs.h"

namespace orvel {

namespace {

constexpr mode_t backupMode = 0600;

std::optional<proxyBackup> decode(std::string_view bytes, const proxyBackup*) { return decodeProxyBackup(bytes); }
std::optional<dnsBackup> decode(std::string_view bytes, const dnsBackup*) { return decodeDnsBackup(bytes); }

error saveBytes(const std::string& dir, std::string_view name, const std::string& bytes) {
  const std::string path = joinPath(dir, std::string(name));
  const std::string temp = path + ".tmp";
  // The content reaches stable storage before the rename, and the rename
  // before we report success: after a crash the file is the old backup or
  // the new one, never an empty or partial one.
  if (auto e = writeFileDurably(temp, bytes, backupMode)) return e;
  if (auto e = renamePath(temp, path)) return e;
  return syncFolder(dir);
}

}  // namespace

error saveBackup(const std::string& dir, std::string_view name, const proxyBackup& backup) {
  return saveBytes(dir, name, encodeProxyBackup(backup));
}

error saveBackup(const std::string& dir, std::string_view name, const dnsBackup& backup) {
  return saveBytes(dir, name, encodeDnsBackup(backup));
}

template <typename Backup>
result<Backup> loadBackup(const std::string& dir, std::string_view name) {
  auto bytes = readWholeFile(joinPath(dir, std::string(name)));
  if (!bytes) return bytes.err();
  auto decoded = decode(*bytes, static_cast<const Backup*>(nullptr));
  if (!decoded) return error::make(std::string(name) + ": not a readable backup");
  return std::move(*decoded);
}

template result<proxyBackup> loadBackup<proxyBackup>(const std::string& dir, std::string_view name);
template result<dnsBackup> loadBackup<dnsBackup>(const std::string& dir, std::string_view name);

}  // namespace orvel
