// Cost of the configuration policy next to decoding and encoding the same
// large "start" request: policy_bench [MiB] [runs]. Decoding is timed on the
// whole request line, as the service reads it; checkConfig and encoding on
// its configuration, as the core gets it. Each figure is the best of `runs`,
// as wall-clock time and as process CPU time (the second is steadier on a
// machine shared with other work).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/json.h"
#include "guard/policy.h"
#include "request.h"

namespace {

struct best {
  double wall = 1e9;
  double cpu = 1e9;
};

// Runs `fn` once and keeps the better of its times in `b`.
template <typename F>
void timeOnce(best& b, F&& fn) {
  const auto w0 = std::chrono::steady_clock::now();
  const std::clock_t c0 = std::clock();
  fn();
  const std::clock_t c1 = std::clock();
  const auto w1 = std::chrono::steady_clock::now();
  b.wall = std::min(b.wall, std::chrono::duration<double>(w1 - w0).count());
  b.cpu = std::min(b.cpu, static_cast<double>(c1 - c0) / CLOCKS_PER_SEC);
}

void print(const char* what, const best& b, double mb) {
  std::printf("%-28s wall %8.2f ms %7.1f MB/s   cpu %8.2f ms %7.1f MB/s\n", what, b.wall * 1e3, mb / b.wall,
              b.cpu * 1e3, mb / b.cpu);
}

[[noreturn]] void die(const char* what, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", what, why.c_str());
  std::exit(1);
}

// The generated request's api section names a service the policy does not
// allow and has no listen address, so the check would stop there; an allowed
// one makes it walk the whole document, which is the cost worth knowing.
void allowApi(orvel::jsonValue& config) {
  orvel::result<orvel::jsonValue> api =
      orvel::decodeJson(R"({"tag":"api","listen":"127.0.0.1:10085","services":["StatsService"]})");
  config.object().set("api", std::move(api.value()));
}

}  // namespace

int main(int argc, char** argv) {
  const double mib = argc > 1 ? std::atof(argv[1]) : 15.0;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 9;
  const std::string text = orvel::bench::largeRequest(static_cast<size_t>(mib * 1024 * 1024));

  best decode, check, encode, checkCopy;
  size_t encodedBytes = 0;
  for (int r = 0; r < runs; ++r) {
    orvel::jsonValue request;
    timeOnce(decode, [&] {
      orvel::result<orvel::jsonValue> d = orvel::decodeJsonObject(text);
      if (!d.ok()) die("generated request does not decode", d.err().message());
      request = std::move(d.value());
    });
    orvel::jsonValue* config = request.get("config");
    if (config == nullptr || !config->isObject()) die("generated request", "no config object");
    allowApi(*config);
    orvel::jsonValue& doc = *config;
    // The same tree copied in visiting order, to show how much of the
    // policy's time is the decoder's memory layout rather than its tests.
    orvel::jsonValue copy = doc.clone();
    orvel::result<orvel::vettedConfig> vetted = orvel::error::make("not checked");
    timeOnce(check, [&] { vetted = orvel::checkConfig(std::move(doc)); });
    if (!vetted) die("generated document refused", vetted.err().message());
    orvel::result<orvel::vettedConfig> vettedCopy = orvel::error::make("not checked");
    timeOnce(checkCopy, [&] { vettedCopy = orvel::checkConfig(std::move(copy)); });
    if (!vettedCopy) die("copied document refused", vettedCopy.err().message());
    std::string core;
    timeOnce(encode, [&] { core = orvel::encodeJson(vetted->document()); });
    encodedBytes = core.size();
  }

  const double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("request %zu bytes (%.1f MiB), configuration encoded %zu bytes, best of %d (MB = 10^6 bytes of input)\n",
              text.size(), static_cast<double>(text.size()) / (1024.0 * 1024.0), encodedBytes, runs);
  print("decode", decode, mb);
  print("checkConfig", check, mb);
  print("encode", encode, mb);
  print("checkConfig on clone()", checkCopy, mb);
  std::printf("policy/decode: wall %.3f, cpu %.3f; on clone(): cpu %.3f\n",
              check.wall / decode.wall, check.cpu / decode.cpu, checkCopy.cpu / decode.cpu);
  return 0;
}
