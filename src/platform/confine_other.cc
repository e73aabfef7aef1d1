// Systems without a confinement of their own: every confined start is
// refused (-unconfined-core runs cores as before).
#include "platform/confinement.h"

namespace orvel {

namespace {
constexpr const char* missing = "core confinement unavailable: not supported on this system";
}  // namespace

error applyConfinement(const confinementRules&) { return error::make(missing); }

std::string describeConfinement() { return missing; }

}  // namespace orvel
