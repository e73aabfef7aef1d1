// Cost of the configuration policy next to decoding and encoding the same
// large document: policy_bench [MiB] [runs]. Prints the best of `runs`.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/json.h"
#include "guard/policy.h"
#include "large_config.h"

namespace {

using clockType = std::chrono::steady_clock;

double seconds(clockType::duration d) { return std::chrono::duration<double>(d).count(); }

orvel::jsonValue decodeOrDie(const std::string& text) {
  orvel::result<orvel::jsonValue> doc = orvel::decodeJsonObject(text);
  if (!doc.ok()) {
    std::fprintf(stderr, "generated document does not decode: %s\n", doc.err().message().c_str());
    std::exit(1);
  }
  return std::move(doc.value());
}

}  // namespace

int main(int argc, char** argv) {
  const double mib = argc > 1 ? std::atof(argv[1]) : 15.0;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  const std::string text = orvel::bench::largeConfig(static_cast<size_t>(mib * 1024 * 1024));

  double decode = 1e9, check = 1e9, encode = 1e9;
  size_t encodedBytes = 0;
  for (int r = 0; r < runs; ++r) {
    auto t0 = clockType::now();
    orvel::jsonValue doc = decodeOrDie(text);
    auto t1 = clockType::now();
    std::string reason = orvel::checkConfig(doc);
    auto t2 = clockType::now();
    std::string core = orvel::encodeJson(doc);
    auto t3 = clockType::now();
    if (!reason.empty()) {
      std::fprintf(stderr, "generated document refused: %s\n", reason.c_str());
      return 1;
    }
    encodedBytes = core.size();
    decode = std::min(decode, seconds(t1 - t0));
    check = std::min(check, seconds(t2 - t1));
    encode = std::min(encode, seconds(t3 - t2));
  }

  const double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("document     %zu bytes (%.1f MiB), encoded %zu bytes, best of %d\n", text.size(),
              static_cast<double>(text.size()) / (1024.0 * 1024.0), encodedBytes, runs);
  std::printf("decode       %8.2f ms  %8.1f MB/s\n", decode * 1e3, mb / decode);
  std::printf("checkConfig  %8.2f ms  %8.1f MB/s\n", check * 1e3, mb / check);
  std::printf("encode       %8.2f ms  %8.1f MB/s\n", encode * 1e3, mb / encode);
  std::printf("policy/decode %.3f (target at most 0.25)\n", check / decode);
  return 0;
}
