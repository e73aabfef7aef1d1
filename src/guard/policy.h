// The configuration policy: decides whether a configuration document sent
// with "start" may be given to the core, and normalises its log section.
//
// Every function here is pure apart from the documented rewrite of `log`; the
// vocabulary it checks against is read-only, so any number of connection
// threads may call these at once. None of them recurses per level of nesting:
// a document as deep as the decoder accepts fits a 512 KiB thread stack.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "base/json.h"
#include "guard/vetted_config.h"

namespace orvel {

// Checks `document` (precondition: an object) and returns it, with its `log`
// member replaced by {"loglevel": level}, together with the facts the launch
// needs; or an error whose text is the reason for the first broken rule.
result<vettedConfig> checkConfig(jsonValue document);

// The geo files a document names (see walk), by plain file name.
using geoFileNames = std::set<std::string>;

// Checks `value` and everything below it against the rules that hold
// anywhere in a document (forbidden file keys, the settings of Unix-socket
// transports and of file serving, transport names, address members, external
// geo file names in values and keys); keys and transport names are matched as
// the core reads them, in any case, and every string is tested member by
// member as the core reads a list given as one string (guard/list_members.h). `key`
// is the key under which `value` sits: an array element sits under its
// array's key, the document itself under "". Returns the first reason in
// depth-first order, or "". When `found` is given, the geo files named by
// what was walked are added to it.
std::string walk(const jsonValue& value, std::string_view key, geoFileNames* found = nullptr);

// True when `text` is "127.0.0.1:" followed by a decimal port from 1025 to
// 65535 (an optional sign and leading zeros allowed, nothing else).
bool loopbackEndpoint(std::string_view text);
// The port of such an endpoint, or 0 when `text` is not one.
int loopbackPort(std::string_view text);

}  // namespace orvel
