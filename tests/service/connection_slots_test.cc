// The leases of connectionSlots: a large-request lease waits for one to end,
// and makes the holder that has read the longest end once it is past the
// grace, never one that has finished reading; a waiter ended to make room for
// a new connection stops waiting; a waiter whose deadline passes gets
// nothing; a connection waiting for a log-reply lease may be ended to make
// room, one sending its reply may not. Connections are socket pairs: the
// service's end is admitted, the client's end shows whether it was shut down.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "platform/unique_fd.h"
#include "service/connection_slots.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;

// Short enough that the tests pass the grace quickly, long enough that a
// connection admitted just now is still inside it when looked at.
constexpr slotTimings quick{200ms, 10ms};
// Nobody is ever old enough to be ended.
constexpr slotTimings noEnding{std::chrono::hours(1), 10ms};

struct connection {
  std::optional<connectionLease> service;
  uniqueFd client;
};

connection connect(connectionSlots& slots) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  for (int fd : fds) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);  // macOS has no SOCK_CLOEXEC
  connection c;
  c.client = uniqueFd(fds[1]);
  c.service.emplace(slots.admit(uniqueFd(fds[0])));
  return c;
}

// Whether the service's end was shut down: the client sees the end of the
// stream within `limit`.
bool endedWithin(const connection& c, std::chrono::milliseconds limit) {
  pollfd p{c.client.get(), POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
  char byte;
  return ::read(c.client.get(), &byte, 1) == 0;
}

void passTheGrace() { std::this_thread::sleep_for(quick.readingGrace + 50ms); }

TEST(connectionSlotsLeases, aLargeRequestLeaseWaitsUntilOneEndsOrTheDeadline) {
  connectionSlots slots(8, 1, 1, noEnding);
  connection a = connect(slots), b = connect(slots);
  std::optional<workLease> held = a.service->awaitLargeRequest(deadline::after(1s));
  ASSERT_TRUE(*held);

  EXPECT_FALSE(b.service->awaitLargeRequest(deadline::after(100ms)));
  EXPECT_FALSE(endedWithin(a, 0ms));

  auto waiting = std::async(std::launch::async, [&] { return b.service->awaitLargeRequest(deadline::after(30s)); });
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  held.reset();
  EXPECT_TRUE(waiting.get());
}

TEST(connectionSlotsLeases, aWaiterEndsTheLongestLargeReaderOnly) {
  connectionSlots slots(8, 1, 1, quick);
  // The oldest reader holds no lease and is left alone.
  connection idle = connect(slots), holder = connect(slots), waiter = connect(slots);
  std::optional<workLease> held = holder.service->awaitLargeRequest(deadline::after(1s));
  ASSERT_TRUE(*held);
  passTheGrace();

  auto waiting = std::async(std::launch::async, [&] { return waiter.service->awaitLargeRequest(deadline::after(30s)); });
  EXPECT_TRUE(endedWithin(holder, 5000ms));
  EXPECT_FALSE(endedWithin(idle, 0ms));
  // The lease comes once the ended holder's thread has let go of it.
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  holder.service.reset();
  held.reset();
  EXPECT_TRUE(waiting.get());
  EXPECT_FALSE(endedWithin(waiter, 0ms));
}

TEST(connectionSlotsLeases, aHolderThatHasReadItsLineIsNeverEnded) {
  // A start waiting for the core holds its lease past its read: the waiters
  // wait, as long as it takes or until their deadline, and nobody is cut.
  connectionSlots slots(8, 1, 1, quick);
  connection holder = connect(slots), waiter = connect(slots);
  workLease held = holder.service->awaitLargeRequest(deadline::after(1s));
  ASSERT_TRUE(held);
  holder.service->readingDone();
  passTheGrace();

  EXPECT_FALSE(waiter.service->awaitLargeRequest(deadline::after(quick.readingGrace * 2)));
  EXPECT_FALSE(endedWithin(holder, 0ms));
  EXPECT_FALSE(endedWithin(waiter, 0ms));
}

TEST(connectionSlotsLeases, aWaiterEndedToMakeRoomStopsWaiting) {
  connectionSlots slots(2, 1, 1, quick);
  connection waiter = connect(slots);
  // Past the grace the waiter may be ended; the holder, younger, may not.
  passTheGrace();
  connection holder = connect(slots);
  workLease held = holder.service->awaitLargeRequest(deadline::after(1s));
  ASSERT_TRUE(held);
  auto waiting = std::async(std::launch::async, [&] { return waiter.service->awaitLargeRequest(deadline::after(30s)); });

  // No slot is free: the new connection's admission ends the longest
  // reader, the waiter, which leaves its wait empty-handed.
  auto admitted = std::async(std::launch::async, [&] { return connect(slots); });
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  EXPECT_TRUE(endedWithin(waiter, 0ms));
  EXPECT_FALSE(endedWithin(holder, 0ms));
  // Its slot is free once its lease ends.
  EXPECT_EQ(admitted.wait_for(100ms), std::future_status::timeout);
  waiter.service.reset();
  ASSERT_EQ(admitted.wait_for(10s), std::future_status::ready);
}

TEST(connectionSlotsLeases, aLogReplyWaiterMayBeEndedLikeAReader) {
  connectionSlots slots(2, 1, 1, quick);
  connection holder = connect(slots), waiter = connect(slots);
  // Log-reply leases are counted apart from large-request leases.
  workLease large = holder.service->awaitLargeRequest(deadline::after(1s));
  ASSERT_TRUE(large);
  holder.service->readingDone();
  waiter.service->readingDone();
  workLease reply = holder.service->awaitLogReply(deadline::after(1s));
  ASSERT_TRUE(reply);
  EXPECT_FALSE(waiter.service->awaitLogReply(deadline::after(100ms)));

  // Every slot is taken: a new connection ends the one waiting for a
  // log-reply lease once it has waited past the grace, never the one
  // sending its reply.
  auto waiting = std::async(std::launch::async, [&] { return waiter.service->awaitLogReply(deadline::after(30s)); });
  auto admitted = std::async(std::launch::async, [&] { return connect(slots); });
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  EXPECT_TRUE(endedWithin(waiter, 0ms));
  EXPECT_FALSE(endedWithin(holder, 0ms));
  waiter.service.reset();
  ASSERT_EQ(admitted.wait_for(10s), std::future_status::ready);
  connection newcomer = admitted.get();

  // The lease that ends goes to the next one.
  newcomer.service->readingDone();
  auto next = std::async(std::launch::async, [&] { return newcomer.service->awaitLogReply(deadline::after(30s)); });
  EXPECT_EQ(next.wait_for(100ms), std::future_status::timeout);
  reply = workLease();
  EXPECT_TRUE(next.get());
}

}  // namespace
}  // namespace orvel
