// The value type: storage, object members, and the iterative deep operations
// (destroy, clone, compare) that must not grow the call stack with nesting.
#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "base/json.h"

namespace orvel {

// ---- jsonObject -------------------------------------------------------------

namespace {

using memberIter = std::vector<jsonMember>::const_iterator;

memberIter lowerBound(const std::vector<jsonMember>& m, std::string_view key) {
  return std::lower_bound(m.begin(), m.end(), key,
                          [](const jsonMember& a, std::string_view k) { return a.key < k; });
}

// Up to this many members, find() scans instead of searching.
constexpr size_t smallObject = 16;

}  // namespace

void jsonObject::reserve(size_t n) { members_.reserve(n); }

jsonValue* jsonObject::find(std::string_view key) {
  return const_cast<jsonValue*>(std::as_const(*this).find(key));
}

const jsonValue* jsonObject::find(std::string_view key) const {
  // Most objects are small, and a scan that compares lengths first is faster
  // there than a binary search of string comparisons.
  if (members_.size() <= smallObject) {
    for (const jsonMember& m : members_) {
      if (m.key == key) return &m.value;
    }
    return nullptr;
  }
  auto it = lowerBound(members_, key);
  if (it == members_.end() || it->key != key) return nullptr;
  return &it->value;
}

jsonValue& jsonObject::set(std::string_view key, jsonValue v) {
  auto at = lowerBound(members_, key) - members_.begin();
  auto it = members_.begin() + at;
  if (it != members_.end() && it->key == key) {
    it->value = std::move(v);
    return it->value;
  }
  jsonMember m;
  m.key.assign(key);
  m.value = std::move(v);
  return members_.insert(it, std::move(m))->value;
}

bool jsonObject::erase(std::string_view key) {
  auto at = lowerBound(members_, key) - members_.begin();
  auto it = members_.begin() + at;
  if (it == members_.end() || it->key != key) return false;
  members_.erase(it);
  return true;
}

void jsonObject::sortAndDedupe() {
  auto& m = members_;
  const size_t n = m.size();
  if (n < 2) return;
  // Stable, so equal keys keep their reading order.
  std::stable_sort(m.begin(), m.end(), [](const jsonMember& a, const jsonMember& b) { return a.key < b.key; });

  // Of a run of equal keys only the last (the one read last) stays.
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i + 1 < n && m[i].key == m[i + 1].key) continue;
    if (kept != i) m[kept] = std::move(m[i]);
    ++kept;
  }
  m.erase(m.begin() + static_cast<std::ptrdiff_t>(kept), m.end());
}

// ---- jsonValue: storage -----------------------------------------------------

jsonValue jsonValue::makeBool(bool b) {
  jsonValue v;
  v.kind_ = kind::boolean;
  v.u_.boolean = b;
  return v;
}

