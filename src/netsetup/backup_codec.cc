/*
 * Turns the proxy and DNS backup maps into compact JSON text by hand, and reads them back through
 * the shared JSON decoder. Encoding writes each service's record members in a fixed order and an
 * empty list as null. Decoding goes through decodeBackup, which accepts only a whole object or
 * null. It hands each member to a per-kind reader that refuses any value of the wrong type.
 */
#include "netsetup/backup_codec.h"

#include <cstdint>
#include <limits>

#include "base/integer_text.h"
#include "base/json.h"

namespace orvel {

namespace {

// ---- writing ----

void appendList(std::string& out, const std::vector<std::string>& list) {
  // Empty becomes null rather than [], and readList reads both back as no entries.
  if (list.empty()) {
    out += "null";
    return;
  }
  out += '[';
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    appendJsonString(out, list[i]);
  }
  out += ']';
}

void appendProxyState(std::string& out, const proxyState& s) {
  out += "{\"enabled\":";
  out += s.Enabled ? "true" : "false";
  out += ",\"server\":";
  appendJsonString(out, s.Server);
  out += ",\"port\":";
  // std::to_string gives a plain decimal integer with no fraction or exponent, the form the "port"
  // reader requires.
  out += std::to_string(s.Port);
  out += '}';
}

// ---- reading ----

bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only ASCII letters fold: "PORT" matches "port", but a key spelling s with the long s does
    // not match "secure".
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool readList(const jsonValue& v, std::vector<std::string>& out) {
  // Cleared first, so a list read twice for the same service keeps only the last one.
  out.clear();
  if (v.isNull()) return true;
  if (!v.isArray()) return false;
  for (const jsonValue& item : v.array()) {
    if (!item.isString()) return false;
    out.emplace_back(item.text());
  }
  return true;
}

bool readProxyState(const jsonValue& v, proxyState& out) {
  if (v.isNull()) return true;
  if (!v.isObject()) return false;
  for (const jsonMember& m : v.object()) {
    // A null member is skipped and keeps whatever the record held, which is the zero value for a
    // fresh record.
    if (m.value.isNull()) continue;
    if (sameIgnoringAsciiCase(m.key, "enabled")) {
      if (!m.value.isBool()) return false;
      out.Enabled = m.value.asBool();
    } else if (sameIgnoringAsciiCase(m.key, "server")) {
      if (!m.value.isString()) return false;
      out.Server = std::string(m.value.text());
    } else if (sameIgnoringAsciiCase(m.key, "port")) {
      if (!m.value.isNumber()) return false;
      const auto port = readInteger(m.value.text(), integerRule{});  // JSON: no "+", in range
      if (!port) return false;
      out.Port = *port;
    }
  }
  return true;
}

bool readServiceProxy(const jsonValue& v, serviceProxy& out) {
  if (v.isNull()) return true;
  if (!v.isObject()) return false;
  for (const jsonMember& m : v.object()) {
    // Unknown members leave ok true and are skipped; any failed reader ends the whole decode.
    bool ok = true;
    if (sameIgnoringAsciiCase(m.key, "web")) {
      ok = readProxyState(m.value, out.Web);
    } else if (sameIgnoringAsciiCase(m.key, "secure")) {
      ok = readProxyState(m.value, out.Secure);
    } else if (sameIgnoringAsciiCase(m.key, "bypass")) {
      ok = readList(m.value, out.Bypass);
    }
    if (!ok) return false;
  }
  return true;
}

// The document: an object, or null for an empty backup.
template <typename Backup, typename ReadEntry>
std::optional<Backup> decodeBackup(std::string_view bytes, ReadEntry readEntry) {
  auto doc = decodeJsonWhole(bytes);
  if (!doc) return std::nullopt;
  Backup backup;
  // A null document decodes as an empty backup, not as a failure.
  if (doc->isNull()) return backup;
  if (!doc->isObject()) return std::nullopt;
  for (const jsonMember& m : doc->object()) {
    // backup[m.key] creates an empty entry on first sight; a repeated service key reads into the
    // same entry, so later record members override earlier ones and a list is replaced.
    if (!readEntry(m.value, backup[m.key])) return std::nullopt;
  }
  return backup;
}

}  // namespace

std::string encodeProxyBackup(const proxyBackup& backup) {
  std::string out = "{";
  // first puts commas only between entries, so an empty backup encodes as {}.
  bool first = true;
  for (const auto& [name, saved] : backup) {
    if (!first) out += ',';
    first = false;
    appendJsonString(out, name);
    out += ":{\"web\":";
    appendProxyState(out, saved.Web);
    out += ",\"secure\":";
    appendProxyState(out, saved.Secure);
    out += ",\"bypass\":";
    appendList(out, saved.Bypass);
    out += '}';
  }
  out += '}';
  return out;
}

std::string encodeDnsBackup(const dnsBackup& backup) {
  std::string out = "{";
  bool first = true;
  for (const auto& [name, servers] : backup) {
    if (!first) out += ',';
    first = false;
    appendJsonString(out, name);
    out += ':';
    appendList(out, servers);
  }
  out += '}';
  return out;
}

std::optional<proxyBackup> decodeProxyBackup(std::string_view bytes) {
  return decodeBackup<proxyBackup>(bytes, readServiceProxy);
}

std::optional<dnsBackup> decodeDnsBackup(std::string_view bytes) {
  return decodeBackup<dnsBackup>(bytes, readList);
}

}  // namespace orvel
