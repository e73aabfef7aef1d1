#include <algorithm>
#include <vector>

#include "guard/geo_reference.h"
#include "guard/list_members.h"
#include "guard/policy.h"
#include "guard/vocabulary.h"

namespace orvel {
namespace {

// Address members must name a network endpoint; a path (absolute, "@" for an
// abstract socket, or a Windows drive path) would point the core at a file.
bool looksLikePath(std::string_view text) {
  if (text.empty()) return false;
  char first = text.front();
  if (first == '/' || first == '@' || first == '\\') return true;
  return text.find(":\\") != std::string_view::npos;
}

// A transport name the core cannot fold onto another: ASCII letters, digits,
// "-" and "_" (the core lowers names with Unicode rules, under which a dotted
// capital I reads as "i"), and not a Unix-socket transport.
bool allowedTransport(std::string_view name) {
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  return plain && !guard::isUnixTransport(name);
}

// Why a string under a key of role `role` is refused, or "". Each member the
// core may read in it is tested (see list_members.h), whatever the key.
std::string stringReason(std::string_view text, std::string_view key, guard::keyRole role, geoFileNames* found) {
  std::string reason;
  guard::anyListMember(text, [&](std::string_view member) {
    if (role.address && looksLikePath(member)) {
      reason = std::string(key) + " must be a network address";
    } else if ((role.network || role.type) && !allowedTransport(member)) {
      reason = "transport " + std::string(text) + " is not allowed";
    } else if (!guard::plainGeoReference(member, found)) {
      reason = "external geo files must be plain names";
    }
    return !reason.empty();
  });
  return reason;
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
  const bool plain = !guard::anyListMember(
      key, [found](std::string_view member) { return !guard::plainGeoReference(member, found); });
  if (!plain) return "external geo files must be plain names";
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
