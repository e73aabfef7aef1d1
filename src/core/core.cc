#include "core/core.h"

#include <signal.h>

#include <new>
#include <thread>
#include <utility>

#include "core/core_environment.h"
#include "core/core_launch.h"
#include "core/install_check.h"
#include "core/output_reader.h"
#include "core/stdin_feeder.h"
#include "platform/fs.h"
#include "platform/io.h"
#include "platform/logger.h"
#include "platform/spawn.h"
#include "platform/thread.h"

namespace orvel {

namespace {

error shuttingDownError() { return error::make("service is shutting down"); }

// A failed DNS restore that no request waits for (after a core's own exit,
// at shutdown) goes to the service's log; the backup stays for the next
// restore.
void logFailedDNSRestore(const error& e) {
  if (e) logLine("dns restore: " + e.message());
}

// The launcher's report, to its end: empty once it has exec'd the core (the
// pipe closed on exec).
std::string launcherReport(int fd) {
  std::string text;
  char buf[512];
  for (;;) {
    auto n = readSome(fd, buf, sizeof buf);
    if (!n || *n == 0) return text;
    text.append(buf, *n);
  }
}

// What the feeder and reader threads own.
struct feedJob {
  uniqueFd writeEnd;
  std::string bytes;
};

}  // namespace

core::core(std::string dataDir, netSetup& netSetupRef, coreConfinement confine, coreTimings coreTimes)
    : dir(std::move(dataDir)),
      net(netSetupRef),
      confinement(std::move(confine)),
      timings(coreTimes),
      record(dir) {}

core::~core() {
  core::shutdown();
  lockGuard g(tasksMu);
  while (tasks > 0) tasksIdle.wait(g);
}

error core::startTask(std::function<void()> body) {
  {
    lockGuard g(tasksMu);
    ++tasks;
  }
  auto counted = [this, body = std::move(body)] {
    struct finished {
      core* self;
      ~finished() {
        lockGuard g(self->tasksMu);
        --self->tasks;
        self->tasksIdle.notify_all();
      }
    } onExit{this};
    body();
  };
  error e = startThread(std::move(counted), helperStackBytes);
  if (e) {
    lockGuard g(tasksMu);
    --tasks;
    tasksIdle.notify_all();
  }
  return e;
}

size_t core::helperTasks() {
  lockGuard g(tasksMu);
  return tasks;
}

error core::start(const vettedConfig& config) {
  if (shuttingDown.load()) return shuttingDownError();
  lockGuard life(lifeMu);
  if (shuttingDown.load()) return shuttingDownError();
  try {
    return startHeld(config);
  } catch (const std::bad_alloc&) {
    return error::make("out of memory");
  }
}

error core::startHeld(const vettedConfig& config) {
  // A refused document leaves the running core alone.
  if (error e = checkGeoFiles(dir, config.facts().geoFiles)) return e;
  (void)stopHeld();

  std::string input = encodeJson(config.document());
  const std::string program = joinPath(dir, "xray");
  if (statPath(program)) return error::make("xray not found in " + dir);
  if (error e = checkCoreInstall(dir, program)) return e;
  log.clear();

  auto output = makePipe();
  if (!output) return output.err();
  auto stdinPipe = makePipe();
  if (!stdinPipe) return stdinPipe.err();
  auto feederStop = cancelEvent::make();
  if (!feederStop) return feederStop.err();
  auto readerStop = cancelEvent::make();
  if (!readerStop) return readerStop.err();
  if (auto e = setNonBlocking(stdinPipe->writeEnd.get(), true)) return e;
  if (auto e = setNonBlocking(output->readEnd.get(), true)) return e;

  spawnRequest how;
  how.path = program;
  how.argv = {program, "run", "-c", "stdin:"};
  how.env = coreEnvironment(currentEnvironment(), dir);
  how.cwd = dir;
  how.stdinFd = stdinPipe->readEnd.get();
  how.stdoutFd = output->writeEnd.get();
  how.stderrFd = output->writeEnd.get();
  how.newProcessGroup = true;
  // Confined: the launcher applies the rules to itself and execs the core
  // in the same process, reporting over `status`.
  pipeEnds status;
  if (!confinement.unconfined) {
    auto rules = confinementFor(confinement, dir, program, config.facts());
    if (!rules) return rules.err();
    auto statusPipe = makePipe();
    if (!statusPipe) return statusPipe.err();
    status = std::move(*statusPipe);
    std::vector<std::string> argv{confinement.launcher, std::string(coreLauncherFlag)};
    for (std::string& rule : encodeConfinement(*rules)) argv.push_back(std::move(rule));
    argv.emplace_back("--");
    argv.insert(argv.end(), how.argv.begin(), how.argv.end());
    how.path = confinement.launcher;
    how.argv = std::move(argv);
    how.passFd = status.writeEnd.get();
  }
  auto pid = spawnProcess(how);
  if (!pid) return error::wrap("xray did not start: %w", pid.err());
  // Recorded before anything else can fail or wait, so that a crash of the
  // service from here on leaves the next start a way to stop this core.
  const uint64_t recordTicket = record.launched(*pid);
  // The child holds its own copies; ours would keep the streams from ending.
  stdinPipe->readEnd.reset();
  output->writeEnd.reset();
  status.writeEnd.reset();
  if (status.readEnd) {
    if (error refused = launcherFailure(launcherReport(status.readEnd.get()))) {
      (void)waitProcess(*pid);
      record.reaped(recordTicket);
      return refused;
    }
    // The launcher has become the core: the record names the core's program
    // from now on, so a crash before readiness still leaves a way to stop it.
    record.ready(recordTicket);
  }

  auto launch = std::make_shared<coreLaunch>(*pid, *feederStop, *readerStop);
  auto feed = std::make_shared<feedJob>(feedJob{std::move(stdinPipe->writeEnd), std::move(input)});
  // The thread holds the only reference: the write end closes (the core sees
  // end of file) as soon as the feeder is done.
  if (auto e = startTask([feed = std::move(feed), stopFeed = *feederStop] {
        feedInput(feed->writeEnd.get(), feed->bytes, *stopFeed);
      })) {
    abandon(*launch, recordTicket);
    return error::wrap("xray did not start: %w", e);
  }

  const bool tunMode = config.facts().tun;
  {
    lockGuard g(mu);
    current = launch;
    stopping = false;
    tun = tunMode;
    exitRestoreTaken = false;
  }

  auto outputEnd = std::make_shared<uniqueFd>(std::move(output->readEnd));
  error taskError = startTask([this, launch, outputEnd = std::move(outputEnd)] {
    readOutputLines(outputEnd->get(), log, launch->readerStop.get());
    launch->readerReturned.set();
  });
  if (!taskError) taskError = startTask([this, launch, recordTicket] { waiterMain(launch, recordTicket); });
  if (taskError) {
    abandon(*launch, recordTicket);
    (void)stopHeld();
    return error::wrap("xray did not start: %w", taskError);
  }

  readyProbe probe;
  probe.dialTimeout = timings.readyDialTimeout;
  probe.pollInterval = timings.readyPollInterval;
  probe.giveUp = &shuttingDown;
  const bool ready = waitPort(config.facts().apiPort, launch->ended, timings.readyTimeout, probe);
  if (shuttingDown.load()) {
    (void)stopHeld();
    return shuttingDownError();
  }
  if (ready) {
    record.ready(recordTicket);
    if (tunMode) redirectDNS(launch);
    return {};
  }

  std::string code;
  if (launch->ended.isSet() && launch->waitStatus) {
    code = " with code " + std::to_string(exitCodeOf(*launch->waitStatus));
  }
  (void)stopHeld();
  return error::make("core exited" + code + "\n" + tail(failureTailLines));
}

void core::redirectDNS(const std::shared_ptr<coreLaunch>& launch) {
  changeOutcome redirected = net.pointDNSIntoTunnel();
  if (redirected.err) addLine("dns: " + redirected.err.message());
  bool undoNow = false;
  {
    lockGuard g(mu);
    if (current == launch) {
      dnsChange = redirected.token;
      // The core ended while DNS was being redirected, and the waiter's
      // restore named the earlier change: it cannot undo this one.
      undoNow = exitRestoreTaken;
    }
  }
  if (undoNow) logFailedDNSRestore(net.restoreDNS(redirected.token));
}

void core::waiterMain(const std::shared_ptr<coreLaunch>& launch, uint64_t recordTicket) {
  launch->reap();
  // Before the end marker, so that no later launch can be recorded first.
  record.reaped(recordTicket);
  // A process the core started may still hold its standard input open.
  launch->feederStop->fire();
  // Let the reader take the core's last words before the launch counts as
  // ended, but not for ever: a process the core left behind may keep the
  // pipe open.
  if (!launch->readerReturned.waitFor(timings.outputDrainTimeout)) {
    launch->readerStop->fire();
    launch->readerReturned.wait();
  }
  launch->ended.set();
  exited(launch);
}

void core::abandon(coreLaunch& launch, uint64_t recordTicket) {
  launch.killGroup();
  launch.reap();
  record.reaped(recordTicket);
  launch.feederStop->fire();
  launch.readerStop->fire();
  launch.ended.set();
}

void core::stop() {
  lockGuard life(lifeMu);
  (void)stopHeld();
}

void core::shutdown() {
  shuttingDown.store(true);
  lockGuard life(lifeMu);
  logFailedDNSRestore(stopHeld());
}

error core::stopHeld() {
  std::shared_ptr<coreLaunch> launch;
  bool wasTun = false;
  changeToken undone;
  {
    lockGuard g(mu);
    launch = current;
    wasTun = tun;
    undone = dnsChange;
    stopping = true;
  }
  if (!launch) return {};
  if (!launch->ended.isSet()) {
    launch->terminate();
    if (!launch->ended.waitFor(timings.stopGrace)) {
      launch->killGroup();
      launch->ended.wait();
    }
  }
  error restored = wasTun ? net.restoreDNS(undone) : error();
  lockGuard g(mu);
  if (current == launch) {
    current.reset();
    tun = false;
  }
  return restored;
}

void core::exited(const std::shared_ptr<coreLaunch>& launch) {
  bool restore = false;
  changeToken undone;
  {
    lockGuard g(mu);
    restore = current == launch && !stopping && tun;
    undone = dnsChange;
    if (restore) exitRestoreTaken = true;
  }
  if (!restore) return;
  addLine("core exited, restoring DNS");
  if (timings.exitRestorePause.count() > 0) std::this_thread::sleep_for(timings.exitRestorePause);
  logFailedDNSRestore(net.restoreDNS(undone));
}

bool core::running() {
  std::shared_ptr<coreLaunch> launch;
  {
    lockGuard g(mu);
    launch = current;
  }
  return launch && !launch->ended.isSet();
}

std::string core::logText() { return log.logText(); }
void core::addLine(std::string_view text) { log.addLine(text); }
std::string core::tail(size_t n) { return log.tail(n); }
void core::read(int fd) { readOutputLines(fd, log, nullptr); }

}  // namespace orvel
