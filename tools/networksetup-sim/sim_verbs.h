// What the simulated tool does for each verb, on the in-memory settings.
#pragma once

#include <string>
#include <vector>

#include "sim_state.h"

namespace orvel::netsim {

struct outcome {
  std::string out;  // for standard output
  int status = 0;
  bool changed = false;  // the settings changed and must be written back
};

// The text of a rejected invocation, printed with status 0 like the real
// tool does.
inline constexpr const char* invalidParameters = "** Error: The parameters were not valid.\n";

// Carries out `args` (args[0] is the verb). `listNoEnabled` shows every
// service as disabled in the listing.
outcome act(state& s, const std::vector<std::string>& args, bool listNoEnabled);

}  // namespace orvel::netsim
