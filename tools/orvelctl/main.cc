// orvelctl: talks to orvel-service over its control socket, one request and
// one reply per run (or a poll loop for log -f).
#include <string>
#include <vector>

#include "orvelctl/command_line.h"
#include "orvelctl/connection.h"
#include "orvelctl/log_follow.h"
#include "orvelctl/output.h"
#include "orvelctl/reply_text.h"
#include "orvelctl/request.h"
#include "platform/process_exit.h"
#include "platform/sigpipe.h"
#include "platform/termination_signals.h"
#include "platform/thread.h"

namespace orvel::ctl {
namespace {

// log -f runs until interrupted; an interrupt is how a user ends it, so it
// ends with status 0. Set up while the process still has one thread.
void exitOnInterrupt() {
  blockTerminationSignals();
  const error started = startThread(
      [] {
        (void)waitTerminationSignal();
        exitProcess(0);
      },
      helperStackBytes);
  if (started) exitProcess(fail("cannot watch for interrupts: " + started.message()));
}

int run(const std::vector<std::string>& args) {
  // A reply write to a socket never raises SIGPIPE, and a closed standard
  // output shows up as a write error instead of killing us mid-message.
  ignoreSigpipe();
  const parsedCommand parsed = parseCommandLine(args);
  if (parsed.exitNow) {
    printErr(parsed.message);
    return parsed.exitStatus;
  }
  const command& c = parsed.cmd;
  if (c.what == verb::log && c.follow) {
    exitOnInterrupt();
    return followLog(c.socket);
  }

  std::string request;
  std::string configBytes;
  if (c.what == verb::start) {
    // The file is checked here so that a broken one is never sent.
    auto bytes = readConfigSource(c.configPath);
    if (!bytes) return fail(bytes.err().message());
    configBytes = std::move(bytes.value());
    auto line = startRequestLine(configBytes, c.configPath == "-" ? "standard input" : c.configPath);
    if (!line) return fail(line.err().message());
    request = std::move(line.value());
  } else {
    request = requestLine(c);
  }

  auto reply = requestReply(c.socket, request);
  if (!reply) return fail(reply.err().message());
  const outcome shown = renderReply(c, reply.value(), configBytes);
  if (!shown.err.empty()) printErr(shown.err);
  if (!shown.out.empty()) {
    if (const int status = printOut(shown.out); status != 0) return status;
  }
  return shown.exitStatus;
}

}  // namespace
}  // namespace orvel::ctl

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return orvel::ctl::run(args);
}
