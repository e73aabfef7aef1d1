// The turns large buffers take: a line turn waits for one to be given back,
// and makes the holder that has read the longest end once it is past the
// grace; a waiter ended to make room for a new connection stops waiting; a
// waiter whose deadline passes gets nothing; a connection waiting for a reply
// turn may be ended to make room, one sending its reply may not. Connections are socket pairs: the
// service's end is admitted, the client's end shows whether it was shut down.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/unique_fd.h"
#include "service/connection_slots.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;

struct connection {
  uniqueFd service;
  uniqueFd client;
};

connection connect() {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  for (int fd : fds) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);  // macOS has no SOCK_CLOEXEC
  return {uniqueFd(fds[0]), uniqueFd(fds[1])};
}

// Whether the service's end was shut down: the client sees the end of the
// stream within `limit`.
bool endedWithin(const connection& c, std::chrono::milliseconds limit) {
  pollfd p{c.client.get(), POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
  char byte;
  return ::read(c.client.get(), &byte, 1) == 0;
}

TEST(connectionSlotsTurns, aLineTurnWaitsUntilOneIsGivenBackOrTheDeadline) {
  connectionSlots slots(8, 1, 1);
  const connection a = connect(), b = connect();
  const uint64_t idA = slots.admit(a.service.get());
  const uint64_t idB = slots.admit(b.service.get());
  ASSERT_TRUE(slots.awaitLargeLine(idA, deadline::after(1s)));

  // The holder is younger than the grace: nobody is ended, the deadline ends
  // the wait.
  EXPECT_FALSE(slots.awaitLargeLine(idB, deadline::after(300ms)));
  EXPECT_FALSE(endedWithin(a, 0ms));

  auto waiting = std::async(std::launch::async, [&] { return slots.awaitLargeLine(idB, deadline::after(30s)); });
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  slots.endLargeLine();
  EXPECT_TRUE(waiting.get());
}

TEST(connectionSlotsTurns, aWaiterEndsTheLongestLargeReaderOnly) {
  connectionSlots slots(8, 1, 1);
  // The oldest reader holds no turn and is left alone.
  const connection idle = connect(), holder = connect(), waiter = connect();
  (void)slots.admit(idle.service.get());
  const uint64_t idHolder = slots.admit(holder.service.get());
  const uint64_t idWaiter = slots.admit(waiter.service.get());
  ASSERT_TRUE(slots.awaitLargeLine(idHolder, deadline::after(1s)));
  std::this_thread::sleep_for(readingGrace + 100ms);

  auto waiting = std::async(std::launch::async, [&] { return slots.awaitLargeLine(idWaiter, deadline::after(30s)); });
  EXPECT_TRUE(endedWithin(holder, 5000ms));
  EXPECT_FALSE(endedWithin(idle, 0ms));
  // The turn comes once the ended holder's thread has given it back.
  EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
  slots.doneReading(idHolder);
  slots.endLargeLine();
  EXPECT_TRUE(waiting.get());
  EXPECT_FALSE(endedWithin(waiter, 0ms));
}

TEST(connectionSlotsTurns, aWaiterEndedToMakeRoomStopsWaiting) {
  connectionSlots slots(2, 1, 1);
  const connection waiter = connect(), holder = connect(), newcomer = connect();
  const uint64_t idWaiter = slots.admit(waiter.service.get());
  // Past the grace the waiter may be ended; the holder, younger, may not.
  std::this_thread::sleep_for(readingGrace + 100ms);
  const uint64_t idHolder = slots.admit(holder.service.get());
  ASSERT_TRUE(slots.awaitLargeLine(idHolder, deadline::after(1s)));
  auto waiting = std::async(std::launch::async, [&] { return slots.awaitLargeLine(idWaiter, deadline::after(30s)); });

  // No slot is free: the new connection's admission ends the longest
  // reader, the waiter, which leaves its wait empty-handed.
  auto admitted = std::async(std::launch::async, [&] { return slots.admit(newcomer.service.get()); });
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  EXPECT_TRUE(endedWithin(waiter, 0ms));
  EXPECT_FALSE(endedWithin(holder, 0ms));
  slots.doneReading(idWaiter);
  slots.release();
  ASSERT_EQ(admitted.wait_for(10s), std::future_status::ready);
}

TEST(connectionSlotsTurns, aReplyWaiterMayBeEndedLikeAReader) {
  connectionSlots slots(2, 1, 1);
  const connection holder = connect(), waiter = connect(), newcomer = connect();
  const uint64_t idHolder = slots.admit(holder.service.get());
  const uint64_t idWaiter = slots.admit(waiter.service.get());
  // Reply turns are counted apart from line turns.
  ASSERT_TRUE(slots.awaitLargeLine(idHolder, deadline::after(1s)));
  slots.doneReading(idHolder);
  slots.doneReading(idWaiter);
  ASSERT_TRUE(slots.awaitLongReply(idHolder, holder.service.get(), deadline::after(1s)));
  EXPECT_FALSE(slots.awaitLongReply(idWaiter, waiter.service.get(), deadline::after(200ms)));

  // Every slot is taken: a new connection ends the one waiting for a reply
  // turn once it has waited past the grace, never the one sending its reply.
  auto waiting = std::async(std::launch::async,
                            [&] { return slots.awaitLongReply(idWaiter, waiter.service.get(), deadline::after(30s)); });
  auto admitted = std::async(std::launch::async, [&] { return slots.admit(newcomer.service.get()); });
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  EXPECT_TRUE(endedWithin(waiter, 0ms));
  EXPECT_FALSE(endedWithin(holder, 0ms));
  slots.release();
  ASSERT_EQ(admitted.wait_for(10s), std::future_status::ready);
  const uint64_t idNew = admitted.get();

  // The turn given back goes to the next one.
  slots.doneReading(idNew);
  auto next = std::async(std::launch::async,
                         [&] { return slots.awaitLongReply(idNew, newcomer.service.get(), deadline::after(30s)); });
  EXPECT_EQ(next.wait_for(100ms), std::future_status::timeout);
  slots.endLongReply();
  EXPECT_TRUE(next.get());
}

}  // namespace
}  // namespace orvel
