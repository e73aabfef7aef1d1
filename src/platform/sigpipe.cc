/*
 * Sets SIGPIPE's process-wide disposition to ignore, so broken writes return EPIPE.
 */
#include "platform/sigpipe.h"

#include <signal.h>

namespace orvel {

void ignoreSigpipe() {
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  ::sigaction(SIGPIPE, &ign, nullptr);
}

}  // namespace orvel
