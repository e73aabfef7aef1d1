// The backup files as read back at restore time. Whatever decodes as a proxy
// or DNS backup must encode to valid JSON and decode again to the same
// backup (names and texts with invalid UTF-8 repaired the way the writer
// does it), and that second encoding is stable.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "fuzz_check.h"
#include "netsetup/backup_codec.h"

using namespace orvel;

namespace {

std::vector<std::string> repairedList(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const std::string& s : list) out.push_back(fuzz::repairUtf8(s));
  return out;
}

proxyState repairedState(proxyState s) {
  s.Server = fuzz::repairUtf8(s.Server);
  return s;
}

// The backup as the file will hold it: texts repaired; names that became
// equal keep the entry written last (the map is written in name order).
proxyBackup repairedBackup(const proxyBackup& b) {
  proxyBackup out;
  for (const auto& [name, saved] : b) {
    out[fuzz::repairUtf8(name)] = {repairedState(saved.Web), repairedState(saved.Secure), repairedList(saved.Bypass)};
  }
  return out;
}

dnsBackup repairedBackup(const dnsBackup& b) {
  dnsBackup out;
  for (const auto& [name, servers] : b) out[fuzz::repairUtf8(name)] = repairedList(servers);
  return out;
}

template <typename Backup, typename Encode, typename Decode>
void roundTrip(std::string_view input, Encode encode, Decode decode) {
  const auto first = decode(input);
  if (!first) return;
  const std::string enc1 = encode(*first);
  FUZZ_CHECK(fuzz::validUtf8(enc1), enc1);
  FUZZ_CHECK(enc1.find('\n') == std::string::npos, enc1);
  auto generic = decodeJsonWhole(enc1);
  FUZZ_CHECK(generic.ok() && generic->isObject(), enc1);

  const auto second = decode(enc1);
  FUZZ_CHECK(second.has_value(), enc1);
  const Backup expected = repairedBackup(*first);
  FUZZ_CHECK(*second == expected, enc1);
  const std::string enc2 = encode(*second);
  FUZZ_CHECK(enc2 == encode(expected), enc1 + " | " + enc2);
  const auto third = decode(enc2);
  FUZZ_CHECK(third.has_value() && *third == *second && encode(*third) == enc2, enc2);
}

// The DNS backup read straight from the generic value: null or an object
// whose values are each null or an array of strings.
std::optional<dnsBackup> dnsModel(std::string_view input) {
  auto doc = decodeJsonWhole(input);
  if (!doc) return std::nullopt;
  dnsBackup out;
  if (doc->isNull()) return out;
  if (!doc->isObject()) return std::nullopt;
  for (const jsonMember& m : doc->object()) {
    std::vector<std::string>& servers = out[m.key];
    if (m.value.isNull()) continue;
    if (!m.value.isArray()) return std::nullopt;
    for (const jsonValue& e : m.value.array()) {
      if (!e.isString()) return std::nullopt;
      servers.emplace_back(e.text());
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  roundTrip<proxyBackup>(input, encodeProxyBackup, decodeProxyBackup);
  roundTrip<dnsBackup>(input, encodeDnsBackup, decodeDnsBackup);

  FUZZ_CHECK(decodeDnsBackup(input) == dnsModel(input), input);
  // A proxy backup holds exactly the services the document names.
  if (const auto proxy = decodeProxyBackup(input)) {
    auto doc = decodeJsonWhole(input);
    FUZZ_CHECK(doc.ok() && (doc->isNull() || doc->isObject()), input);
    FUZZ_CHECK(proxy->size() == (doc->isNull() ? 0 : doc->object().size()), input);
    if (doc->isObject()) {
      for (const jsonMember& m : doc->object()) FUZZ_CHECK(proxy->count(m.key) == 1, input);
    }
  }
  return 0;
}
