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

// "ext:" / "ext-" references name geo files in the data folder; anything that
// could climb out of it is refused.
bool badGeoReference(std::string_view text) {
  if (text.size() < 4) return false;
  if (lowerAscii(text[0]) != 'e' || lowerAscii(text[1]) != 'x' || lowerAscii(text[2]) != 't' ||
      (text[3] != ':' && text[3] != '-')) {
    return false;
  }
  std::string_view rest = text.substr(4);
  return rest.find_first_of("/\\") != std::string_view::npos ||
         rest.find("..") != std::string_view::npos;
}

// Under an address key every string is read; elsewhere only a possible geo
// reference.
bool worthReading(const jsonValue& v, guard::keyRole role) {
  return v.isString() && (role.address || v.text().size() >= 4);
}

// Whether a string worth reading, under a key of role `role`, is refused.
bool refusedString(std::string_view text, guard::keyRole role) {
  return (role.address && looksLikePath(text)) || badGeoReference(text);
}

// Why a string that refusedString refuses is refused.
std::string stringReason(std::string_view text, std::string_view key, guard::keyRole role) {
  if (role.address && looksLikePath(text)) return std::string(key) + " must be a network address";
  return "external geo files must be plain names";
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
std::string walk(const jsonValue& value, std::string_view key) {
  const guard::keyRole rootRole = guard::roleOf(key);
  if (!isContainer(value)) {
    const bool refused = worthReading(value, rootRole) && refusedString(value.text(), rootRole);
    return refused ? stringReason(value.text(), key, rootRole) : std::string();
  }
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
      const guard::keyRole role = guard::roleOf(member.key);
      // An object under the empty key (the document itself, or a member or
      // array whose key is "") does not have its own keys tested.
      if (role.file && !top.key.empty()) return member.key + " is not allowed";
      if (isContainer(member.value)) {
        stack.push_back(frame{&member.value, member.key, role, 0});  // `top` is stale from here
      } else if (worthReading(member.value, role) && refusedString(member.value.text(), role)) {
        return stringReason(member.value.text(), member.key, role);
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
        if (worthReading(*e, role) && refusedString(e->text(), role)) return stringReason(e->text(), top.key, role);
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
