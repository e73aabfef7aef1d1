#include "core/output_reader.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "core/timings.h"
#include "platform/io.h"
#include "platform/proc_poll.h"

namespace orvel {

namespace {

std::string_view withoutCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Waits until `fd` is readable or the cancel event fires. False on cancel or
// a poll failure.
bool waitReadable(int fd, const cancelEvent* cancel) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {cancel ? cancel->fd() : -1, POLLIN, 0}};
  auto ready = pollFds(fds, cancel ? 2 : 1, deadline::never());
  if (!ready) return false;
  return !(cancel && (fds[1].revents != 0 || cancel->fired()));
}

}  // namespace

void readOutputLines(int fd, outputLog& log, const cancelEvent* cancel) {
  size_t cap = outputBufferBytes;
  std::unique_ptr<char[]> buf(new char[cap]);
  size_t end = 0;          // bytes held; buf[0, end) has no newline
  bool dropping = false;   // inside the rest of a line that was cut
  std::vector<std::string_view> batch;

  for (;;) {
    if (cancel && cancel->fired()) break;
    if (end == cap) {
      if (cap < maxOutputLineBytes) {
        const size_t grown = cap * 2 < maxOutputLineBytes ? cap * 2 : maxOutputLineBytes;
        std::unique_ptr<char[]> bigger(new char[grown]);
        std::memcpy(bigger.get(), buf.get(), end);
        buf = std::move(bigger);
        cap = grown;
      } else {
        // A line longer than the largest accepted: keep its head as one entry.
        if (!dropping) log.addLine(std::string_view(buf.get(), end));
        dropping = true;
        end = 0;
      }
    }
    auto got = readSome(fd, buf.get() + end, cap - end);
    if (!got) {
      const int code = got.err().code();
      if ((code == EAGAIN || code == EWOULDBLOCK) && waitReadable(fd, cancel)) continue;
      break;
    }
    if (*got == 0) break;

    const size_t scanFrom = end;
    end += *got;
    size_t begin = 0;
    batch.clear();
    const char* p = buf.get();
    for (size_t at = scanFrom; at < end;) {
      const void* nl = std::memchr(p + at, '\n', end - at);
      if (!nl) break;
      const size_t pos = static_cast<size_t>(static_cast<const char*>(nl) - p);
      if (dropping) {
        dropping = false;
      } else {
        batch.push_back(withoutCR(std::string_view(p + begin, pos - begin)));
      }
      begin = pos + 1;
      at = begin;
    }
    log.addLines(batch.data(), batch.size());
    if (begin > 0) {
      std::memmove(buf.get(), buf.get() + begin, end - begin);
      end -= begin;
    }
  }
  if (end > 0 && !dropping) log.addLine(withoutCR(std::string_view(buf.get(), end)));
}

}  // namespace orvel
