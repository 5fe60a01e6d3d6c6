#include "host/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quayhost {
namespace {

// Every event of `splitter` until no complete line remains; a too-long line
// shows as "<too long>".
std::vector<std::string> drain(LineSplitter* splitter) {
  std::vector<std::string> events;
  std::string line;
  for (;;) {
    auto next = splitter->next(&line);
    if (next == LineSplitter::Next::kNone) return events;
    events.push_back(next == LineSplitter::Next::kLine ? line : "<too long>");
  }
}

TEST(LineSplitterTest, CutsLinesAtLfAndDropsOneCr) {
  LineSplitter splitter;
  splitter.append("one\r\ntw");
  EXPECT_EQ(drain(&splitter), (std::vector<std::string>{"one"}));
  splitter.append("o\n\nthree\r\r\nrest\r");
  EXPECT_EQ(drain(&splitter), (std::vector<std::string>{"two", "", "three\r"}));
  EXPECT_EQ(splitter.takeRest(), "rest");
  EXPECT_EQ(splitter.takeRest(), "");
}

TEST(LineSplitterTest, ALineOverTheLimitIsReportedOnceAndDiscarded) {
  LineSplitter splitter(8);
  splitter.append("12345678\r\n");  // exactly the limit
  splitter.append("123456789\n");   // one over, LF in the same chunk
  EXPECT_EQ(drain(&splitter),
            (std::vector<std::string>{"12345678", "<too long>"}));

  splitter.append("123456789");  // one over, LF not yet here
  splitter.append("0abc");
  EXPECT_EQ(drain(&splitter), (std::vector<std::string>{"<too long>"}));
  splitter.append(std::string(1000, 'x'));  // still the same line
  EXPECT_EQ(drain(&splitter), (std::vector<std::string>{}));
  splitter.append("xx\nnext\n");
  EXPECT_EQ(drain(&splitter), (std::vector<std::string>{"next"}));
}

TEST(LineSplitterTest, ALimitLineWaitsForItsCrLf) {
  LineSplitter splitter(4);
  splitter.append("abcd\r");
  EXPECT_EQ(drain(&splitter), (std::vector<std::string>{}));
  splitter.append("\n");
  EXPECT_EQ(drain(&splitter), (std::vector<std::string>{"abcd"}));
}

}  // namespace
}  // namespace quayhost
