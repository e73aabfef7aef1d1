#include "orvelctl/hints.h"

#include "guard/policy.h"

namespace orvel::ctl {
namespace {

constexpr std::string_view rejected = "config rejected: ";

std::string line(const std::string& text) { return "hint: " + text + "\n"; }

// The text of api.listen when it is a string, else "".
std::string apiListen(const jsonValue* config) {
  const jsonValue* api = config != nullptr ? config->get("api") : nullptr;
  const jsonValue* listen = api != nullptr ? api->get("listen") : nullptr;
  return listen != nullptr && listen->isString() ? std::string(listen->text()) : std::string();
}

// The index of the first inbound that the policy refuses with `reason` when
// it is the document's only inbound, or -1. The policy itself decides, so
// this never disagrees with the service about what a reason means.
long refusedInbound(const jsonValue* config, std::string_view reason) {
  const jsonValue* inbounds = config != nullptr ? config->get("inbounds") : nullptr;
  if (inbounds == nullptr || !inbounds->isArray()) return -1;
  long index = 0;
  for (const jsonValue& in : inbounds->array()) {
    jsonValue alone = jsonValue::makeObject();
    jsonValue list = jsonValue::makeArray();
    list.array().push_back(in.clone());
    alone.object().set("inbounds", std::move(list));
    const result<vettedConfig> checked = checkConfig(std::move(alone));
    if (!checked && checked.err().message() == reason) return index;
    ++index;
  }
  return -1;
}

std::string inboundHint(const jsonValue* config, std::string_view reason) {
  const long index = refusedInbound(config, reason);
  if (index < 0) return {};
  std::string text = "the refused inbound is inbounds[" + std::to_string(index) + "]";
  const jsonValue* tag = config->get("inbounds")->array()[static_cast<size_t>(index)].get("tag");
  if (tag != nullptr && tag->isString()) text += " (tag \"" + std::string(tag->text()) + "\")";
  return line(text);
}

}  // namespace

std::string hintFor(const command& c, std::string_view errorText, const jsonValue* config) {
  if (c.what == verb::sysproxySet && errorText == "bad port") {
    return line("the port must be a whole number from 1025 to 65535");
  }
  if (c.what != verb::start) return {};
  // The error of a core that never became ready: "core exited" and the log
  // after a newline, with no exit code.
  if (errorText.substr(0, errorText.find('\n')) == "core exited") {
    const std::string listen = apiListen(config);
    return line("the core kept running but never opened its API port" + (listen.empty() ? "" : " " + listen) +
                " within 15 s: check the api section, and that no other program holds that port");
  }
  if (errorText.substr(0, rejected.size()) != rejected) return {};
  const std::string_view reason = errorText.substr(rejected.size());
  if (reason == "api must listen on 127.0.0.1") {
    return line(R"(the api section needs "listen": "127.0.0.1:PORT" with PORT from 1025 to 65535, as in )"
                R"("api": {"tag": "api", "listen": "127.0.0.1:10085", "services": ["StatsService"]})");
  }
  if (reason.find("inbound") != std::string_view::npos || reason.find("tun") != std::string_view::npos) {
    return inboundHint(config, reason);
  }
  return {};
}

}  // namespace orvel::ctl
