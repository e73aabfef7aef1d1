// What the simulated tool does for each verb, on the in-memory settings, and
// the tool's own error texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim_state.h"

namespace orvel::netsim {

struct outcome {
  std::string out;  // for standard output
  int status = 0;
  bool changed = false;  // the settings changed and must be written back
};

// The tool's errors, printed on standard output. Several come as an
// explanation first and the "** Error" line after it.
inline constexpr std::string_view invalidParameters = "** Error: The parameters were not valid.\n";
inline constexpr std::string_view missingItem = "** Error: Unable to find item in network database.\n";
inline constexpr std::string_view needsAdmin = "** Error: Command requires admin privileges.\n";
inline constexpr std::string_view commitFailed = "** Error: Unable to commit changes to network database.\n";
// A name the DNS and service verbs do not know.
std::string notRecognized(std::string_view service);
// A DNS server that is not an address: nothing is changed.
std::string notAnAddress(std::string_view server);

// The answer of a failure mode that copies one of the tool's errors, with
// the status the tool gives it: "invalid" (4), "notRecognized" (4, naming
// the service), "notAnAddress" (4, naming the argument after the service),
// "missing" (8), "admin" (14), "commit" (1: no report shows its status).
// nullopt for any other mode.
std::optional<outcome> shapedFailure(std::string_view mode, const std::vector<std::string>& args);

// Carries out `args` (args[0] is the verb) under the switches `c`
// (listNoEnabled, missingStatus).
outcome act(state& s, const std::vector<std::string>& args, const control& c);

}  // namespace orvel::netsim
