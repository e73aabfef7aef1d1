/*
 * Reads standard input in 64 KiB chunks until end of file or a read error, then decodes it whole,
 * using an empty object if it does not decode. After each chunk it tries the held case: bytes that
 * begin with a "remarks" member that decodes and asks to hold return that member alone, with the
 * rest unread.
 */
#include "sim_input.h"

#include <errno.h>
#include <unistd.h>

#include <string_view>

namespace coresim {

namespace {

constexpr std::string_view remarksFirst = "{\"remarks\":";

// The "remarks" value at the head of `bytes` once it is complete and asks to
// hold standard input.
bool holdRequested(const std::string& bytes, orvel::jsonValue& remarks) {
  // Only an exact byte match counts, so whitespace after the brace or another first member means
  // reading to the end.
  if (bytes.compare(0, remarksFirst.size(), remarksFirst) != 0) return false;
  auto value = orvel::decodeJson(std::string_view(bytes).substr(remarksFirst.size()));
  if (!value) return false;
  const orvel::jsonValue* sim = value->get("sim");
  const orvel::jsonValue* hold = sim ? sim->get("stdin") : nullptr;
  if (!hold || hold->text() != "hold") return false;
  remarks = std::move(value.value());
  return true;
}

}  // namespace

simInput readInput() {
  simInput in;
  char buf[65536];
  for (;;) {
    const ssize_t got = ::read(0, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      in.reachedEof = got == 0;
      break;
    }
    in.bytes.append(buf, static_cast<size_t>(got));
    orvel::jsonValue remarks;
    if (holdRequested(in.bytes, remarks)) {
      in.config = orvel::jsonValue::makeObject();
      in.config.object().set("remarks", std::move(remarks));
      return in;
    }
  }
  auto whole = orvel::decodeJson(in.bytes);
  in.config = whole ? std::move(whole.value()) : orvel::jsonValue::makeObject();
  return in;
}

}  // namespace coresim
