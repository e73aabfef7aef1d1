// Running the tool: one child per invocation, its merged output collected
// whole, the outcome turned into a text and an error.
#include "netsetup/tool_runner.h"

#include <string>
#include <vector>

#include "netsetup/parsers.h"
#include "netsetup/text_trim.h"
#include "platform/io.h"
#include "platform/spawn.h"
#include "platform/wait_status.h"

namespace orvel {

namespace {

// Reads until end of stream. The child is not waited for until its output
// is drained: a child blocked on a full pipe would never exit.
error drainInto(int fd, std::string& out) {
  char buf[65536];
  for (;;) {
    auto n = readSome(fd, buf, sizeof buf);
    if (!n) return n.err();
    if (*n == 0) return {};
    out.append(buf, *n);
  }
}

}  // namespace

toolOutput toolFailure(std::string_view verb, std::string message) {
  // The word is always "networksetup", whatever path the tool has; only the
  // verb of the arguments is shown.
  error e = error::make("networksetup " + std::string(verb) + ": " + message);
  return toolOutput{std::move(message), std::move(e)};
}

toolOutput judgeOutput(std::string_view verb, std::string_view output, std::string failure) {
  std::string text(trimSpace(output));
  if (!failure.empty()) return toolFailure(verb, text.empty() ? std::move(failure) : std::move(text));
  // Any line, not only the first: the tool may explain first, report the
  // error after, and still exit 0. A failed restore counted clean would
  // delete the only copy of the user's settings.
  if (reportsError(text)) return toolFailure(verb, std::move(text));
  return toolOutput{std::move(text), error()};
}

toolRunner::~toolRunner() = default;

toolOutput processToolRunner::run(const std::vector<std::string>& args) {
  const std::string verb = args.empty() ? std::string() : args.front();
  auto failed = [&verb](std::string message) { return toolFailure(verb, std::move(message)); };

  auto pipe = makePipe();
  if (!pipe) return failed(pipe.err().message());
  spawnRequest request;
  request.path = path_;
  request.argv.reserve(args.size() + 1);
  request.argv.push_back(path_);
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.stdinFd = -1;  // the null device
  request.stdoutFd = pipe->writeEnd.get();
  request.stderrFd = pipe->writeEnd.get();
  auto pid = spawnProcess(request);
  // Our copy of the write end must go, or the read below never sees the end.
  pipe->writeEnd.reset();
  if (!pid) return failed(pid.err().message());

  std::string output;
  const error readErr = drainInto(pipe->readEnd.get(), output);
  pipe->readEnd.reset();
  auto status = waitProcess(*pid);
  if (!status) return judgeOutput(verb, output, status.err().message());
  if (!exitedWithZero(*status)) return judgeOutput(verb, output, describeWaitStatus(*status));
  if (readErr) return judgeOutput(verb, output, readErr.message());
  return judgeOutput(verb, output, std::string());
}

}  // namespace orvel
