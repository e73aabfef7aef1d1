#pragma once

namespace orvel {

// Ends the process at once with `status`. Static destructors do not run: other
// threads may still be using the objects they would destroy.
[[noreturn]] void exitProcess(int status);

}  // namespace orvel
