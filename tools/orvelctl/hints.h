// Advice for the service's terse error replies: one line for standard
// error, the reply's own text left as it is.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "orvelctl/command_line.h"

namespace orvel::ctl {

// "hint: ...\n" for the error text `errorText` of a reply to `c`, or "" when
// there is nothing to add. `config` is the document sent with start
// (nullptr otherwise); the hint may point into it (the API port, the index
// of the refused inbound).
std::string hintFor(const command& c, std::string_view errorText, const jsonValue* config);

}  // namespace orvel::ctl
