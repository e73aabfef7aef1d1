// The four network operations: proxy takeover and restore, DNS redirection
// and restore, all through one injected tool runner.
//
// Locking: `mu` is held for the whole of each operation, so they never
// overlap; each lists the services afresh and runs the tool one invocation
// at a time. No other lock of the service is taken while `mu` is held, and
// nothing here calls back into a caller.
//
// Both settings follow one rule (guarded_change.h): the settings found
// before the first change are saved once, only when no readable backup file
// exists; the file is removed only after a restore pass in which every
// invocation succeeded, so a partly failed restore is repeated whole by the
// next one. A reading that fails while a backup is being taken ends the
// change with that reading's error before anything is saved or changed:
// what a failed reading printed is not the user's settings.
//
// Ownership: every change of a setting returns a token, and the latest change
// owns the setting. A restore names the change it undoes; when a later change
// owns the setting, the restore does nothing and succeeds. So a restore that
// was decided before another change (the waiter of a core that died while a
// new core was being started) cannot undo that newer change.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "netsetup/backup_store.h"
#include "netsetup/settings_types.h"
#include "netsetup/tool_runner.h"

namespace orvel {

// The proxy host a takeover points every service at.
inline constexpr std::string_view takeoverHost = "127.0.0.1";
// The bypass list a takeover gives every service, in this order.
inline constexpr std::array<std::string_view, 7> proxyBypass = {
    "localhost", "127.0.0.1", "*.local", "169.254.0.0/16", "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16",
};
// The one DNS server of every service while its DNS is redirected: a public
// resolver, reached through the tunnel.
inline constexpr std::string_view tunnelDNSServer = "1.1.1.1";

// Backup file names in the data folder.
inline constexpr std::string_view proxyBackupFile = "proxy.json";
inline constexpr std::string_view dnsBackupFile = "dns.json";

// "no network services": the listing named no enabled service. Made once.
const error& errNoNetworkServices();

// Names one change of one setting. Tokens of later changes compare greater.
struct changeToken {
  // 0: no change made by this process yet, the state it found at start-up.
  uint64_t serial = 0;
};
// Restores whatever change is in force: the user's clear, the start-up
// clean-up and the shutdown undo no particular change.
inline constexpr changeToken anyChange{std::numeric_limits<uint64_t>::max()};

// A change's token, which a restore of it takes, and its error. The token
// is given even when the change failed: it may have changed some services.
struct changeOutcome {
  changeToken token;
  error err;
};

// A proxy takeover's outcome, with the services whose saved web or secure
// proxy asks for a password. The tool never prints a password, so a restore
// puts such a proxy's server and port back and the user enters the password
// again. Found only by the takeover that takes the backup.
struct proxyTakeover : changeOutcome {
  std::vector<std::string> withPassword;
};

class netSetup {
 public:
  netSetup(toolRunner& tool, std::string dir);
  netSetup(const netSetup&) = delete;
  netSetup& operator=(const netSetup&) = delete;

  // Points the web and secure web proxy of every enabled service at
  // 127.0.0.1:port, saving the earlier settings once in "proxy.json".
  proxyTakeover setProxy(int64_t port) ORVEL_EXCLUDES(mu);
  // Puts the settings saved in "proxy.json" back unless a change later than
  // `undone` owns them; removes the file only after a pass without errors.
  // Success when there is no readable backup.
  error clearProxy(changeToken undone = anyChange) ORVEL_EXCLUDES(mu);
  // Points every enabled service's DNS at tunnelDNSServer, saving the
  // earlier servers once in "dns.json".
  changeOutcome pointDNSIntoTunnel() ORVEL_EXCLUDES(mu);
  // Puts the servers saved in "dns.json" back, like clearProxy.
  error restoreDNS(changeToken undone) ORVEL_EXCLUDES(mu);
  // Start-up clean-up: restoreDNS, then clearProxy, each of whatever is in
  // force. Both run whatever the first gave; their errors joined, behind
  // "dns restore: " and "proxy restore: ".
  error restoreLeftovers() ORVEL_EXCLUDES(mu);

 private:
  // ---- the driver; callers hold `mu` ----

  toolOutput run(const std::vector<std::string>& args) ORVEL_REQUIRES(mu) { return tool_.run(args); }

  // The enabled network services in listing order. The listing's own error
  // unchanged, or errNoNetworkServices() when it names none.
  result<std::vector<std::string>> services() ORVEL_REQUIRES(mu);

  // The backup files in the data folder (backup_store.h), under `mu`.
  template <typename Backup>
  error save(std::string_view name, const Backup& backup) ORVEL_REQUIRES(mu) {
    return saveBackup(dir_, name, backup);
  }
  template <typename Backup>
  result<Backup> load(std::string_view name) ORVEL_REQUIRES(mu) {
    return loadBackup<Backup>(dir_, name);
  }

  mutex mu;

  // One setting of every service that is changed and put back under a
  // backup file.
  struct guardedSetting {
    std::string_view file;
    // The serial of the change that owns the setting (0: none yet).
    uint64_t owner = 0;
  };

  // The shared rule (guarded_change.h). `read(names)` gives the current
  // settings or the first failed reading; `change(names)` and
  // `putBack(names, backup)` give every failed invocation in order.
  template <typename Backup, typename Read, typename Change>
  changeOutcome guardedChange(guardedSetting& setting, Read read, Change change) ORVEL_REQUIRES(mu);
  template <typename Backup, typename PutBack>
  error guardedRestore(guardedSetting& setting, changeToken undone, PutBack putBack) ORVEL_REQUIRES(mu);

  // Every reading of the proxy backup succeeded, or the first failure.
  // Appends to `withPassword` each service whose proxy asks for a password.
  result<proxyBackup> readProxySettings(const std::vector<std::string>& names, std::vector<std::string>& withPassword)
      ORVEL_REQUIRES(mu);
  result<dnsBackup> readDnsSettings(const std::vector<std::string>& names) ORVEL_REQUIRES(mu);
  // Puts one saved proxy (or "off" when nothing usable was saved) back.
  error restoreProxyKind(const std::string& name, std::string_view kind, const proxyState* saved)
      ORVEL_REQUIRES(mu);

  toolRunner& tool_;
  const std::string dir_;
  uint64_t lastSerial_ ORVEL_GUARDED_BY(mu) = 0;
  guardedSetting proxy_ ORVEL_GUARDED_BY(mu){proxyBackupFile};
  guardedSetting dns_ ORVEL_GUARDED_BY(mu){dnsBackupFile};
};

}  // namespace orvel
