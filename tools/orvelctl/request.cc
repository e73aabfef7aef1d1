/*
 * Builds the single JSON request line orvelctl sends and reads the configuration bytes a start
 * request carries. run reads the source with readConfigSource, then startRequestLine validates and
 * wraps it; every other command goes through requestLine. Read failures are reworded by
 * systemFailure so the message names the source once.
 */
#include "orvelctl/request.h"

#include "base/json.h"
#include "platform/fs.h"
#include "platform/io.h"

namespace orvel::ctl {

namespace {

const char* kindName(jsonValue::kind k) {
  switch (k) {
    case jsonValue::kind::null: return "null";
    case jsonValue::kind::boolean: return "boolean";
    case jsonValue::kind::number: return "number";
    case jsonValue::kind::string: return "string";
    case jsonValue::kind::array: return "array";
    case jsonValue::kind::object: return "object";
  }
  // Reached only for a kind value outside the listed cases.
  return "value";
}

// "what: the system's words", without the platform layer's own context
// ("open PATH"), which would only repeat the path.
error systemFailure(const std::string& what, const error& e) {
  // A system error number is rebuilt with only `what` as context; any other error is wrapped with
  // its own text after "what: ".
  if (e.code() != 0) return error::fromErrno(e.code(), what);
  return error::wrap(what + ": %w", e);
}

}  // namespace

std::string requestLine(const command& c) {
  jsonValue req = jsonValue::makeObject();
  auto& o = req.object();
  switch (c.what) {
    case verb::hello: o.set("cmd", jsonValue::makeString("hello")); break;
    case verb::status: o.set("cmd", jsonValue::makeString("status")); break;
    case verb::log: o.set("cmd", jsonValue::makeString("log")); break;
    case verb::stop: o.set("cmd", jsonValue::makeString("stop")); break;
    // Yields a start request without a config member.
    case verb::start: o.set("cmd", jsonValue::makeString("start")); break;  // callers use startRequestLine
    case verb::sysproxySet:
      o.set("cmd", jsonValue::makeString("sysproxy"));
      o.set("action", jsonValue::makeString("set"));
      o.set("port", jsonValue::makeNumber(c.port));
      break;
    case verb::sysproxyClear:
      o.set("cmd", jsonValue::makeString("sysproxy"));
      o.set("action", jsonValue::makeString(c.sysproxyAction));
      break;
  }
  return encodeJson(req) + "\n";
}

result<std::string> startRequestLine(std::string_view configBytes, const std::string& name) {
  auto doc = decodeJsonWhole(configBytes);
  if (!doc) return error::wrap(name + " is not JSON: %w", doc.err());
  if (!doc->isObject()) {
    return error::make(name + " holds a JSON " + kindName(doc->type()) + ", not an object");
  }
  jsonValue req = jsonValue::makeObject();
  req.object().set("cmd", jsonValue::makeString("start"));
  // The decoded object is moved in whole, so the service receives the same document re-encoded on
  // one line.
  req.object().set("config", std::move(doc.value()));
  return encodeJson(req) + "\n";
}

result<std::string> readConfigSource(const std::string& path) {
  if (path != "-") {
    auto bytes = readWholeFile(path);
    if (!bytes) return systemFailure("cannot read " + path, bytes.err());
    return bytes;
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    auto n = readSome(0, buf, sizeof buf);
    if (!n) return systemFailure("cannot read standard input", n.err());
    // A read of zero bytes is end of input; a failed read midway drops what was read so far.
    if (*n == 0) return bytes;
    bytes.append(buf, *n);
  }
}

}  // namespace orvel::ctl
