// Systems without Seatbelt: the core's confinement there is another one, and
// asking for this one fails closed.
#include "platform/seatbelt.h"

namespace orvel {

error applySeatbelt(const coreSandboxPaths& paths) {
  if (auto parameters = coreProfileParameters(paths); !parameters) {
    return error::wrap("core confinement unavailable: %w", parameters.err());
  }
  return error::make("core confinement unavailable: this system has no Seatbelt");
}

}  // namespace orvel
