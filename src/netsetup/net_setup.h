// The one driver of the system's network settings tool, and the four network
// operations built on it: proxy takeover and restore, DNS redirection and
// restore.
//
// Locking: `mu` is held for the whole of each of the four operations, so they
// never overlap; each lists the services afresh and runs the tool one
// invocation at a time. No other lock of the service is taken while `mu` is
// held. run/services/save/load expect `mu` held by their caller.
//
// The four operations are virtual so that tests and fuzzers can put in-process
// fakes in their place.
//
// Backups: the settings found before the first takeover (redirection) are
// saved once, only when no readable backup file exists; the file is removed
// only after a restore pass in which every invocation succeeded, so a partly
// failed restore is repeated whole by the next one. A reading that fails
// while a backup is being taken ends the operation with that reading's error
// before anything is saved or changed: what a failed reading printed is not
// the user's settings.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "netsetup/settings_types.h"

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

// What one invocation of the tool gave: its trimmed output (or the failure's
// description when it printed nothing) and, for a failure, the error.
struct runResult {
  std::string text;
  error err;
};

class netSetup {
 public:
  netSetup(std::string tool, std::string dir);
  virtual ~netSetup();
  netSetup(const netSetup&) = delete;
  netSetup& operator=(const netSetup&) = delete;

  // Points the web and secure web proxy of every enabled service at
  // 127.0.0.1:port, saving the earlier settings once in "proxy.json".
  virtual error setProxy(int64_t port) ORVEL_EXCLUDES(mu);
  // Puts the settings saved in "proxy.json" back; removes the file only after
  // a pass without errors. Success when there is no readable backup.
  virtual error clearProxy() ORVEL_EXCLUDES(mu);
  // Points every enabled service's DNS at tunnelDNSServer, saving the earlier
  // servers once in "dns.json".
  virtual error pointDNSIntoTunnel() ORVEL_EXCLUDES(mu);
  // Puts the servers saved in "dns.json" back, like clearProxy.
  virtual error restoreDNS() ORVEL_EXCLUDES(mu);
  // Start-up clean-up: restoreDNS, then clearProxy; results ignored.
  void restoreLeftovers() ORVEL_EXCLUDES(mu);

  const std::string& tool() const { return tool_; }
  const std::string& dir() const { return dir_; }

 protected:
  // ---- the tool driver; callers hold `mu` ----

  // Runs the tool once with `args` (args[0] is the verb), stdin the null
  // device, stdout and stderr merged. The text is the output trimmed of white
  // space. A failure to start, a non-zero exit, an end by a signal, or a
  // successful run whose text begins "** Error" gives the error
  // "networksetup <verb>: <message>", where the message is the text, or the
  // failure's description when nothing was printed (then also the text).
  runResult run(const std::vector<std::string>& args) ORVEL_REQUIRES(mu);

  // The enabled network services in listing order. The listing's own error
  // unchanged, or errNoNetworkServices() when it names none.
  result<std::vector<std::string>> services() ORVEL_REQUIRES(mu);

  // Replaces `name` in the data folder with the encoded backup: written to
  // "<name>.tmp" (mode 0600) and flushed, renamed over `name`, folder
  // flushed. File-system errors come back unchanged; on any failure the
  // earlier file of that name is untouched.
  error save(std::string_view name, const proxyBackup& backup) ORVEL_REQUIRES(mu);
  error save(std::string_view name, const dnsBackup& backup) ORVEL_REQUIRES(mu);

  // Reads `name` from the data folder into `target` (which the caller passes
  // empty). False, without saying why, when the file is missing, unreadable
  // or not a valid backup; `target` is then left empty.
  bool load(std::string_view name, proxyBackup& target) ORVEL_REQUIRES(mu);
  bool load(std::string_view name, dnsBackup& target) ORVEL_REQUIRES(mu);

  mutex mu;

 private:
  error saveBytes(std::string_view name, const std::string& bytes) ORVEL_REQUIRES(mu);
  // Every reading of the proxy backup succeeded, or the first failure.
  result<proxyBackup> readProxySettings(const std::vector<std::string>& names) ORVEL_REQUIRES(mu);
  result<dnsBackup> readDnsSettings(const std::vector<std::string>& names) ORVEL_REQUIRES(mu);
  // Puts one saved proxy (or "off" when nothing usable was saved) back.
  error restoreProxyKind(const std::string& name, std::string_view kind, const proxyState* saved)
      ORVEL_REQUIRES(mu);

  std::string tool_;
  std::string dir_;
};

}  // namespace orvel
