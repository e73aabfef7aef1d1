// The core's output log: entry form, the cap, tail, and how the output
// stream is split into entries.
#include <thread>

#include <gtest/gtest.h>

#include "core_fixture.h"
#include "platform/io.h"
#include "platform/wall_clock.h"

namespace orvel::coretest {
namespace {

class outputLogTest : public ::testing::Test {
 protected:
  // Feeds `bytes` through a pipe to read(), the way the reader task gets the
  // core's output, from a writer thread so that large inputs cannot block.
  void readThroughPipe(const std::string& bytes) {
    auto ends = makePipe();
    ASSERT_TRUE(ends.ok());
    std::thread writer([&bytes, w = std::move(ends->writeEnd)] { (void)writeAll(w.get(), bytes); });
    c.read(ends->readEnd.get());
    writer.join();  // returns only if the reader kept draining to the end
  }

  fakeNet net;
  core c{"/nonexistent", net, testConfinement(), quickTimings()};
};

TEST_F(outputLogTest, EmptyLogJoinsToNothing) {
  EXPECT_EQ(c.logText(), "");
  EXPECT_EQ(c.tail(8), "");
  EXPECT_EQ(c.tail(0), "");
}

TEST_F(outputLogTest, EntryIsLocalTimePrefixThenTextAsGiven) {
  const std::string before = clockPrefix();
  c.addLine("");
  c.addLine("caf\xc3\xa9 \xff raw bytes");
  const std::string after = clockPrefix();
  const std::string text = c.logText();
  const std::string first = text.substr(0, text.find('\n'));
  ASSERT_EQ(first.size(), 9u) << "an empty line is the prefix alone";
  EXPECT_TRUE(first == before || first == after) << first << " not within [" << before << ", " << after << "]";
  EXPECT_EQ(text.substr(10 + 9), "caf\xc3\xa9 \xff raw bytes");
}

TEST_F(outputLogTest, CapKeepsTheNewest2000) {
  for (int i = 0; i < 2001; ++i) c.addLine("line " + std::to_string(i));
  const auto texts = entryTexts(c.logText());
  ASSERT_EQ(texts.size(), 2000u);
  EXPECT_EQ(texts.front(), "line 1");
  EXPECT_EQ(texts.back(), "line 2000");
  // Keep going well past one wrap of the ring: order and count still hold.
  for (int i = 2001; i < 5500; ++i) c.addLine("line " + std::to_string(i));
  const auto later = entryTexts(c.logText());
  ASSERT_EQ(later.size(), 2000u);
  EXPECT_EQ(later.front(), "line 3500");
  EXPECT_EQ(later.back(), "line 5499");
  EXPECT_EQ(entryTexts(c.tail(2)), (std::vector<std::string>{"line 5498", "line 5499"}));
}

TEST_F(outputLogTest, ByteCapDropsTheOldestAndKeepsTheNewestWhole) {
  // A flood of the longest lines: only as many as fit in maxLogBytes stay.
  std::string flood;
  for (char tag = 'a'; tag < 'k'; ++tag) flood += std::string(maxOutputLineBytes - 1, tag) + "\n";
  readThroughPipe(flood);
  const size_t fit = maxLogBytes / (9 + maxOutputLineBytes - 1);
  auto texts = entryTexts(c.logText());
  ASSERT_EQ(texts.size(), fit);
  for (size_t i = 0; i < fit; ++i) {
    EXPECT_EQ(texts[i], std::string(maxOutputLineBytes - 1, static_cast<char>('k' - fit + i))) << i;
  }
  EXPECT_LE(c.logText().size(), maxLogBytes);

  // Short lines join them; the line cap then pushes the long ones out too.
  c.addLine("short");
  EXPECT_EQ(entryTexts(c.logText()).size(), fit + 1);
  for (size_t i = 0; i < maxLogLines; ++i) c.addLine("n" + std::to_string(i));
  texts = entryTexts(c.logText());
  ASSERT_EQ(texts.size(), maxLogLines);
  EXPECT_EQ(texts.front(), "n0");
  EXPECT_EQ(entryTexts(c.tail(1)), std::vector<std::string>{"n1999"});
}

TEST_F(outputLogTest, TailTakesTheNewestEntries) {
  c.addLine("one");
  c.addLine("two");
  c.addLine("three");
  EXPECT_EQ(c.tail(8), c.logText());
  EXPECT_EQ(entryTexts(c.tail(3)), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(entryTexts(c.tail(2)), (std::vector<std::string>{"two", "three"}));
  EXPECT_EQ(c.tail(0), "");
}

TEST_F(outputLogTest, EmbeddedNewlineStaysOneEntry) {
  c.addLine("before");
  c.addLine("dns: first\nsecond");
  const std::string last = c.tail(1);
  ASSERT_TRUE(wellFormedPrefix(last));
  EXPECT_EQ(last.substr(9), "dns: first\nsecond");
  EXPECT_EQ(c.logText(), c.tail(2));
  EXPECT_EQ(c.logText().substr(c.logText().find('\n') + 1), last);
}

struct splitCase {
  const char* name;
  std::string stream;
  std::vector<std::string> entries;
};

void PrintTo(const splitCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.stream.substr(0, 40)); }

class outputSplitTest : public outputLogTest, public ::testing::WithParamInterface<splitCase> {};

TEST_P(outputSplitTest, StreamBecomesEntries) {
  readThroughPipe(GetParam().stream);
  EXPECT_EQ(entryTexts(c.logText()), GetParam().entries);
}

const std::string longLine(200000, 'L');  // longer than the first buffer

INSTANTIATE_TEST_SUITE_P(
    CoreOutput, outputSplitTest,
    ::testing::Values(splitCase{"crlf", "abc\r\n", {"abc"}},
                      splitCase{"final_fragment", "a\nb", {"a", "b"}},
                      splitCase{"final_fragment_cr", "a\nb\r", {"a", "b"}},
                      splitCase{"empty_lines", "\n\r\n\n", {"", "", ""}},
                      splitCase{"nothing", "", {}},
                      splitCase{"only_one_cr_dropped", "a\r\r\n", {"a\r"}},
                      splitCase{"inner_cr_kept", "x\ry\n", {"x\ry"}},
                      splitCase{"long_line_grows_buffer", "s\n" + longLine + "\r\nt\n", {"s", longLine, "t"}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(outputLogTest, LineOfTheLargestSizeIsKeptWhole) {
  const std::string biggest(maxOutputLineBytes - 1, 'm');  // with its newline: exactly the limit
  readThroughPipe("a\n" + biggest + "\nb\n");
  const std::string text = c.logText();
  EXPECT_EQ(entryTexts(text), (std::vector<std::string>{"a", biggest, "b"}));
}

TEST_F(outputLogTest, OverlongLineIsCutAndTheStreamStillDrained) {
  const std::string huge(3 * maxOutputLineBytes + 123, 'x');
  // Lines after the long one, and a huge final fragment, still arrive; the
  // writer's join in readThroughPipe shows the pipe was emptied to the end.
  readThroughPipe("a\n" + huge + "\nb\n" + huge + "\nc");
  const auto texts = entryTexts(c.logText());
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], "a");
  EXPECT_EQ(texts[1], std::string(maxOutputLineBytes, 'x'));
  EXPECT_EQ(texts[2], "b");
  EXPECT_EQ(texts[3], std::string(maxOutputLineBytes, 'x'));
  EXPECT_EQ(texts[4], "c");
}

}  // namespace
}  // namespace orvel::coretest
