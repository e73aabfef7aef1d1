#include "core/core_record.h"

#include <errno.h>
#include <signal.h>

#include <climits>
#include <thread>
#include <utility>

#include "base/integer_text.h"
#include "base/json.h"
#include "platform/fs.h"
#include "platform/process_ids.h"
#include "platform/spawn.h"

namespace orvel {

namespace {

constexpr mode_t recordMode = 0600;
// How often the start-up looks whether the recorded core has ended.
constexpr std::chrono::milliseconds endPollInterval{50};
// How long the start-up lets a SIGKILLed core take to go, so that its ports
// are free for the next core. It cannot be reaped here (it is not our child),
// so this only bounds the look.
constexpr std::chrono::milliseconds killSettleLimit{2000};

std::string recordPath(const std::string& dir) { return joinPath(dir, std::string(coreRecordName)); }

// The recorded process is still there and still the one recorded. An error
// (gone, a zombie, unreadable, unsupported) is "no".
bool stillSame(const recordedProcess& r) {
  auto now = identifyProcess(r.pid);
  return now && *now == r.identity;
}

// Waits up to `limit` for the recorded process to stop being itself; true
// when it has.
bool waitGone(const recordedProcess& r, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (!stillSame(r)) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(endPollInterval);
  }
}

recordedCoreOutcome stopIfSame(const recordedProcess& r, std::chrono::milliseconds grace) {
  // Whatever the file says, never ourselves or init.
  if (r.pid <= 1 || r.pid == currentProcessId()) return recordedCoreOutcome::notOurs;
  if (!stillSame(r)) return recordedCoreOutcome::notOurs;
  (void)signalProcess(r.pid, SIGTERM);
  if (waitGone(r, grace)) return recordedCoreOutcome::ended;
  // The core was launched as the leader of its own group, and it is still
  // alive as itself, so the group id is still its own: the group takes what
  // the core started along with it. Should it lead no group, it alone.
  auto group = processGroupOf(r.pid);
  if (!stillSame(r)) return recordedCoreOutcome::ended;
  if (group && *group == r.pid) {
    (void)signalGroup(r.pid, SIGKILL);
  } else {
    (void)signalProcess(r.pid, SIGKILL);
  }
  (void)waitGone(r, killSettleLimit);
  return recordedCoreOutcome::killed;
}

}  // namespace

std::string encodeCoreRecord(const recordedProcess& r) {
  jsonValue v = jsonValue::makeObject();
  v.object().set("exe", jsonValue::makeString(r.identity.executable));
  v.object().set("pid", jsonValue::makeNumber(std::to_string(r.pid)));
  v.object().set("startTime", jsonValue::makeNumber(std::to_string(r.identity.startTime)));
  return encodeJson(v);
}

result<recordedProcess> decodeCoreRecord(std::string_view bytes) {
  auto v = decodeJsonWhole(bytes);
  if (!v) return error::wrap("core record: %w", v.err());
  const error garbled = error::make("core record: unexpected content");
  if (!v->isObject()) return garbled;
  const jsonValue* pid = v->get("pid");
  const jsonValue* start = v->get("startTime");
  const jsonValue* exe = v->get("exe");
  if (!pid || !pid->isNumber() || !start || !start->isNumber() || !exe || !exe->isString()) return garbled;
  recordedProcess r;
  const auto pidValue = readInteger(pid->text(), integerRule{});
  if (!pidValue || *pidValue <= 0 || *pidValue > INT_MAX) return garbled;
  r.pid = static_cast<pid_t>(*pidValue);
  const auto startTime = readInteger(start->text(), integerRule{});
  if (!startTime || *startTime < 0) return garbled;
  r.identity.startTime = static_cast<uint64_t>(*startTime);
  r.identity.executable = std::string(exe->text());
  if (r.identity.executable.empty()) return garbled;
  return r;
}

coreRecord::coreRecord(std::string dataDir) : dir(std::move(dataDir)), path(recordPath(dir)) {}

void coreRecord::write(const recordedProcess& r) {
  const std::string temp = path + ".tmp";
  if (writeFileDurably(temp, encodeCoreRecord(r), recordMode)) {
    (void)removePath(temp);
    return;
  }
  if (renamePath(temp, path)) {
    (void)removePath(temp);
    return;
  }
  (void)syncFolder(dir);
}

uint64_t coreRecord::launched(pid_t pid) {
  lockGuard g(mu);
  current = ++lastTicket;
  known = false;
  auto id = identifyProcess(pid);
  // Without an identity there is nothing that could tell this core from a
  // later process with its id: no record.
  if (!id) return current;
  known = true;
  process = recordedProcess{pid, std::move(*id)};
  write(process);
  return current;
}

void coreRecord::ready(uint64_t ticket) {
  lockGuard g(mu);
  if (ticket != current || !known) return;
  auto id = identifyProcess(process.pid);
  // A different start time means the core has gone and its id been reused.
  if (!id || id->startTime != process.identity.startTime || id->executable == process.identity.executable) return;
  process.identity.executable = std::move(id->executable);
  write(process);
}

void coreRecord::reaped(uint64_t ticket) {
  lockGuard g(mu);
  if (ticket != current) return;
  current = 0;
  known = false;
  (void)removePath(path);
}

recordedCoreOutcome stopRecordedCore(const std::string& dir, std::chrono::milliseconds grace) {
  const std::string path = recordPath(dir);
  // A temporary left by a crash during a write is never read.
  (void)removePath(path + ".tmp");
  auto bytes = readWholeFile(path);
  if (!bytes && bytes.err().code() == ENOENT) return recordedCoreOutcome::noRecord;
  recordedCoreOutcome outcome = recordedCoreOutcome::notOurs;
  if (bytes) {
    if (auto r = decodeCoreRecord(*bytes)) outcome = stopIfSame(*r, grace);
  }
  (void)removePath(path);
  return outcome;
}

}  // namespace orvel
