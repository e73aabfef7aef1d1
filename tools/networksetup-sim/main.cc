// orvel-networksetup-sim: a stand-in for the system's network settings tool,
// for tests and benchmarks on machines without it.
//
// It takes the same invocations as the real tool (listing services; reading
// and setting the web proxy, secure web proxy, bypass domains and DNS
// servers) and answers in the same shapes, its errors included: an unknown
// service, a DNS server that is not an address, a bad argument each get the
// text and status the real tool gives them. Its settings live in the JSON file
// named by the environment variable ORVEL_NETSIM_STATE; without that file it
// starts from a realistic default (see defaultState) and writes the file on
// the first change. Every update replaces the file atomically (temporary
// file, then rename).
//
// Fault switches live in the same file, in its "control" object (all members
// optional; see sim_state.h):
//   "log": path      one line per invocation: its arguments as a JSON array
//                    (the verb first); "overlap" (a JSON string) when this
//                    invocation started while another one was still running
//   "failures": [..] scripted failures by verb and service, each as a
//                    non-zero exit with a message ("exit"), a non-zero exit
//                    without output ("silent"), "** Error" output with status
//                    0 ("error0"), one of the real tool's errors with its
//                    status or another ("invalid", "notRecognized",
//                    "notAnAddress", "missing", "admin", "commit") or death by
//                    SIGKILL ("signal"); optionally only the first N matches
//                    ("first") or with a probability drawn from "seed" and
//                    the invocation count
//   "listNoEnabled"  the listing shows every service as disabled
//   "missingStatus"  the status of a proxy verb's unknown service (8)
//   "slowMs": N      sleep N ms in every invocation
//   "killAt": K      SIGKILL the calling process at the K-th invocation,
//   "killWhen"       "before" acting (nothing changes, no output) or "after"
// With a control object present every invocation counts itself in
// "invocations" and writes the file back, so counts survive the caller.
//
// Overlap detection: each invocation holds an exclusive flock on
// "<state file>.lock" from start to end. One that finds it taken records the
// overlap ("overlaps" in the control object, and the log), then waits for it.
#include <fcntl.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "platform/file_lock.h"
#include "platform/fs.h"
#include "platform/io.h"
#include "platform/process_ids.h"
#include "platform/spawn.h"
#include "sim_state.h"
#include "sim_verbs.h"

namespace orvel::netsim {
namespace {

constexpr int setupFailure = 3;

int fatal(const std::string& text) {
  (void)writeAll(2, "orvel-networksetup-sim: " + text + "\n");
  return setupFailure;
}

void appendLog(const control& c, const std::string& line) {
  if (c.log.empty()) return;
  auto fd = openFile(c.log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (!fd) return;
  (void)writeAll(fd->get(), line + "\n");  // one write: lines never interleave
}

std::string argsLine(const std::vector<std::string>& args) {
  std::string line = "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) line += ',';
    appendJsonString(line, args[i]);
  }
  return line + "]";
}

error writeState(const std::string& path, const state& s) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << encodeState(s);
    out.close();
    if (!out) return error::make("cannot write " + temp);
  }
  return renamePath(temp, path);
}

uint64_t splitmix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// A number in [0, 1) fixed by the seed, the invocation and the rule.
double draw(uint64_t seed, int64_t invocation, size_t rule) {
  const uint64_t x = splitmix64(seed ^ splitmix64(static_cast<uint64_t>(invocation) * 131 + rule));
  return static_cast<double>(x >> 11) * 0x1.0p-53;
}

// The first rule that fires for this invocation, counting matches as it goes.
const failureRule* firingRule(control& c, const std::vector<std::string>& args) {
  for (size_t i = 0; i < c.failures.size(); ++i) {
    failureRule& r = c.failures[i];
    if (!r.verb.empty() && r.verb != args[0]) continue;
    if (r.service && (args.size() < 2 || args[1] != *r.service)) continue;
    ++r.matched;
    if (r.first >= 0 && r.matched > r.first) continue;
    if (r.probability < 1.0 && draw(c.seed, c.invocations, i) >= r.probability) continue;
    return &r;
  }
  return nullptr;
}

int fail(const failureRule& r, const std::vector<std::string>& args) {
  if (auto shaped = shapedFailure(r.mode, args)) {
    (void)writeAll(1, shaped->out);
    return r.status.value_or(shaped->status);
  }
  const int status = r.status.value_or(1);
  std::string message = r.message;
  if (message.empty()) message = args[0] + " failed for " + (args.size() > 1 ? args[1] : "all");
  if (r.mode == "silent") return status;
  if (r.mode == "error0") {
    (void)writeAll(1, "** Error: " + message + "\n");
    return 0;
  }
  if (r.mode == "signal") {
    (void)signalProcess(currentProcessId(), SIGKILL);
    std::this_thread::sleep_for(std::chrono::seconds(10));
  }
  (void)writeAll(2, message + "\n");
  return status;
}

int simulate(const std::vector<std::string>& args) {
  const char* statePath = std::getenv("ORVEL_NETSIM_STATE");
  if (!statePath || !*statePath) return fatal("ORVEL_NETSIM_STATE is not set");
  const std::string path = statePath;

  auto lockFd = openFile((path + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
  if (!lockFd) return fatal(lockFd.err().message());
  auto free = tryLockExclusive(lockFd->get());
  if (!free) return fatal(free.err().message());
  const bool overlapped = !*free;
  if (overlapped) {
    // Logged before waiting, so a test holding the lock can see it. The
    // state file is only ever replaced whole, so reading it unlocked is safe.
    if (auto bytes = readWholeFile(path)) {
      if (auto peek = decodeState(*bytes); peek && peek->ctl) appendLog(*peek->ctl, "\"overlap\"");
    }
    if (auto e = lockExclusive(lockFd->get())) return fatal(e.message());
  }

  state s;
  bool dirty = false;
  if (auto bytes = readWholeFile(path)) {
    auto decoded = decodeState(*bytes);
    if (!decoded) return fatal("cannot read the state in " + path);
    s = std::move(*decoded);
  } else {
    s = defaultState();
  }

  control noControl;
  control& c = s.ctl ? *s.ctl : noControl;
  if (s.ctl) {
    ++c.invocations;
    dirty = true;
    if (overlapped) ++c.overlaps;
  }
  appendLog(c, argsLine(args));
  const bool killHere = c.killAt > 0 && c.killAt == c.invocations;

  if (killHere && c.killWhen != "after") {
    if (auto e = writeState(path, s)) return fatal(e.message());
    (void)signalProcess(parentProcessId(), SIGKILL);
    return 1;
  }
  if (c.slowMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.slowMs));

  if (const failureRule* rule = firingRule(c, args)) {
    if (dirty) {
      if (auto e = writeState(path, s)) return fatal(e.message());
    }
    return fail(*rule, args);
  }
  outcome result = act(s, args, c);
  if (result.changed || dirty) {
    if (auto e = writeState(path, s)) return fatal(e.message());
  }
  (void)writeAll(1, result.out);
  if (killHere) (void)signalProcess(parentProcessId(), SIGKILL);
  return result.status;
}

}  // namespace
}  // namespace orvel::netsim

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    (void)orvel::writeAll(2, "usage: orvel-networksetup-sim -verb [arguments...]\n");
    return 2;
  }
  return orvel::netsim::simulate(args);
}
