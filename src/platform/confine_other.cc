// Systems without a confinement wired in yet: every confined start is
// refused. On macOS the launcher's step is applySeatbelt (seatbelt.h), after
// the user change (setgroups, setgid, setuid), here.
#include "platform/confinement.h"

namespace orvel {

namespace {
constexpr const char* missing = "core confinement unavailable: not supported on this system";
}  // namespace

error applyConfinement(const confinementRules&) { return error::make(missing); }

std::string describeConfinement() { return missing; }

}  // namespace orvel
