// Throughput of the JSON reader and writer on a large "start" request, beside
// RapidJSON's DOM on the same bytes in the same run, and the memory one such
// request takes when held as a value.
//
//   json_bench [megabytes=15] [runs=9]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#define JSON_BENCH_MEMORY 1  // mallinfo2 and /proc: glibc on Linux only
#endif

#include "base/json.h"
#include "request.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

using orvel::jsonValue;

// CPU time of this thread (user and system, page faults included): the
// machine is shared, and wall time would count time spent descheduled.
double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

size_t sink = 0;  // keeps results observable

// Best (shortest) time of `runs` calls of `body`, in seconds. `prepare` runs
// before each call and `cleanup` after it, both outside the timed part.
double best(int runs, const std::function<void()>& body, const std::function<void()>& cleanup = [] {},
            const std::function<void()>& prepare = [] {}) {
  double fastest = 1e30;
  for (int i = 0; i < runs; ++i) {
    prepare();
    const double t0 = threadSeconds();
    body();
    const double t1 = threadSeconds();
    cleanup();
    fastest = std::min(fastest, t1 - t0);
  }
  return fastest;
}

double mbps(size_t bytes, double seconds) { return static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds; }

#ifdef JSON_BENCH_MEMORY
size_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Resident set size and its high-water mark, in bytes (Linux /proc).
size_t procStatus(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) return std::strtoull(line.c_str() + prefix.size(), nullptr, 10) * 1024;
  }
  return 0;
}

// Lets VmHWM start again from the current resident size.
bool resetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

#endif

void fail(const char* what) {
  std::fprintf(stderr, "json_bench: %s\n", what);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 15;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 9;
  const std::string input = orvel::bench::largeRequest(megabytes * 1024 * 1024);
  std::printf("request: %zu bytes (%.2f MiB), best of %d runs\n", input.size(),
              static_cast<double>(input.size()) / (1024.0 * 1024.0), runs);

#ifdef JSON_BENCH_MEMORY
  // ---- memory: one request held as a value (measured first, on a fresh heap)
  {
    malloc_trim(0);
    const size_t heapBefore = heapInUse();
    const bool peakOk = resetPeak();
    const size_t rssBefore = procStatus("VmRSS");
    auto v = orvel::decodeJson(input);
    if (!v.ok()) fail(v.err().message().c_str());
    const size_t heapValue = heapInUse() - heapBefore;
    const size_t peakRss = procStatus("VmHWM");
    const double held = static_cast<double>(input.size() + heapValue);
    std::printf("memory, orvel: value %.2f MiB (mallinfo2 delta); input + value = %.2f MiB = %.2fx the request\n",
                static_cast<double>(heapValue) / 1048576.0, held / 1048576.0, held / static_cast<double>(input.size()));
    if (peakOk) {
      const double peak = static_cast<double>(input.size() + (peakRss - rssBefore));
      std::printf("memory, orvel: peak while decoding (input + VmHWM delta) = %.2f MiB = %.2fx the request\n",
                  peak / 1048576.0, peak / static_cast<double>(input.size()));
    }
  }
  malloc_trim(0);
  {
    const size_t heapBefore = heapInUse();
    auto d = std::make_unique<rapidjson::Document>();
    d->Parse<rapidjson::kParseNumbersAsStringsFlag>(input.data(), input.size());
    if (d->HasParseError()) fail("rapidjson parse failed");
    const size_t heapValue = heapInUse() - heapBefore;
    std::printf("memory, rapidjson: value %.2f MiB (mallinfo2 delta); input + value = %.2fx the request\n",
                static_cast<double>(heapValue) / 1048576.0,
                static_cast<double>(input.size() + heapValue) / static_cast<double>(input.size()));
  }
  malloc_trim(0);
#else
  std::printf("memory: not measured on this platform (needs glibc)\n");
#endif

  // ---- decode
  jsonValue value;
  const double orvelDecode = best(
      runs,
      [&] {
        auto v = orvel::decodeJson(input);
        if (!v.ok()) fail(v.err().message().c_str());
        value = std::move(v.value());
      },
      [&] { value = jsonValue(); });
  std::unique_ptr<rapidjson::Document> doc;
  const double rapidDecode = best(
      runs,
      [&] {
        doc = std::make_unique<rapidjson::Document>();
        doc->Parse<rapidjson::kParseNumbersAsStringsFlag>(input.data(), input.size());
        if (doc->HasParseError()) fail("rapidjson parse failed");
      },
      [&] { doc.reset(); });

  // Destroying the value, for the record (not part of the decode figure).
  const double orvelFree = best(
      runs, [&] { value = jsonValue(); }, [] {},
      [&] {
        auto v = orvel::decodeJson(input);
        value = std::move(v.value());
      });
  const double rapidFree = best(
      runs, [&] { doc.reset(); }, [] {},
      [&] {
        doc = std::make_unique<rapidjson::Document>();
        doc->Parse<rapidjson::kParseNumbersAsStringsFlag>(input.data(), input.size());
      });

  // ---- encode (from a value decoded once)
  {
    auto v = orvel::decodeJson(input);
    value = std::move(v.value());
  }
  doc = std::make_unique<rapidjson::Document>();
  doc->Parse<rapidjson::kParseNumbersAsStringsFlag>(input.data(), input.size());
  size_t orvelOut = 0;
  const double orvelEncode = best(runs, [&] {
    std::string out = orvel::encodeJson(value);
    orvelOut = out.size();
    sink += out.size();
  });
  size_t rapidOut = 0;
  const double rapidEncode = best(runs, [&] {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc->Accept(writer);
    rapidOut = buffer.GetSize();
    sink += buffer.GetSize();
  });
  {
    // The encoded text reads back to the same value.
    auto again = orvel::decodeJsonWhole(orvel::encodeJson(value));
    if (!again.ok() || !(*again == value)) fail("round trip changed the value");
  }
  value = jsonValue();
  doc.reset();

  // ---- decode + encode, as a "start" request goes: read, then write for the core
  const double orvelBoth = best(runs, [&] {
    auto v = orvel::decodeJson(input);
    if (!v.ok()) fail(v.err().message().c_str());
    sink += orvel::encodeJson(*v).size();
  });
  const double rapidBoth = best(runs, [&] {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseNumbersAsStringsFlag>(input.data(), input.size());
    if (d.HasParseError()) fail("rapidjson parse failed");
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    d.Accept(writer);
    sink += buffer.GetSize();
  });

  const size_t n = input.size();
  std::printf("\n%-16s %12s %12s %8s\n", "MB/s (MiB/s)", "orvel", "rapidjson", "ratio");
  std::printf("%-16s %12.0f %12.0f %8.2f\n", "decode", mbps(n, orvelDecode), mbps(n, rapidDecode),
              rapidDecode / orvelDecode);
  std::printf("%-16s %12.0f %12.0f %8.2f\n", "encode", mbps(n, orvelEncode), mbps(n, rapidEncode),
              rapidEncode / orvelEncode);
  std::printf("%-16s %12.0f %12.0f %8.2f\n", "decode+encode", mbps(n, orvelBoth), mbps(n, rapidBoth),
              rapidBoth / orvelBoth);
  std::printf("(all rates are request bytes per second; encoded sizes: orvel %zu, rapidjson %zu bytes)\n", orvelOut,
              rapidOut);
  std::printf("freeing the decoded value (not in the decode figures): orvel %.1f ms, rapidjson %.1f ms\n",
              orvelFree * 1000.0, rapidFree * 1000.0);
  return sink == 0 ? 1 : 0;
}
