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

// Whether the text's own bytes need looking at: under an address key always;
// elsewhere only when it may be a geo reference, which the head copy kept in
// the value tells without a trip to the heap for the (many) other texts.
bool worthReading(const jsonValue& v, std::string_view key) {
  if (guard::isAddressKey(key)) return true;
  const std::string_view head = v.textHead();
  return v.text().size() >= 4 && lowerAscii(head[0]) == 'e' && lowerAscii(head[1]) == 'x' &&
         lowerAscii(head[2]) == 't';
}

// The reason a string sitting under `key` is refused for, or "".
std::string checkString(std::string_view text, std::string_view key) {
  if (guard::isAddressKey(key) && looksLikePath(text)) {
    return std::string(key) + " must be a network address";
  }
  if (badGeoReference(text)) return "external geo files must be plain names";
  return {};
}

// Large documents are spread over the heap, so the walk waits on memory more
// than it tests. Asking for all of a container's children at once, when it is
// opened, lets those loads overlap instead of coming one after another.
void prefetchChildren(const jsonValue& container) {
  auto prefetch = [](const jsonValue& v) {
    switch (v.type()) {
      case jsonValue::kind::object: __builtin_prefetch(&v.object()); break;
      case jsonValue::kind::array: __builtin_prefetch(&v.array()); break;
      default: break;
    }
  };
  if (container.isObject()) {
    for (const jsonMember& m : container.object()) prefetch(m.value);
  } else {
    for (const jsonValue& e : container.array()) prefetch(e);
  }
}

// One open object or array on the explicit stack: the container, the key it
// sits under, and the next member or element to visit.
struct frame {
  const jsonValue* container;
  std::string_view key;
  size_t next;
};

}  // namespace

// Depth first with an explicit stack instead of recursion, because documents
// may nest 10,000 levels and connection threads have small stacks. The order
// is the recursive one: a member's whole value is walked before the next
// member. Keys are views into the document (or the caller's `key`), which
// outlive the walk.
std::string walk(const jsonValue& value, std::string_view key) {
  std::vector<frame> stack;

  // Scalars are checked at once; containers are opened for the loop below.
  auto enter = [&stack](const jsonValue& v, std::string_view k) -> std::string {
    if (v.isObject() || v.isArray()) {
      stack.push_back(frame{&v, k, 0});
      return {};
    }
    if (v.isString() && worthReading(v, k)) return checkString(v.text(), k);
    return {};
  };

  std::string reason = enter(value, key);
  while (reason.empty() && !stack.empty()) {
    frame& top = stack.back();
    if (top.next == 0) prefetchChildren(*top.container);
    if (top.container->isObject()) {
      const jsonObject& object = top.container->object();
      if (top.next == object.size()) {
        stack.pop_back();
        continue;
      }
      const jsonMember& member = *(object.begin() + static_cast<std::ptrdiff_t>(top.next++));
      // An object under the empty key (the document itself, or a member or
      // array whose key is "") does not have its own keys tested.
      if (!top.key.empty() && guard::isForbiddenFileKey(member.key)) {
        return member.key + " is not allowed";
      }
      reason = enter(member.value, member.key);  // may grow the stack: `top` is stale now
    } else {
      const jsonArray& array = top.container->array();
      if (top.next == array.size()) {
        stack.pop_back();
        continue;
      }
      // Elements sit under the array's own key. Runs of scalars (long
      // domain lists) are checked here in one go; a container is entered.
      const std::string_view arrayKey = top.key;
      const bool addressKey = guard::isAddressKey(arrayKey);
      size_t i = top.next;
      for (; i < array.size(); ++i) {
        const jsonValue& e = array[i];
        if (e.isObject() || e.isArray()) break;
        if (e.isString() && (addressKey || worthReading(e, arrayKey))) {
          reason = checkString(e.text(), arrayKey);
          if (!reason.empty()) return reason;
        }
      }
      top.next = i;
      if (i < array.size()) {
        top.next = i + 1;
        reason = enter(array[i], arrayKey);  // may grow the stack: `top` is stale now
      }
    }
  }
  return reason;
}

}  // namespace orvel
