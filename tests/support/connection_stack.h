// Running test code with the stack the service gives a connection thread,
// so deep inputs are tried against the limit the product runs with.
#pragma once

#include <functional>

namespace orvel::testing {

// Runs `body` on a new thread whose stack is exactly connectionStackBytes
// and waits for it. False when the thread could not be started.
bool runOnConnectionStack(const std::function<void()>& body);

}  // namespace orvel::testing
