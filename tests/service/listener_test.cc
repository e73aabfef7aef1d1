// The accept loop's wait on the control socket: a pending client wakes it,
// and so does shutDown, which must work where shutdown() of a listening
// socket does not (macOS).
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/socket.h"
#include "service/listener.h"
#include "support/temp_dir.h"

namespace orvel {
namespace {

TEST(listenerWait, wakesForAClientAndForShutDown) {
  orvel::testing::tempDir folder;
  const std::string path = folder.file("s.sock");
  auto l = listen(path, -1);
  ASSERT_TRUE(l.ok()) << l.err().message();

  // Nothing pending: accept does not block, it reports a time-out.
  auto none = acceptConnection(l->fd());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.err().code(), EAGAIN);

  auto client = unixConnect(path);
  ASSERT_TRUE(client.ok());
  auto pending = l->waitForConnection();
  ASSERT_TRUE(pending.ok());
  EXPECT_TRUE(*pending);
  ASSERT_TRUE(acceptConnection(l->fd()).ok());

  // A thread blocked in the wait comes back once the listener is shut down,
  // and the socket file is gone.
  auto waiting = std::async(std::launch::async, [&] { return l->waitForConnection(); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  l->shutDown();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto woken = waiting.get();
  ASSERT_TRUE(woken.ok());
  EXPECT_FALSE(*woken);
  EXPECT_FALSE(unixConnect(path).ok());
  // Every later wait returns at once.
  EXPECT_FALSE(*l->waitForConnection());
}

TEST(listenerPath, ALiveServiceKeepsItsSocketAndAStaleOneIsReplaced) {
  orvel::testing::tempDir folder;
  const std::string path = folder.file("s.sock");
  auto first = listen(path, -1);
  ASSERT_TRUE(first.ok()) << first.err().message();
  auto second = listen(path, -1);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.err().message(), "another service is listening on " + path);
  // The first one is still reachable at its path.
  ASSERT_TRUE(unixConnect(path).ok());
  ASSERT_TRUE(acceptConnection(first->fd()).ok());

  // A socket file nobody listens on any more (its owner was killed) refuses
  // connections: it is taken over.
  const std::string stale = folder.file("stale.sock");
  ASSERT_TRUE(unixListen(stale, 1).ok());  // closed at once, the file stays
  ASSERT_TRUE(orvel::testing::fileExists(stale));
  auto taken = listen(stale, -1);
  ASSERT_TRUE(taken.ok()) << taken.err().message();
  EXPECT_TRUE(unixConnect(stale).ok());
}

}  // namespace
}  // namespace orvel
