// Geo file references in rules. "ext:<file>:<tag>", "ext-domain:<file>:<tag>"
// and "ext-ip:<file>:<tag>" make the core read <file> from its data folder;
// a "geosite:" or "geoip:" rule makes it read geosite.dat or geoip.dat. A
// file the data folder lacks is looked up by the core in system folders, so
// the launch checks that every file named here is in the data folder.
#pragma once

#include <string_view>

#include "guard/policy.h"

namespace orvel::guard {

// Reads one list member (see list_members.h) as the core reads a rule, its
// prefix in any case (letters that fold onto ASCII ones included). Returns
// false when it names an external geo file by anything but a plain name: a
// file name of printable ASCII, not "." or "..", with no "/" or "\" (or no
// name at all, which names no file), and
// nothing after the prefix that could climb out ("/", "\" or ".."). Otherwise
// adds the files it makes the core read to `found` (when given): the name
// as written and, when it differs, in lower case too.
bool plainGeoReference(std::string_view member, geoFileNames* found);

}  // namespace orvel::guard
