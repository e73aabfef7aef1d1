// The core's confinement on macOS: a Seatbelt profile (core_profile.sb,
// compiled in) that keeps the core's file reads and writes, Unix-socket
// connects and binds inside its data folder and lets it exec nothing but
// itself. The paths enter the profile as parameters, never as text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvel {

// What the profile is applied for. Both paths canonical: absolute, links
// resolved (realpath), since a rule on a path through a link never matches.
struct coreSandboxPaths {
  std::string dataFolder;   // read and written
  std::string coreProgram;  // read and executed: the program the launcher execs
};

struct seatbeltParameter {
  std::string key;
  std::string value;
};

// The profile's text, as core_profile.sb holds it.
std::string_view coreProfileText();

// The profile's parameters for `paths`, each value exactly the path given.
// Errors (nothing is built): a path that is empty, relative, holds a control
// character, an empty, "." or ".." component or a trailing "/", or goes
// through one of macOS's links (/etc, /var, /tmp: the canonical form starts
// with /private); a data folder that is "/".
result<std::vector<seatbeltParameter>> coreProfileParameters(const coreSandboxPaths& paths);

// Confines the calling process and whatever it execs with the core's
// profile, for good. For the launcher only: single-threaded, after the user
// change and with every descriptor but 0, 1 and 2 closed (a descriptor open
// before stays usable after), right before it execs `paths.coreProgram`.
// Errors, "core confinement unavailable: <cause>": a path refused as above,
// the system refusing the profile (its own text as the cause), or, on a
// system without Seatbelt, always.
error applySeatbelt(const coreSandboxPaths& paths);

}  // namespace orvel
