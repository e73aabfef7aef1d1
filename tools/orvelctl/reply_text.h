// What orvelctl prints for a reply, and the exit status it gives.
#pragma once

#include <string>
#include <string_view>

#include "orvelctl/command_line.h"

namespace orvel::ctl {

struct outcome {
  int exitStatus = 0;  // 0 for "ok":true, 1 otherwise
  std::string out;     // for standard output
  std::string err;     // for standard error
};

// `replyLine` is the service's reply without its newline. With -json the
// line itself is the output; otherwise a short human form (the error text,
// and the core's log after a failed start, go to standard error). Either
// way an error may be followed by a hint line on standard error (hints.h);
// `configBytes` is the document a start sent ("" otherwise), decoded only
// for an error.
outcome renderReply(const command& c, std::string_view replyLine, std::string_view configBytes = {});

}  // namespace orvel::ctl
