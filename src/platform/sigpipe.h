// SIGPIPE, process-wide: a write to a closed socket or pipe must fail with
// EPIPE instead of ending the process. Children get the default disposition
// back when they are started.
#pragma once

namespace orvel {

void ignoreSigpipe();

}  // namespace orvel
