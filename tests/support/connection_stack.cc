/*
 * Runs a callable on a new thread with a fixed stack size and blocks until that thread ends,
 * reporting whether it ran.
 */
#include "support/connection_stack.h"

#include <pthread.h>

#include "platform/thread.h"

namespace orvel::testing {

bool runOnConnectionStack(const std::function<void()>& body) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool started = pthread_attr_setstacksize(&attr, connectionStackBytes) == 0;
  pthread_t thread;
  auto entry = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  // Short-circuit: a failed stack-size setting skips creation and the join; body outlives the
  // thread because the caller waits in join.
  started = started && pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&body)) == 0;
  pthread_attr_destroy(&attr);
  return started && pthread_join(thread, nullptr) == 0;
}

}  // namespace orvel::testing
