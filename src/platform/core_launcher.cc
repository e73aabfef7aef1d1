/*
 * Carries the core's confinement from the service to launcher mode and reports the outcome back.
 * encodeConfinement writes the rules as "key=value" arguments, and decodeLauncherArguments reads
 * them back with the same keys. runCoreLauncher applies the decoded rules and execs the core; a
 * failure is reported through reportAndExit on descriptor 3. launcherFailure turns that report
 * into the service's error, so its format must match what reportAndExit writes.
 */
#include <errno.h>
#include <unistd.h>

#include <optional>

#include "base/integer_text.h"
#include "platform/confinement.h"
#include "platform/io.h"

// Passed to execve unchanged, so the core inherits the launcher's environment.
extern char** environ;

namespace orvel {

namespace {

// Each rule is one "kind=value" argument; a flag has no "=".
constexpr std::string_view programKey = "program";
constexpr std::string_view dataKey = "data";
constexpr std::string_view execKey = "exec";
constexpr std::string_view readKey = "read";
constexpr std::string_view writeKey = "write";
constexpr std::string_view checkKey = "check";
constexpr std::string_view portKey = "port";
constexpr std::string_view uidKey = "uid";
constexpr std::string_view gidKey = "gid";
constexpr std::string_view userKey = "user";
constexpr std::string_view tunFlag = "tun";

std::string pair(std::string_view key, std::string_view value) {
  std::string s(key);
  s += '=';
  s += value;
  return s;
}

// Accepts only integers from 0 to max: a port of "65536" or "-1" gives nullopt.
std::optional<int64_t> number(std::string_view text, int64_t max) {
  auto v = readInteger(text, integerRule{});
  if (!v || *v < 0 || *v > max) return std::nullopt;
  return v;
}

error badArgument(const std::string& arg) {
  return error::make("core confinement unavailable: launcher argument \"" + arg + "\" is not understood");
}

// The launcher's last word to the service: the exec's errno (0 for any other
// failure), a space and the text. Nothing more can be done if the write
// fails: the exit status tells the same.
[[noreturn]] void reportAndExit(int execErrno, const std::string& text) {
  (void)writeAll(launcherStatusFd, std::to_string(execErrno) + " " + text);
  ::_exit(launcherFailed);
}

// Holds pointers into the strings of the given vector, ending in a null pointer as execve needs.
// The vector must outlive every use of ptrs.
struct cArgv {
  explicit cArgv(const std::vector<std::string>& v) {
    for (const auto& s : v) ptrs.push_back(const_cast<char*>(s.c_str()));
    ptrs.push_back(nullptr);
  }
  std::vector<char*> ptrs;
};

}  // namespace

// The rules only, with no "--" and no core argument vector. The uid, gid and user entries are
// written only when changeUser is set, and decoding derives changeUser back from them.
std::vector<std::string> encodeConfinement(const confinementRules& r) {
  std::vector<std::string> out{pair(programKey, r.program), pair(dataKey, r.dataDir)};
  for (const auto& p : r.readExec) out.push_back(pair(execKey, p));
  for (const auto& p : r.readOnly) out.push_back(pair(readKey, p));
  for (const auto& p : r.readWrite) out.push_back(pair(writeKey, p));
  for (const auto& p : r.mustRead) out.push_back(pair(checkKey, p));
  for (int port : r.bindPorts) out.push_back(pair(portKey, std::to_string(port)));
  if (r.tun) out.emplace_back(tunFlag);
  if (r.changeUser) {
    out.push_back(pair(uidKey, std::to_string(r.uid)));
    out.push_back(pair(gidKey, std::to_string(r.gid)));
    out.push_back(pair(userKey, r.user));
  }
  return out;
}

result<launcherRequest> decodeLauncherArguments(std::span<const std::string> args) {
  launcherRequest req;
  confinementRules& r = req.rules;
  size_t i = 0;
  bool haveUid = false;
  bool haveGid = false;
  // Rules end at the first "--"; later arguments belong to the core.
  for (; i < args.size() && args[i] != "--"; ++i) {
    const std::string& arg = args[i];
    if (arg == tunFlag) {
      r.tun = true;
      continue;
    }
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) return badArgument(arg);
    const std::string_view key = std::string_view(arg).substr(0, eq);
    // The value is everything after the first '=', so "read=/a=b" yields "/a=b".
    const std::string value = arg.substr(eq + 1);
    if (key == programKey) {
      r.program = value;
    } else if (key == dataKey) {
      r.dataDir = value;
    } else if (key == execKey) {
      r.readExec.push_back(value);
    } else if (key == readKey) {
      r.readOnly.push_back(value);
    } else if (key == writeKey) {
      r.readWrite.push_back(value);
    } else if (key == checkKey) {
      r.mustRead.push_back(value);
    } else if (key == userKey) {
      r.user = value;
    } else if (key == portKey) {
      // Each port must fall within 0..65535, or the whole decode fails.
      const auto port = number(value, 65535);
      if (!port) return badArgument(arg);
      r.bindPorts.push_back(static_cast<int>(*port));
    } else if (key == uidKey || key == gidKey) {
      // (uid_t)-1 means "unchanged" to the kernel: never a target.
      const auto id = number(value, 0xFFFFFFFEll);
      if (!id) return badArgument(arg);
      if (key == uidKey) {
        r.uid = static_cast<uid_t>(*id);
        haveUid = true;
      } else {
        r.gid = static_cast<gid_t>(*id);
        haveGid = true;
      }
    } else {
      return badArgument(arg);
    }
  }
  // Both or neither: "uid=501" alone is rejected rather than leaving the group unchanged.
  if (haveUid != haveGid) return badArgument(haveUid ? "uid without gid" : "gid without uid");
  r.changeUser = haveUid;
  // Requires the "--" and at least one argument after it.
  if (i == args.size() || i + 1 == args.size()) return badArgument("no core program");
  req.coreArgv.assign(args.begin() + static_cast<std::ptrdiff_t>(i + 1), args.end());
  // Argument zero must equal the program exactly, so the exec runs the same path the rules
  // confine.
  if (r.program.empty() || r.dataDir.empty() || req.coreArgv[0] != r.program) {
    return badArgument("core program " + req.coreArgv[0]);
  }
  return req;
}

