// SIGTERM and SIGINT, taken by one thread that waits for them (the service's
// shutdown watcher, orvelctl's interrupt of "log -f"). Call
// blockTerminationSignals only while the process has a single thread: masks
// are inherited by every thread created afterwards.
#pragma once

namespace orvel {

// Blocks SIGTERM and SIGINT so that only the watcher takes them (sigwait).
// While blocked, further deliveries stay pending and change nothing.
void blockTerminationSignals();
// Waits for SIGTERM or SIGINT (blocked beforehand) and returns its number.
int waitTerminationSignal();

}  // namespace orvel
