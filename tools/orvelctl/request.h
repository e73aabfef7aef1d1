// The one JSON line orvelctl sends for a command.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "orvelctl/command_line.h"

namespace orvel::ctl {

// The request for every command but start, newline included.
std::string requestLine(const command& c);

// The start request for a configuration file's bytes: the document must be
// one JSON object (white space around it is fine). It is re-encoded
// compactly on one line, numbers digit for digit. The error says what is
// wrong with the document; `name` is how the file is shown in it.
result<std::string> startRequestLine(std::string_view configBytes, const std::string& name);

// Reads the configuration file, or all of standard input for "-".
result<std::string> readConfigSource(const std::string& path);

}  // namespace orvel::ctl
