#include <vector>

#include "guard/policy.h"
#include "guard/vocabulary.h"

namespace orvel {
namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Address members must name a network endpoint; a path (absolute, "@" for an
// abstract socket, or a Windows drive path) would point the core at a file.
bool looksLikePath(std::string_view text) {
  if (text.empty()) return false;
  char first = text.front();
  if (first == '/' || first == '@' || first == '\\') return true;
  return text.find(":\\") != std::string_view::npos;
}

bool startsWithFolded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (lowerAscii(text[i]) != prefix[i]) return false;
  }
  return true;
}

// "ext:" / "ext-" references name geo files in the data folder; anything that
// could climb out of it is refused. The file named is added to `found`, as
// is geosite.dat or geoip.dat for a "geosite:" or "geoip:" rule.
bool badGeoReference(std::string_view text, geoFileNames* found) {
  if (found != nullptr) {
    if (startsWithFolded(text, "geosite:")) found->insert("geosite.dat");
    if (startsWithFolded(text, "geoip:")) found->insert("geoip.dat");
  }
  if (text.size() < 4) return false;
  if (lowerAscii(text[0]) != 'e' || lowerAscii(text[1]) != 'x' || lowerAscii(text[2]) != 't' ||
      (text[3] != ':' && text[3] != '-')) {
    return false;
  }
  std::string_view rest = text.substr(4);
  if (rest.find_first_of("/\\") != std::string_view::npos || rest.find("..") != std::string_view::npos) return true;
  if (found != nullptr && (text[3] == ':' || startsWithFolded(rest, "domain:") || startsWithFolded(rest, "ip:"))) {
    if (text[3] == '-') rest = rest.substr(rest.find(':') + 1);
    found->insert(std::string(rest.substr(0, rest.find(':'))));
  }
  return false;
}

// Why a string under a key of role `role` is refused, or "".
std::string stringReason(std::string_view text, std::string_view key, guard::keyRole role, geoFileNames* found) {
  if (role.address && looksLikePath(text)) return std::string(key) + " must be a network address";
  if ((role.network || role.type) && guard::isUnixTransport(text)) {
    return "transport " + std::string(text) + " is not allowed";
  }
  if (badGeoReference(text, found)) return "external geo files must be plain names";
  return {};
}

std::string scalarReason(const jsonValue& v, std::string_view key, guard::keyRole role, geoFileNames* found) {
  return v.isString() ? stringReason(v.text(), key, role, found) : std::string();
}

// Why a member key is refused in an object walked under `objectKey`, or "".
// The keys of an object under the empty key (the document's own sections
// among them) may hold the file keys.
std::string keyReason(const std::string& key, guard::keyRole role, std::string_view objectKey, geoFileNames* found) {
  if ((role.file && !objectKey.empty()) || role.refused) return key + " is not allowed";
  // The core reads some keys as domain rules (those of dns.hosts), geo file
  // references included.
  if (badGeoReference(key, found)) return "external geo files must be plain names";
  return {};
}

// A `type` member names a transport only inside REALITY's settings.
guard::keyRole memberRole(std::string_view key, guard::keyRole objectRole) {
  guard::keyRole role = guard::roleOf(key);
  role.type = role.type && objectRole.reality;
  return role;
}

// One open object or array on the explicit stack: the container, the key it
// sits under and that key's role (which its array elements share), and the
// next member or element to visit.
struct frame {
  const jsonValue* container;
  std::string_view key;
  guard::keyRole role;
  size_t next;
};

bool isContainer(const jsonValue& v) { return v.isObject() || v.isArray(); }

}  // namespace

// Depth first with an explicit stack instead of recursion, because documents
// may nest 10,000 levels and connection threads have small stacks. The order
// is the recursive one: a member's whole value is walked before the next
// member. Keys are views into the document (or the caller's `key`), which
// outlive the walk. The reason text is only made for the value refused.
std::string walk(const jsonValue& value, std::string_view key, geoFileNames* found) {
  const guard::keyRole rootRole = memberRole(key, {});
  if (!isContainer(value)) return scalarReason(value, key, rootRole, found);
  std::vector<frame> stack;
  stack.push_back(frame{&value, key, rootRole, 0});
  while (!stack.empty()) {
    frame& top = stack.back();
    if (top.container->isObject()) {
      const jsonObject& object = top.container->object();
      if (top.next == object.size()) {
        stack.pop_back();
        continue;
      }
      const jsonMember& member = *(object.begin() + static_cast<std::ptrdiff_t>(top.next++));
      const guard::keyRole role = memberRole(member.key, top.role);
      if (std::string reason = keyReason(member.key, role, top.key, found); !reason.empty()) return reason;
      if (isContainer(member.value)) {
        stack.push_back(frame{&member.value, member.key, role, 0});  // `top` is stale from here
      } else if (std::string reason = scalarReason(member.value, member.key, role, found); !reason.empty()) {
        return reason;
      }
    } else {
      // Elements sit under the array's own key. Runs of scalars (long domain
      // lists) are checked here in one go; a container is entered.
      const jsonArray& array = top.container->array();
      const jsonValue* const begin = array.data();
      const jsonValue* const end = begin + array.size();
      const jsonValue* e = begin + top.next;
      const guard::keyRole role = top.role;
      for (; e != end && !isContainer(*e); ++e) {
        if (std::string reason = scalarReason(*e, top.key, role, found); !reason.empty()) return reason;
      }
      if (e == end) {
        stack.pop_back();
        continue;
      }
      top.next = static_cast<size_t>(e - begin) + 1;
      stack.push_back(frame{e, top.key, role, 0});  // `top` is stale from here
    }
  }
  return {};
}

}  // namespace orvel
