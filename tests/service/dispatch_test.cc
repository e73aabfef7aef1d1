/*
 * Drives service::dispatch and its two halves, decodeRequest and carryOut, against a fake core and
 * a fake networksetup tool, comparing each encoded reply as exact text. Every reply shown has its
 * keys in alphabetical order. The fakes record what reached them: the tool's invocations and the
 * configs the core was started with. Tests then check that bad requests touch neither. They also
 * set the fakes' failures, log and running flag to see how these come back in replies.
 */
#include <gtest/gtest.h>

#include "service/fakes.h"
#include "service/service.h"

namespace orvel {
namespace {

using testing::fakeCore;
using testing::fakeNet;

// Members are built in declaration order, so net exists before core and svc take references to it;
// reordering them would hand over unconstructed objects.
struct dispatchFixture : ::testing::Test {
  fakeNet net;
  fakeCore core{net};
  service svc{core, net};
  // Sends one raw request line and returns the encoded reply, so escaping and key order are
  // checked too.
  std::string ask(std::string_view line) { return encodeJson(svc.dispatch(line)); }
};

TEST_F(dispatchFixture, RepliesByteForByte) {
  // Input that cannot be parsed, or that parses to an array, string, number or boolean, is "bad
  // request". JSON null, an object without a string "cmd", and an unmatched name, including a case
  // change, are "unknown command".
  const std::pair<std::string, std::string> cases[] = {
      {"{\"cmd\":\"hello\"}\n", R"({"ok":true,"running":false,"version":"2.0.4"})"},
      {"{\"cmd\":\"status\"}", R"({"ok":true,"running":false})"},
      {"{\"cmd\":\"log\"}", R"({"log":"","ok":true})"},
      {"{\"cmd\":\"stop\"}", R"({"ok":true})"},
      // Malformed requests.
      {"", R"({"error":"bad request","ok":false})"},
      {"   \n", R"({"error":"bad request","ok":false})"},
      {"[]", R"({"error":"bad request","ok":false})"},
      {"\"hello\"", R"({"error":"bad request","ok":false})"},
      {"42", R"({"error":"bad request","ok":false})"},
      {"true", R"({"error":"bad request","ok":false})"},
      {"{\"cmd\":", R"({"error":"bad request","ok":false})"},
      {"{\"cmd\":\"hello\"", R"({"error":"bad request","ok":false})"},
      // Unknown commands.
      {"null", R"({"error":"unknown command","ok":false})"},
      {"{}", R"({"error":"unknown command","ok":false})"},
      {"{\"cmd\":7}", R"({"error":"unknown command","ok":false})"},
      {"{\"cmd\":\"Hello\"}", R"({"error":"unknown command","ok":false})"},
      {"{\"cmd\":\"reboot\"}", R"({"error":"unknown command","ok":false})"},
      // Only the first value counts; the later duplicate key wins.
      {"{\"cmd\":\"status\"} trailing text", R"({"ok":true,"running":false})"},
      {"{\"cmd\":\"status\"}{\"cmd\":\"hello\"}", R"({"ok":true,"running":false})"},
      {"{\"cmd\":\"hello\",\"cmd\":\"status\"}", R"({"ok":true,"running":false})"},
      // start without an object.
      {"{\"cmd\":\"start\"}", R"({"error":"no config","ok":false})"},
      {"{\"cmd\":\"start\",\"config\":null}", R"({"error":"no config","ok":false})"},
      {"{\"cmd\":\"start\",\"config\":[]}", R"({"error":"no config","ok":false})"},
      {"{\"cmd\":\"start\",\"config\":\"{}\"}", R"({"error":"no config","ok":false})"},
      {"{\"cmd\":\"start\",\"config\":{\"log\":{\"loglevel\":\"Warning\"}}}",
       R"({"error":"config rejected: bad log level","ok":false})"},
      {"{\"cmd\":\"start\",\"config\":{\"x\":1}}", R"({"error":"config rejected: unexpected section x","ok":false})"},
      // sysproxy.
      {"{\"cmd\":\"sysproxy\"}", R"({"error":"unknown sysproxy action","ok":false})"},
      {"{\"cmd\":\"sysproxy\",\"action\":\"\"}", R"({"error":"unknown sysproxy action","ok":false})"},
      {"{\"cmd\":\"sysproxy\",\"action\":\"Clear\"}", R"({"error":"unknown sysproxy action","ok":false})"},
      {"{\"cmd\":\"sysproxy\",\"action\":\"SET\",\"port\":8080}", R"({"error":"unknown sysproxy action","ok":false})"},
      {"{\"cmd\":\"sysproxy\",\"action\":1}", R"({"error":"unknown sysproxy action","ok":false})"},
  };
  for (const auto& [request, want] : cases) {
    EXPECT_EQ(ask(request), want) << "request: " << request;
  }
  // None of these requests reach networksetup or the core, not even a start whose config the
  // policy refuses.
  EXPECT_TRUE(net.tool.invocations().empty());
  EXPECT_TRUE(core.started.empty());
}

TEST_F(dispatchFixture, PortRange) {
  // Only JSON integers from 1025 to 65535 pass; decimals and exponent forms like "8080.0" and
  // "8e3" fail even when whole, as do quoted numbers and overflowing digits.
  const std::pair<std::string, bool> cases[] = {
      {"1025", true},   {"65535", true},  {"8080", true},       {"1024", false},
      {"65536", false}, {"0", false},     {"-1", false},        {"8080.5", false},
      {"8080.0", false}, {"8e3", false},  {"\"8080\"", false},  {"null", false},
      {"true", false},  {"[8080]", false}, {"99999999999999999999", false}, {"-0", false},
  };
  for (const auto& [port, accepted] : cases) {
    // Records are cleared for each case, so the emptiness check below concerns that case alone.
    net.tool.clearRecords();
    const std::string got = ask(R"({"cmd":"sysproxy","action":"set","port":)" + port + "}");
    if (accepted) {
      EXPECT_EQ(got, R"({"ok":true})") << port;
      // An accepted port reaches the tool unchanged, in exactly one -setwebproxy call for the
      // Wi-Fi service.
      const testing::toolArgs takeover{"-setwebproxy", "Wi-Fi", std::string(takeoverHost), port};
      EXPECT_EQ(net.tool.count([&](const testing::toolArgs& a) { return a == takeover; }), 1u) << port;
    } else {
      EXPECT_EQ(got, R"({"error":"bad port","ok":false})") << port;
      EXPECT_TRUE(net.tool.invocations().empty()) << port;
    }
  }
  EXPECT_EQ(ask(R"({"cmd":"sysproxy","action":"set"})"), R"({"error":"bad port","ok":false})");
}

TEST_F(dispatchFixture, SysproxyPassesErrorsOnUnchanged) {
  EXPECT_EQ(ask(R"({"cmd":"sysproxy","action":"set","port":2000})"), R"({"ok":true})");
  EXPECT_EQ(ask(R"({"cmd":"sysproxy","action":"clear"})"), R"({"ok":true})");
  EXPECT_EQ(ask(R"({"cmd":"sysproxy","action":"set","port":2000})"), R"({"ok":true})");
  EXPECT_EQ(ask(R"({"cmd":"sysproxy","action":"repair"})"), R"({"ok":true})");
  // After set, clear, set and repair, the fake's first service has its web proxy disabled.
  EXPECT_FALSE(net.tool.services().front().web.enabled) << "clear and repair both put the proxy back";

  // From here each of these three networksetup flags fails with the given text.
  net.tool.failWhen([](const testing::toolArgs& args) -> std::optional<std::string> {
    if (args[0] == "-setwebproxy") return "boom";
    if (args[0] == "-setwebproxystate") return "boom";
    if (args[0] == "-setsecurewebproxystate") return "<bang>";
    return std::nullopt;
  });
  // Only the -setwebproxy failure is reported for set, each failure shown as "networksetup <flag>:
  // <text>".
  EXPECT_EQ(ask(R"({"cmd":"sysproxy","action":"set","port":2000})"),
            R"({"error":"networksetup -setwebproxy: boom","ok":false})");
  EXPECT_EQ(ask(R"({"cmd":"sysproxy","action":"repair","port":"x"})"),
            R"({"error":"networksetup -setwebproxystate: boom\nnetworksetup -setsecurewebproxystate: \u003cbang\u003e","ok":false})");
}

TEST_F(dispatchFixture, StartHandsTheRewrittenConfigToTheCore) {
  EXPECT_EQ(ask(R"({"cmd":"start","config":{"log":{"access":"/x","loglevel":"info"},"remarks":1.50}})"),
            R"({"ok":true})");
  ASSERT_EQ(core.started.size(), 1u);
  // The log section loses its access path, and the number 1.50 keeps its exact text instead of
  // becoming 1.5.
  EXPECT_EQ(core.started[0], R"({"log":{"loglevel":"info"},"remarks":1.50})");

  core.failWith = "core exited with code 23\nline";
  core.log = "12:00:00 a\n12:00:01 <b> & c";
  EXPECT_EQ(ask(R"({"cmd":"start","config":{}})"),
            R"({"error":"core exited with code 23\nline","log":"12:00:00 a\n12:00:01 \u003cb\u003e \u0026 c","ok":false})");
}

TEST_F(dispatchFixture, RunningAndLogComeFromTheCore) {
  core.isRunning = true;
  core.log = std::string("a\nb\x01\xff") + "\xe2\x80\xa8";
  EXPECT_EQ(ask(R"({"cmd":"hello"})"), R"({"ok":true,"running":true,"version":"2.0.4"})");
  EXPECT_EQ(ask(R"({"cmd":"status"})"), R"({"ok":true,"running":true})");
  EXPECT_EQ(ask(R"({"cmd":"log"})"), R"({"log":"a\nb\u0001\ufffd\u2028","ok":true})");
  EXPECT_EQ(ask(R"({"cmd":"stop"})"), R"({"ok":true})");
  EXPECT_EQ(core.stops, 1);
}

// carryOut takes a callback asked whether the log may be carried; here it always refuses.
TEST_F(dispatchFixture, OnlyRepliesWithTheLogAskForLeaveToCarryIt) {
  core.log = "the log";
  core.failWith = "core exited with code 23";
  struct row {
    const char* request;
    bool asks;
    const char* withoutLeave;
  };
  const row rows[] = {
      {R"({"cmd":"log"})", true, R"({"ok":true})"},
      {R"({"cmd":"start","config":{}})", true, R"({"error":"core exited with code 23","ok":false})"},
      {R"({"cmd":"hello"})", false, R"({"ok":true,"running":false,"version":"2.0.4"})"},
      {R"({"cmd":"status"})", false, R"({"ok":true,"running":false})"},
      {R"({"cmd":"stop"})", false, R"({"ok":true})"},
      {R"({"cmd":"start"})", false, R"({"error":"no config","ok":false})"},
  };
  for (const row& r : rows) {
    int asked = 0;
    auto request = svc.decodeRequest(r.request);
    ASSERT_TRUE(request.ok()) << r.request;
    const std::string got = encodeJson(svc.carryOut(*request, [&] {
      ++asked;
      return false;
    }));
    // Only log and a start that reaches the core ask, once each; the replies then omit the log.
    EXPECT_EQ(asked, r.asks ? 1 : 0) << r.request;
    EXPECT_EQ(got, r.withoutLeave) << r.request;
  }
}

TEST_F(dispatchFixture, RequestOverItsMemoryBudgetIsABadRequest) {
  // Valid JSON whose tree would take many times its bytes, on both sides of
  // largeRequestBytes; then the next request is answered as usual.
  for (const size_t size : {size_t{512} * 1024, largeRequestBytes * 3}) {
    // Each ",{}" adds three bytes and one empty object, so 512 KiB of text holds about 175,000
    // objects.
    std::string line = "{\"cmd\":\"hello\",\"x\":[{}";
    while (line.size() < size) line += ",{}";
    line += "]}\n";
    EXPECT_EQ(ask(line), R"({"error":"bad request","ok":false})") << size;
  }
  // A rejected oversized request leaves the service answering normally.
  EXPECT_EQ(ask(R"({"cmd":"status"})"), R"({"ok":true,"running":false})");
}

TEST(IntOf, Table) {
  // Only plain integers that fit int64 pass; 9223372036854775808 is INT64_MAX + 1, and "1.0" and
  // "1e3" fail though integral.
  const std::pair<std::string, std::optional<int64_t>> cases[] = {
      {"0", 0}, {"-1", -1}, {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt}, {"1.0", std::nullopt}, {"1e3", std::nullopt},
      {"\"5\"", std::nullopt}, {"true", std::nullopt}, {"null", std::nullopt}, {"{}", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    auto v = decodeJson(text);
    ASSERT_TRUE(v.ok()) << text;
    auto got = intOf(&v.value());
    ASSERT_EQ(got.ok(), want.has_value()) << text;
    if (want) {
      EXPECT_EQ(*got, *want) << text;
    }
  }
  // A null pointer, meaning an absent member, gives the same "not a number" error as a string.
  auto absent = intOf(nullptr);
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.err().message(), "not a number");
  auto str = decodeJson("\"8080\"");
  EXPECT_EQ(intOf(&str.value()).err().message(), "not a number");
}

}  // namespace
}  // namespace orvel
