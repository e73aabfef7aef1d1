// The JSON forms of the two backup files.
//
// "proxy.json": {"<service>":{"web":{"enabled":B,"server":S,"port":N},
//                "secure":{...},"bypass":[S,...]|null},...}
// "dns.json":   {"<service>":[S,...]|null,...}
//
// Written compact, service names in byte order, record members in the order
// above, an empty list as null. Read strictly: the document is an object or
// null, a value of the wrong type anywhere or trailing bytes other than white
// space make it unreadable, record member names match ignoring case and
// unknown ones are skipped, a "port" must be an integer in the 64-bit range
// written without fraction or exponent. A null where a record, a list or a
// member value belongs reads as that value's zero (off, "", 0, no entries).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "netsetup/settings_types.h"

namespace orvel {

std::string encodeProxyBackup(const proxyBackup& backup);
std::string encodeDnsBackup(const dnsBackup& backup);

// nullopt when the bytes are not a readable backup.
std::optional<proxyBackup> decodeProxyBackup(std::string_view bytes);
std::optional<dnsBackup> decodeDnsBackup(std::string_view bytes);

}  // namespace orvel
