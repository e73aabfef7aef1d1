/*
 * Builds the immutable shared representations behind error values: plain messages, wrapped causes,
 * errno descriptions and joined lists. An empty handle means success, and the accessors return
 * static empty values for it.
 */
#include "base/error.h"

#include <cstring>

namespace orvel {

namespace {
const std::string kEmpty;
const std::vector<error> kNoMembers;
}  // namespace

error error::make(std::string message) {
  error e;
  auto r = std::make_shared<rep>();
  r->message = std::move(message);
  e.rep_ = std::move(r);
  return e;
}

// Only the first "%w" is replaced. wrap("open %w failed", e), where e's text is "denied", gives
// "open denied failed", and wrap("load", e) gives "load: denied". The cause's errno code carries
// over.
error error::wrap(std::string_view format, error cause) {
  std::string text;
  const auto at = format.find("%w");
  if (at == std::string_view::npos) {
    text.append(format).append(": ").append(cause.message());
  } else {
    text.append(format.substr(0, at)).append(cause.message()).append(format.substr(at + 2));
  }
  error e;
  auto r = std::make_shared<rep>();
  r->message = std::move(text);
  r->code = cause.code();
  // The cause lives inside the shared rep, so every copy of the wrapper reaches the same cause.
  r->cause = std::make_unique<error>(std::move(cause));
  e.rep_ = std::move(r);
  return e;
}

error error::fromErrno(int errnoValue, std::string_view context) {
  // strerror_r has two incompatible forms; strerror returns read-only table
  // texts for known values on every platform we ship.
  const char* text = std::strerror(errnoValue);
  std::string message;
  if (!context.empty()) message.append(context).append(": ");
  std::string described = text ? text : "unknown error";
  // Messages are lower case by convention; system texts start with a capital.
  if (!described.empty() && described[0] >= 'A' && described[0] <= 'Z') {
    described[0] = static_cast<char>(described[0] - 'A' + 'a');
  }
  message.append(described);
  error e;
  auto r = std::make_shared<rep>();
  r->message = std::move(message);
  r->code = errnoValue;
  e.rep_ = std::move(r);
  return e;
}

error error::join(std::vector<error> members) {
  std::vector<error> kept;
  for (auto& m : members) {
    // Success values are dropped, so joining only successes yields success.
    if (m) kept.push_back(std::move(m));
  }
  if (kept.empty()) return {};
  // A lone failure comes back as itself, keeping its code and cause. A join of several failures
  // has code 0 and no cause.
  if (kept.size() == 1) return std::move(kept.front());
  std::string text;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) text.push_back('\n');
    text.append(kept[i].message());
  }
  error e;
  auto r = std::make_shared<rep>();
  r->message = std::move(text);
  r->members = std::move(kept);
  e.rep_ = std::move(r);
  return e;
}

// On success these return the static empties or null, never touching the absent rep.
const std::string& error::message() const { return rep_ ? rep_->message : kEmpty; }
const error* error::cause() const { return rep_ ? rep_->cause.get() : nullptr; }
const std::vector<error>& error::members() const { return rep_ ? rep_->members : kNoMembers; }
int error::code() const { return rep_ ? rep_->code : 0; }

}  // namespace orvel
