/*
 * Starts detached pthreads with a chosen stack size, passing the body through a heap-allocated
 * std::function that the new thread owns and frees.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <memory>

namespace orvel {

namespace {

void* threadMain(void* arg) {
  // Takes ownership back, so the body is freed when the thread finishes, even after an exception.
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  try {
    (*body)();
  } catch (...) {
    // A stray exception ends this task alone; the daemon goes on.
  }
  return nullptr;
}

}  // namespace

error startThread(std::function<void()> body, size_t stackBytes) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr)) return error::fromErrno(rc, "thread");
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // A size the platform refuses, such as one below its minimum, gives an error here and no thread
  // is started.
  if (int rc = pthread_attr_setstacksize(&attr, stackBytes)) {
    pthread_attr_destroy(&attr);
    return error::fromErrno(rc, "thread stack");
  }
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t tid;
  const int rc = pthread_create(&tid, &attr, threadMain, owned.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return error::fromErrno(rc, "thread");
  // Ownership passes to the thread only after pthread_create succeeds; on failure, owned still
  // frees the body.
  owned.release();
  return {};
}

}  // namespace orvel
