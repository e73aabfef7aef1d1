// Supervision of the proxy core: at most one `xray` child at a time, launched
// from the data folder with the configuration on its standard input, its
// merged output copied into a bounded log, a wait for its API port, stop by
// SIGTERM and then SIGKILL to its process group, and the DNS redirection that
// goes with a tun inbound.
//
// Each launch adds three helper threads: the feeder (writes the
// configuration to the core's standard input), the reader (copies the
// output into the log) and the waiter (reaps the process, lets the reader
// empty the pipe, sets the launch's end marker and runs the exit handling).
// The feeder is told to stop when the process has been reaped, the reader
// outputDrainTimeout after that at the latest; the waiter ends after the exit
// handling. Nobody else stops or joins them; the destructor waits for them.
//
// Locks (lifeMu is the outermost; mu, logMu and tasksMu are never held
// together, nor while lifeMu is being taken):
//  - lifeMu is held for the whole of start, stop and shutdown, so these never
//    overlap. A start's stop-then-launch cannot interleave with another start
//    (which would leave a second core that nothing refers to any more) or with
//    a shutdown (which could leave a core behind the service). running() and
//    logText() do not take it, so status and log answer at once while a start
//    waits for readiness; a stop that arrives meanwhile waits for that start.
//    DNS restore and redirection run under it (netSetup never calls back),
//    except the waiter's restore after a core's own exit: that one names the
//    DNS change it undoes (dnsChange), so it does nothing once a later start
//    has redirected DNS again.
//  - mu guards the process state and is held only for short reads and writes:
//    never while logMu is taken, a signal is sent, or the thread sleeps,
//    waits, launches or calls into netSetup.
//  - logMu (inside the log) is a leaf.
//  - tasksMu counts the helper threads; a leaf.
//  - the record's own lock (coreRecord) is a leaf.
//
// shutdown() raises a flag before it takes lifeMu, so a start that is waiting
// for readiness gives up within one poll cycle (stopping its core) instead of
// holding the shutdown for the whole readiness wait. Every start from then on
// fails with "service is shutting down" without launching anything.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/mutex.h"
#include "core/core_confinement.h"
#include "core/core_record.h"
#include "core/end_marker.h"
#include "core/output_log.h"
#include "core/readiness.h"
#include "core/timings.h"
#include "guard/vetted_config.h"
#include "netsetup/net_setup.h"

namespace orvel {

class coreLaunch;

class core {
 public:
  // Cores are launched through `confinement`'s launcher unless it says
  // unconfined.
  core(std::string dir, netSetup& net, coreConfinement confinement, coreTimings timings = {});
  // Shuts down (see shutdown) and waits for the helper threads to finish, as
  // they refer to this object.
  virtual ~core();
  core(const core&) = delete;
  core& operator=(const core&) = delete;

  // Checks that the geo files `config` names are in the data folder (else
  // fails with nothing stopped), stops any running core, then launches
  // `config` and waits for it to become ready (on its API port, when it has
  // one). In tun mode it then points DNS into the tunnel; a
  // failure there adds "dns: <error>" to the log and still succeeds.
  // Errors: "service is shutting down"; "config rejected: geo file <name> is
  // not in <dir>" (see install_check.h); "xray not found in <dir>" (log kept);
  // "unsafe core installation: ..." (see install_check.h; log kept, nothing
  // launched); "core user <name> not found"; the launcher's refusal: "core
  // confinement unavailable: <cause>" or "core user <name> cannot read
  // <path>" (nothing runs); a pipe error unchanged; "xray did not start:
  // <cause>"; "core exited[ with
  // code N]\n<newest 8 log lines>" when the core ended or was not ready in
  // time (it is stopped then).
  virtual error start(const vettedConfig& config) ORVEL_EXCLUDES(lifeMu, mu);
  // Returns once no core process is left; restores DNS when the stopped core
  // was in tun mode. A failed restore leaves the backup for the next one; it
  // is logged only at shutdown and after a core's own exit, where no request
  // is behind the stop.
  virtual void stop() ORVEL_EXCLUDES(lifeMu, mu);
  // stop() for the service's exit: also makes every later or concurrent start
  // fail, so no core outlives the service.
  virtual void shutdown() ORVEL_EXCLUDES(lifeMu, mu);
  // A core process has been launched and has not ended.
  virtual bool running() ORVEL_EXCLUDES(mu);

  // The output log.
  virtual std::string logText();
  void addLine(std::string_view text);
  std::string tail(size_t n);
  // Copies the output stream `fd` into the log until it ends (does not close
  // it), as a launch's reader does: for tests and benchmarks.
  void read(int fd);

  // Helper threads still running, for tests and diagnostics.
  size_t helperTasks() ORVEL_EXCLUDES(tasksMu);

 private:
  // The start steps after the shutdown test; the caller holds lifeMu.
  error startHeld(const vettedConfig& config) ORVEL_REQUIRES(lifeMu) ORVEL_EXCLUDES(mu);
  // The stop steps; the caller holds lifeMu. The DNS restore's error, if
  // the stopped core was in tun mode.
  error stopHeld() ORVEL_REQUIRES(lifeMu) ORVEL_EXCLUDES(mu);
  // A launch's process has ended: the exit handling of the waiter.
  void exited(const std::shared_ptr<coreLaunch>& launch) ORVEL_EXCLUDES(mu);
  // Points DNS into the tunnel for `launch`, which has become ready; the
  // caller holds lifeMu.
  void redirectDNS(const std::shared_ptr<coreLaunch>& launch) ORVEL_REQUIRES(lifeMu) ORVEL_EXCLUDES(mu);
  // Starts a helper thread that this object waits for when destroyed.
  error startTask(std::function<void()> body) ORVEL_EXCLUDES(tasksMu);
  // Ends a launch whose helper threads could not all be started: kills its
  // group, reaps it here and releases whatever threads did start.
  void abandon(coreLaunch& launch, uint64_t recordTicket);
  void waiterMain(const std::shared_ptr<coreLaunch>& launch, uint64_t recordTicket);

  const std::string dir;
  netSetup& net;
  const coreConfinement confinement;
  const coreTimings timings;

  mutex lifeMu;
  std::atomic<bool> shuttingDown{false};

  mutex mu;
  // The current launch (its end marker is current->ended); none when idle.
  std::shared_ptr<coreLaunch> current ORVEL_GUARDED_BY(mu);
  // Set by every stop, cleared when start publishes a new launch.
  bool stopping ORVEL_GUARDED_BY(mu) = false;
  // The current launch's configuration has a tun inbound.
  bool tun ORVEL_GUARDED_BY(mu) = false;
  // The DNS change a restore for the current launch undoes: its own
  // redirection once made, until then the one in force when it started.
  changeToken dnsChange ORVEL_GUARDED_BY(mu);
  // The waiter has taken on the current launch's DNS restore (it ended by
  // itself); a redirection that finishes after that is undone by start.
  bool exitRestoreTaken ORVEL_GUARDED_BY(mu) = false;

  mutex tasksMu;
  std::condition_variable_any tasksIdle;
  size_t tasks ORVEL_GUARDED_BY(tasksMu) = 0;

  outputLog log;
  // "core.json" while a core runs, for the next start after a crash.
  coreRecord record;
};

}  // namespace orvel
