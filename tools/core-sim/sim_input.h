// Reading the configuration from standard input as the core does, with one
// twist: a configuration whose first member is "remarks" can tell the
// simulator, through {"remarks":{"sim":{"stdin":"hold"}}}, to stop reading
// once that member is complete and leave the rest unread.
#pragma once

#include <string>

#include "base/json.h"

namespace coresim {

struct simInput {
  std::string bytes;       // what was read
  bool reachedEof = false;
  orvel::jsonValue config;  // the whole document, or {"remarks": ...} alone when held
};

simInput readInput();

}  // namespace coresim
