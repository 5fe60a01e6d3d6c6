#include "host/console_output.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>

namespace quayhost {
namespace {

using std::chrono::milliseconds;
constexpr milliseconds kPatience{10000};

// A sink that keeps what it is given and, while closed, makes the writer
// wait as a pipe that nobody reads does.
class GatedSink {
 public:
  ConsoleOutput::Sink sink() {
    return [this](std::string_view text) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++calls_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
      written_.append(text);
      return working_;
    };
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void breakDown() {
    std::lock_guard<std::mutex> lock(mutex_);
    working_ = false;
  }
  // Waits until the writer has called the sink at least `calls` times.
  bool awaitCalls(int calls) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience,
                             [this, calls] { return calls_ >= calls; });
  }
  std::string written() {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  bool working_ = true;
  int calls_ = 0;
  std::string written_;
};

TEST(ConsoleOutputTest, TextsArriveWholeAndInOrder) {
  GatedSink gate;
  gate.open();
  ConsoleOutput output(gate.sink(), 1024);
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    std::string text = "- line " + std::to_string(i) + "\nok\n";
    output.print(text);
    expected += text;
    ASSERT_TRUE(output.drain(kPatience));
  }
  output.print("");
  EXPECT_EQ(gate.written(), expected);
}

TEST(ConsoleOutputTest, AStalledSinkCostsDroppedTextsCountedOnceItFlows) {
  GatedSink gate;
  ConsoleOutput output(gate.sink(), 16);
  output.print("aaaa\n");
  ASSERT_TRUE(gate.awaitCalls(1));  // the writer now waits in the sink
  output.print("bbbb\n");
  output.print("cccc\n");        // 15 bytes queued or in flight
  output.print("dd\n");          // 18: dropped, 1 line
  output.print("ee\nee\nee\n");  // dropped, 3 lines
  output.print("f\n");           // 17: dropped, 1 line
  output.print("g");             // 16 with the bound: kept
  EXPECT_FALSE(output.drain(milliseconds(50)));
  gate.open();
  ASSERT_TRUE(output.drain(kPatience));
  output.print("h\n");
  ASSERT_TRUE(output.drain(kPatience));
  // The report stands where the lines were lost.
  EXPECT_EQ(gate.written(),
            "aaaa\nbbbb\ncccc\n" + ConsoleOutput::droppedReport(5) + "gh\n");
  EXPECT_EQ(ConsoleOutput::droppedReport(5),
            "* dropped 5 lines of output (standard output was not read)\n");
}

TEST(ConsoleOutputTest, DroppedLinesAreReportedWhenTheQueueEmpties) {
  GatedSink gate;
  ConsoleOutput output(gate.sink(), 8);
  output.print("1234567\n");
  ASSERT_TRUE(gate.awaitCalls(1));
  output.print("x\ny\n");
  gate.open();
  ASSERT_TRUE(output.drain(kPatience));
  EXPECT_EQ(gate.written(), "1234567\n" + ConsoleOutput::droppedReport(2));
}

TEST(ConsoleOutputTest, OutputThatIsGoneDropsEverythingWithoutWaiting) {
  GatedSink gate;
  gate.breakDown();
  gate.open();
  ConsoleOutput output(gate.sink(), 1024);
  output.print("first\n");
  ASSERT_TRUE(output.drain(kPatience));
  output.print("second\n");
  EXPECT_TRUE(output.drain(kPatience));
  EXPECT_EQ(gate.written(), "first\n");
}

}  // namespace
}  // namespace quayhost
