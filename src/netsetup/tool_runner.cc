// Running the tool: one child per invocation, its merged output collected
// whole, the outcome turned into a text and an error.
#include <string>
#include <vector>

#include "netsetup/net_setup.h"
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

const error& errNoNetworkServices() {
  static const error e = error::make("no network services");
  return e;
}

runResult netSetup::run(const std::vector<std::string>& args) {
  const std::string verb = args.empty() ? std::string() : args.front();
  // The word is always "networksetup", whatever path the tool has; only the
  // verb of the arguments is shown.
  auto failed = [&verb](std::string message) {
    error e = error::make("networksetup " + verb + ": " + message);
    return runResult{std::move(message), std::move(e)};
  };

  auto pipe = makePipe();
  if (!pipe) return failed(pipe.err().message());
  spawnRequest request;
  request.path = tool_;
  request.argv.reserve(args.size() + 1);
  request.argv.push_back(tool_);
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
  std::string text(trimSpace(output));

  if (!status) return failed(text.empty() ? status.err().message() : text);
  if (!exitedWithZero(*status)) return failed(text.empty() ? describeWaitStatus(*status) : text);
  if (readErr) return failed(text.empty() ? readErr.message() : text);
  if (text.starts_with("** Error")) return failed(std::move(text));
  return runResult{std::move(text), error()};
}

result<std::vector<std::string>> netSetup::services() {
  runResult listing = run({"-listallnetworkservices"});
  if (listing.err) return listing.err;
  std::vector<std::string> names = parseServiceListing(listing.text);
  if (names.empty()) return errNoNetworkServices();
  return names;
}

}  // namespace orvel
