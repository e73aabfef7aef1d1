/*
 * Follows the service's log by polling: each interval followLog fetches the whole log, splits it
 * into lines and asks seenPrefixLength how many leading lines the previous poll already printed,
 * writing only the rest. A failed request, a refusal or a failed write ends the loop with that
 * status.
 */
#include "orvelctl/log_follow.h"

#include <errno.h>

#include <thread>

#include "base/json.h"
#include "orvelctl/connection.h"
#include "orvelctl/output.h"

namespace orvel::ctl {

std::vector<std::string> splitLogLines(std::string_view text) {
  std::vector<std::string> lines;
  // An empty text has no lines; "a\nb" gives two, and "a\n" gives "a" and an empty line.
  if (text.empty()) return lines;
  for (;;) {
    const auto nl = text.find('\n');
    lines.emplace_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

size_t seenPrefixLength(const std::vector<std::string>& previous, const std::vector<std::string>& current) {
  // Knuth-Morris-Pratt with `current` as the pattern and `previous` as the
  // text: the match length after the last line of `previous` is the longest
  // prefix of `current` that ends there. Linear in lines, so a full ring of
  // identical lines costs no more than any other.
  const size_t m = current.size();
  if (m == 0 || previous.empty()) return 0;
  std::vector<size_t> fallback(m, 0);
  for (size_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && current[i] != current[k]) k = fallback[k - 1];
    if (current[i] == current[k]) ++k;
    fallback[i] = k;
  }
  // Example: previous [a,b,c], current [b,c,d]: fallback is all zeros, a matches nothing, b and c
  // raise matched to 2, so only d is new.
  size_t matched = 0;
  for (const auto& line : previous) {
    // After a full match, fall back so a later overlap can still be found.
    if (matched == m) matched = fallback[m - 1];
    while (matched > 0 && line != current[matched]) matched = fallback[matched - 1];
    if (line == current[matched]) ++matched;
  }
  return matched;
}

int followLog(const std::string& socketPath, std::chrono::milliseconds interval) {
  const std::string request = "{\"cmd\":\"log\"}\n";
  std::vector<std::string> shown;
  bool first = true;
  for (;;) {
    auto reply = requestReply(socketPath, request);
    if (!reply) return fail(reply.err().message());
    auto decoded = decodeJsonWhole(reply.value());
    const jsonValue* ok = decoded && decoded->isObject() ? decoded->get("ok") : nullptr;
    if (ok == nullptr || !ok->isBool()) return fail("unreadable reply from the service: " + reply.value());
    if (!ok->asBool()) {
      const jsonValue* text = decoded->get("error");
      return fail(text != nullptr && text->isString() ? std::string(text->text()) : reply.value());
    }
    const jsonValue* log = decoded->get("log");
    auto lines = splitLogLines(log != nullptr && log->isString() ? log->text() : std::string_view());
    const size_t seen = first ? 0 : seenPrefixLength(shown, lines);
    std::string fresh;
    for (size_t i = seen; i < lines.size(); ++i) fresh.append(lines[i]).push_back('\n');
    if (!fresh.empty()) {
      if (auto status = printOut(fresh); status != 0) return status;
    }
    // The whole poll is kept, not just the fresh lines, so the next overlap is found against the
    // complete ring.
    shown = std::move(lines);
    first = false;
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace orvel::ctl
