#include "orvelctl/reply_text.h"

#include "base/json.h"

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

outcome unreadable(std::string_view replyLine) {
  constexpr size_t shown = 200;
  std::string line(replyLine.substr(0, shown));
  if (replyLine.size() > shown) line += "...";
  return {1, "", "orvelctl: unreadable reply from the service: " + line + "\n"};
}

}  // namespace

outcome renderReply(const command& c, std::string_view replyLine) {
  auto decoded = decodeJsonWhole(replyLine);
  const jsonValue* ok = decoded && decoded->isObject() ? decoded->get("ok") : nullptr;
  if (ok == nullptr || !ok->isBool()) return unreadable(replyLine);
  const jsonValue& reply = decoded.value();
  const int status = ok->asBool() ? 0 : 1;

  if (c.json) return {status, std::string(replyLine) + "\n", ""};

  if (status != 0) {
    std::string err = "orvelctl: " + stringMember(reply, "error") + "\n";
    const std::string log = stringMember(reply, "log");
    if (c.what == verb::start && !log.empty()) err += "core log:\n" + log + "\n";
    return {1, "", err};
  }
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