int runCoreLauncher(const std::vector<std::string>& args) {
  // Only an exec may close it: the service reads it to the end.
  if (setCloseOnExec(launcherStatusFd)) return launcherFailed;
  // The errno field is 0 for every failure that is not the exec's, so launcherFailure shows the
  // text as it stands.
  auto req = decodeLauncherArguments(args);
  if (!req) reportAndExit(0, req.err().message());
  if (error e = applyConfinement(req->rules)) reportAndExit(0, e.message());
  cArgv argv(req->coreArgv);
  ::execve(req->rules.program.c_str(), argv.ptrs.data(), environ);
  // execve returns only on failure; errno is read as an argument here, before anything else can
  // change it.
  reportAndExit(errno, req->rules.program);
}

error launcherFailure(std::string_view report) {
  if (report.empty()) return {};
  const size_t space = report.find(' ');
  // A report of "13 /bin/core" gives code 13 and text "/bin/core".
  const auto code = readInteger(report.substr(0, space), integerRule{});
  // A report with no space, or with a first field that is not an integer, cannot be split into
  // code and text.
  if (space == std::string_view::npos || !code) {
    return error::make("core confinement unavailable: the launcher's report is garbled");
  }
  const std::string text(report.substr(space + 1));
  // Code 0 carries a complete message, such as one from applyConfinement, shown as written.
  if (*code == 0) return error::make(text);
  // A nonzero code is the exec's errno, wrapped with the program path as "fork/exec <program>".
  return error::wrap("xray did not start: %w", error::fromErrno(static_cast<int>(*code), "fork/exec " + text));
}

}  // namespace orvel