jsonValue jsonValue::makeText(kind k, std::string_view text) {
  if (text.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("json text too long");
  jsonValue v;
  v.kind_ = k;
  v.size_ = static_cast<uint32_t>(text.size());
  if (text.size() <= sizeof(v.u_.inlined)) {
    if (!text.empty()) std::memcpy(v.u_.inlined, text.data(), text.size());
  } else {
    v.u_.heap = new char[text.size()];
    std::memcpy(v.u_.heap, text.data(), text.size());
  }
  return v;
}

jsonValue jsonValue::makeNumber(std::string_view decimalText) { return makeText(kind::number, decimalText); }
jsonValue jsonValue::makeString(std::string_view text) { return makeText(kind::string, text); }

jsonValue jsonValue::makeArray() {
  jsonValue v;
  v.u_.array = new jsonArray();
  v.kind_ = kind::array;
  return v;
}

jsonValue jsonValue::makeObject() {
  jsonValue v;
  v.u_.object = new jsonObject();
  v.kind_ = kind::object;
  return v;
}

const jsonValue* jsonValue::get(std::string_view key) const {
  return kind_ == kind::object ? u_.object->find(key) : nullptr;
}

jsonValue* jsonValue::get(std::string_view key) {
  return kind_ == kind::object ? u_.object->find(key) : nullptr;
}

// ---- destroy ----------------------------------------------------------------

void jsonValue::destroy() noexcept {
  switch (kind_) {
    case kind::string:
    case kind::number:
      if (size_ > sizeof(u_.inlined)) delete[] u_.heap;
      break;
    case kind::array:
    case kind::object: {
      // Depth first with an explicit stack instead of recursion, so the call
      // stack stays flat however deep the tree is. Texts are freed as they
      // are met and each container after its items: the order they were
      // allocated in by the reader, which is the cheapest order for the
      // allocator to take them back. (Running out of memory for the stack
      // ends the process, as any allocation failure in a destructor would.)
      struct frame {
        kind k;
        payload p;
        size_t next;
      };
      std::vector<frame> stack;
      stack.push_back({kind_, u_, 0});
      // Frees a scalar item, or moves a container item onto the stack;
      // either way the item is left null. True when it went onto the stack.
      auto take = [&stack](jsonValue& item) {
        switch (item.kind_) {
          case kind::string:
          case kind::number:
            if (item.size_ > sizeof(item.u_.inlined)) delete[] item.u_.heap;
            break;
          case kind::array:
          case kind::object:
            stack.push_back({item.kind_, item.u_, 0});  // `f` in the loop below is stale now
            item.kind_ = kind::null;
            return true;
          case kind::null:
          case kind::boolean:
            break;
        }
        item.kind_ = kind::null;
        return false;
      };
      while (!stack.empty()) {
        frame& f = stack.back();
        bool descended = false;
        if (f.k == kind::array) {
          jsonArray& a = *f.p.array;
          while (!descended && f.next < a.size()) descended = take(a[f.next++]);
          if (descended) continue;
          delete f.p.array;
        } else {
          auto& m = f.p.object->rawMembers();
          while (!descended && f.next < m.size()) descended = take(m[f.next++].value);
          if (descended) continue;
          delete f.p.object;
        }
        stack.pop_back();
      }
      break;
    }
    case kind::null:
    case kind::boolean:
      break;
  }
  kind_ = kind::null;
  size_ = 0;
}

// ---- clone ------------------------------------------------------------------

namespace {

bool isContainer(const jsonValue& v) { return v.isArray() || v.isObject(); }

// A copy of a scalar, or an empty container with room for the source's items.
jsonValue shallowCopy(const jsonValue& v) {
  switch (v.type()) {
    case jsonValue::kind::null: return jsonValue();
    case jsonValue::kind::boolean: return jsonValue::makeBool(v.asBool());
    case jsonValue::kind::number: return jsonValue::makeNumber(v.text());
    case jsonValue::kind::string: return jsonValue::makeString(v.text());
    case jsonValue::kind::array: {
      jsonValue a = jsonValue::makeArray();
      a.array().reserve(v.array().size());
      return a;
    }
    case jsonValue::kind::object: {
      jsonValue o = jsonValue::makeObject();
      o.object().reserve(v.object().size());
      return o;
    }
  }
  return jsonValue();
}

}  // namespace

jsonValue jsonValue::clone() const {
  jsonValue root = shallowCopy(*this);
  if (!isContainer(root)) return root;

  // Destination containers were reserved to their final size, so pointers to
  // their items stay valid while they fill.
  struct frame {
    const jsonValue* src;
    jsonValue* dst;
    size_t next;
  };
  std::vector<frame> stack;
  stack.push_back({this, &root, 0});
  while (!stack.empty()) {
    frame& f = stack.back();
    const jsonValue* child = nullptr;
    jsonValue* copy = nullptr;
    if (f.src->isArray()) {
      const jsonArray& from = f.src->array();
      if (f.next == from.size()) {
        stack.pop_back();
        continue;
      }
      child = &from[f.next++];
      jsonArray& to = f.dst->array();
      to.push_back(shallowCopy(*child));
      copy = &to.back();
    } else {
      const jsonObject& from = f.src->object();
      if (f.next == from.size()) {
        stack.pop_back();
        continue;
      }
      const jsonMember& m = *(from.begin() + static_cast<std::ptrdiff_t>(f.next++));
      child = &m.value;
      auto& to = f.dst->object().rawMembers();  // source order is already sorted
      to.emplace_back();
      to.back().key = m.key;
      to.back().value = shallowCopy(*child);
      copy = &to.back().value;
    }
    if (isContainer(*child)) stack.push_back({child, copy, 0});  // `f` is stale now
  }
  return root;
}

// ---- equality ---------------------------------------------------------------

namespace {

// Compares kinds, scalar contents and container sizes; not the items.
bool sameShallow(const jsonValue& a, const jsonValue& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case jsonValue::kind::null: return true;
    case jsonValue::kind::boolean: return a.asBool() == b.asBool();
    case jsonValue::kind::number:
    case jsonValue::kind::string: return a.text() == b.text();
    case jsonValue::kind::array: return a.array().size() == b.array().size();
    case jsonValue::kind::object: return a.object().size() == b.object().size();
  }
  return false;
}

}  // namespace

bool operator==(const jsonValue& a, const jsonValue& b) {
  if (!sameShallow(a, b)) return false;
  if (!isContainer(a)) return true;

  struct frame {
    const jsonValue* a;
    const jsonValue* b;
    size_t next;
  };
  std::vector<frame> stack;
  stack.push_back({&a, &b, 0});
  while (!stack.empty()) {
    frame& f = stack.back();
    const jsonValue* x = nullptr;
    const jsonValue* y = nullptr;
    if (f.a->isArray()) {
      if (f.next == f.a->array().size()) {
        stack.pop_back();
        continue;
      }
      x = &f.a->array()[f.next];
      y = &f.b->array()[f.next];
    } else {
      if (f.next == f.a->object().size()) {
        stack.pop_back();
        continue;
      }
      const auto offset = static_cast<std::ptrdiff_t>(f.next);
      const jsonMember& ma = *(f.a->object().begin() + offset);
      const jsonMember& mb = *(f.b->object().begin() + offset);
      if (ma.key != mb.key) return false;
      x = &ma.value;
      y = &mb.value;
    }
    ++f.next;
    if (!sameShallow(*x, *y)) return false;
    if (isContainer(*x)) stack.push_back({x, y, 0});  // `f` is stale now
  }
  return true;
}

}  // namespace orvel
