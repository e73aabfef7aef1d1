#include "service/daemon.h"

#include <errno.h>

#include <chrono>
#include <thread>

#include "core/core.h"
#include "core/core_record.h"
#include "netsetup/net_setup.h"
#include "platform/fs.h"
#include "platform/io.h"
#include "platform/confinement.h"
#include "platform/logger.h"
#include "platform/process_ids.h"
#include "platform/process_exit.h"
#include "platform/resource_limits.h"
#include "platform/sigpipe.h"
#include "platform/termination_signals.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "service/connection_slots.h"
#include "service/listener.h"
#include "service/options.h"
#include "service/service.h"

namespace orvel {

namespace {

constexpr std::chrono::milliseconds acceptRetryPause{200};
// Blocks of this size and up (request lines, the decoder's stacks, large
// arrays of a configuration) are mapped alone and unmapped when freed.
constexpr size_t largeBlockBytes = 256 * 1024;
// The watcher runs the whole shutdown (core stop, proxy restore).
constexpr size_t watcherStackBytes = 1024 * 1024;

bool isTimeout(const error& e) {
  return e.code() == EAGAIN || e.code() == EWOULDBLOCK || e.code() == ETIMEDOUT;
}

// Once the listener is shut down the process is about to exit: the loop
// stops accepting and waits for that.
[[noreturn]] void parkForExit() {
  for (;;) std::this_thread::sleep_for(acceptRetryPause);
}

// One pending connection, accepted; parks for good once the listener is
// shut down. A failure other than a time-out (no descriptor left, say) is
// logged and paused on, so a lasting one never spins.
uniqueFd nextConnection(const listener& l) {
  for (;;) {
    auto pending = l.waitForConnection();
    if (pending && !*pending) parkForExit();
    if (pending) {
      auto conn = acceptConnection(l.fd());
      if (conn) return std::move(conn.value());
      if (isTimeout(conn.err())) continue;  // another wake-up, or the client left
      pending = conn.err();
    }
    logLine("accept: " + pending.err().message());
    std::this_thread::sleep_for(acceptRetryPause);
  }
}

[[noreturn]] void acceptLoop(service& svc, const listener& l, connectionSlots& slots) {
  for (;;) {
    // Shared with the thread's body, which takes it over; if no thread can
    // be had, the connection is closed unanswered as the last owner lets go.
    auto conn = std::make_shared<connectionLease>(slots.admit(nextConnection(l)));
    (void)startThread([&svc, conn] { svc.serve(std::move(*conn)); }, connectionStackBytes);
  }
}

}  // namespace

int runDaemon(const std::vector<std::string>& args, const std::string& program) {
  // 1. The command line.
  const parsedOptions parsed = parseOptions(args, program);
  if (parsed.exitNow) {
    (void)writeAll(2, parsed.message);
    return parsed.exitStatus;
  }
  options opt = parsed.values;
  // The core runs with the data folder as its working directory, so a
  // relative folder would no longer name the same place once it starts.
  if (auto abs = absolutePath(opt.dir)) opt.dir = *abs;
  // A client that leaves early must not end the daemon; children get the
  // default disposition back when they are started.
  ignoreSigpipe();
  mapLargeBlocksAlone(largeBlockBytes);
  // launchd starts daemons with a soft limit of 256 descriptors; the hard
  // limit is what the service may really use.
  auto* slots = new connectionSlots(connectionsFor(raiseDescriptorLimit(descriptorCeiling)));

  // 2. The long-lived objects. They live until the process exits and
  // are never destroyed: exitProcess skips static destructors.
  auto* tool = new processToolRunner(opt.networksetup);
  auto* net = new netSetup(*tool, opt.dir);
  coreConfinement confinement;
  confinement.user = opt.coreUser;
  confinement.unconfined = opt.unconfinedCore;
  // The launcher is this very binary; a path that cannot be found fails
  // each start instead.
  if (auto self = ownExecutable()) confinement.launcher = *self;
  auto* coreObj = new core(opt.dir, *net, confinement);
  auto* svc = new service(*coreObj, *net);

  // 3. Undo what an earlier run left behind, before anyone can connect: a
  // core that outlived a killed service (it holds the ports a new core
  // needs), then the saved DNS and proxy settings. Not while a service
  // still answers on the socket: that core and those backups are its own.
  if (auto e = refuseIfServed(opt.socket)) {
    logLine("orvel-service: " + e.message());
    exitProcess(1);
  }
  (void)stopRecordedCore(opt.dir);
  if (auto e = net->restoreLeftovers()) logLine(e.message());

  // 4. The control socket.
  auto sock = listen(opt.socket, opt.owner);
  if (!sock) {
    logLine("orvel-service: " + sock.err().message());
    exitProcess(1);
  }
  auto* l = new listener(std::move(sock.value()));

  // 5.
  logLine(std::string("orvel-service ") + serviceVersion + " listening on " + opt.socket);
  logLine(opt.unconfinedCore ? "core confinement off (-unconfined-core): cores run with the service's privileges"
                             : describeConfinement());

  // 6. From here SIGTERM/SIGINT wait for the watcher instead of ending the
  // process. Blocked while this is the only thread, so every thread started
  // later inherits the mask and only the watcher's sigwait takes them; once
  // it has taken one, further ones stay pending and change nothing.
  blockTerminationSignals();
  if (auto e = startThread(
          [svc, l] {
            (void)waitTerminationSignal();
            svc->shutdown();
            l->shutDown();
            exitProcess(0);
          },
          watcherStackBytes)) {
    logLine("orvel-service: " + e.message());
    l->close();
    exitProcess(1);
  }

  // 7.
  acceptLoop(*svc, *l, *slots);
}

}  // namespace orvel
