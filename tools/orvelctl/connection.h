// One request and its reply over the service's socket.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orvel::ctl {

// The service gives up on a connection after 60 seconds; waiting a little
// longer lets its own answer (or its closing) arrive first.
constexpr std::chrono::seconds replyDeadline{65};

// Connects to `socketPath`, sends `request` (a line with its newline) and
// returns the reply line without its newline. The error's text is the whole
// message for the user, beginning "cannot reach the service at PATH: ...",
// "no reply ..." and the like.
result<std::string> requestReply(const std::string& socketPath, std::string_view request,
                             std::chrono::milliseconds limit = replyDeadline);

// The message for a failed connect with errno `code`; `owner` is the
// socket file's owner when it could be looked up.
std::string reachFailure(const std::string& socketPath, int code, std::optional<unsigned> owner);

}  // namespace orvel::ctl
