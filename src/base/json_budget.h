// A memory budget for decoding untrusted JSON. A request line of n bytes can
// describe a tree many times its size (each "{}," is three bytes but a value,
// an object and a slot on the decoder's stacks), so the decoder counts what it
// makes - values, containers, heap texts and its own stacks, in allocator
// chunks - and gives up once the count passes the limit.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace orvel {

struct jsonBudget {
  size_t limitBytes;

  // `multiple` times the input's size, and never less than `floorBytes`, so a
  // short request is never refused for its shape.
  static jsonBudget forInput(size_t inputBytes, size_t multiple, size_t floorBytes) {
    const size_t scaled = inputBytes * multiple;
    return {scaled > floorBytes ? scaled : floorBytes};
  }
};

// decodeJsonObject within `budget`: a tree that would take more fails with
// "json: over the memory budget at offset N".
result<jsonValue> decodeJsonObject(std::string_view bytes, jsonBudget budget);

}  // namespace orvel
