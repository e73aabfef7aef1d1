// The core runs as root: whoever can change its program, the interpreter
// that runs it, the folder it runs from or any folder above them can run
// anything as root. Before a launch, all of them must be as safe from other
// users as the service itself.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace orvel {

// Checks, in the manner of OpenSSH's safe-path test:
//  - every folder from "/" down to the data folder `dir`, links resolved
//    step by step as the system resolves them (so the folders that hold a
//    link count too): owned by root or by the user the service runs as, and
//    not writable by group or others unless owned by root with the sticky
//    bit set (as /tmp is: nobody else can rename what is in it);
//  - `dir` itself: owned so, and not writable by group or others at all;
//  - `program`: a regular file, not a symbolic link (which would run
//    whatever it points at), owned so and not writable by group or others;
//  - when `program` starts with "#!", the interpreter it names (an absolute
//    path, links resolved) with every folder above it, and so on for an
//    interpreter that is itself a script.
// Errors, each naming the path: "unsafe core installation: <path> is owned
// by uid <n>, not root or the service's user", "... <path> is writable by
// group or others", "... <path> is a symbolic link", "... <path> is not a
// regular file", "... <path> is not a folder", "... <path> names an
// interpreter that is not an absolute path", "... <path> nests interpreters
// too deeply", "... <path> has too many symbolic links", or the system's
// error for a path that cannot be read.
error checkCoreInstall(const std::string& dir, const std::string& program);

// Checks that each of `names` is a regular file (not a link) in `dir`, owned
// and moded as checkCoreInstall requires of the program. A geo file the
// data folder lacks would be looked up by the core in system folders.
// Error: "config rejected: geo file <name> is not in <dir>" for the first
// that is not.
error checkGeoFiles(const std::string& dir, const std::vector<std::string>& names);

}  // namespace orvel
