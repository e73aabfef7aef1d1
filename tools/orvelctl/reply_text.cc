/*
 * Turns one service reply line into an outcome: renderReply decodes it, rejects anything that is
 * not an object with a boolean ok, attaches a hint to an error, and then either passes the line
 * through for -json or builds short text per verb.
 */
#include "orvelctl/reply_text.h"

#include "base/json.h"
#include "orvelctl/hints.h"

namespace orvel::ctl {

namespace {

std::string stringMember(const jsonValue& reply, std::string_view key) {
  const jsonValue* v = reply.get(key);
  return v != nullptr && v->isString() ? std::string(v->text()) : std::string();
}

bool boolMember(const jsonValue& reply, std::string_view key) {
  const jsonValue* v = reply.get(key);
  return v != nullptr && v->asBool();
}

// Only the first 200 bytes of a bad reply are quoted; a 250-byte reply shows 200 and then "...",
// while a 200-byte one is shown whole.
outcome unreadable(std::string_view replyLine) {
  constexpr size_t shown = 200;
  std::string line(replyLine.substr(0, shown));
  if (replyLine.size() > shown) line += "...";
  return {1, "", "orvelctl: unreadable reply from the service: " + line + "\n"};
}

}  // namespace

outcome renderReply(const command& c, std::string_view replyLine, std::string_view configBytes) {
  auto decoded = decodeJsonWhole(replyLine);
  const jsonValue* ok = decoded && decoded->isObject() ? decoded->get("ok") : nullptr;
  if (ok == nullptr || !ok->isBool()) return unreadable(replyLine);
  const jsonValue& reply = decoded.value();
  const int status = ok->asBool() ? 0 : 1;
  std::string error;
  std::string hint;
  if (status != 0) {
    error = stringMember(reply, "error");
    // The start document is decoded only here; when it does not decode, hintFor gets nullptr.
    auto config = decodeJsonWhole(configBytes);
    hint = hintFor(c, error, config ? &config.value() : nullptr);
  }

  // With -json the reply goes out verbatim, but the exit status and any hint still follow ok.
  if (c.json) return {status, std::string(replyLine) + "\n", hint};

  if (status != 0) {
    const std::string log = stringMember(reply, "log");
    if (c.what != verb::start || log.empty()) return {1, "", "orvelctl: " + error + "\n" + hint};
    // The error of a failed start quotes the log's newest lines after its
    // first line; the whole log follows anyway, so they are shown once.
    const std::string first = error.substr(0, error.find('\n'));
    return {1, "", "orvelctl: " + first + "\n" + hint + "core log:\n" + log + "\n"};
  }
  // Only hello and status print the running state; the other verbs end at "ok".
  const char* running = boolMember(reply, "running") ? "running" : "stopped";
  switch (c.what) {
    case verb::hello:
      return {0, "orvel-service " + stringMember(reply, "version") + ", core " + running + "\n", ""};
    case verb::status:
      return {0, std::string(running) + "\n", ""};
    case verb::log: {
      const std::string log = stringMember(reply, "log");
      return {0, log.empty() ? "" : log + "\n", ""};
    }
    case verb::stop:
    case verb::start:
    case verb::sysproxySet:
    case verb::sysproxyClear:
      break;
  }
  return {0, "ok\n", ""};
}

}  // namespace orvel::ctl
