// Process-wide signal set-up. Call these only while the process has a single
// thread: masks are inherited by every thread created afterwards.
#pragma once

namespace orvel {

// Writes to a closed socket or pipe must fail with EPIPE, not kill the daemon.
void ignoreSigpipe();
// Blocks SIGTERM and SIGINT so that only the watcher takes them (sigwait).
// While blocked, further deliveries stay pending and change nothing.
void blockTerminationSignals();
// Waits for SIGTERM or SIGINT (blocked beforehand) and returns its number.
int waitTerminationSignal();

}  // namespace orvel
