// TextStream: a byte stream cut into NUL-ended texts, whatever the reads.
#include "protocol/text_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quayport {
namespace {

// Marks a refused text in the expected lists; no stream below contains it.
constexpr char kTooLong[] = "<too long>";

// Feeds `stream` in pieces of the given sizes (the last repeated) and lists
// what comes out: each text, or kTooLong.
std::vector<std::string> pieces(TextStream& input, const std::string& stream,
                                size_t size) {
  std::vector<std::string> out;
  // A size of 0 would never end this loop; substr shortens the last read.
  for (size_t at = 0; at < stream.size(); at += size) {
    // This copy dies with its turn of the loop, so the stream itself must keep an unfinished text,
    // and a returned one is copied into the list at once.
    std::string read = stream.substr(at, size);
    const char* cursor = read.data();
    const char* end = cursor + read.size();
    // The count ends a run that never reaches kNone, so that it fails a comparison and does not
    // hang.
    for (int guard = 0; guard < 10000; ++guard) {
      const char* text = nullptr;
      TextStream::Piece piece = input.next(&cursor, end, &text);
      if (piece == TextStream::Piece::kNone) break;
      out.push_back(piece == TextStream::Piece::kText ? std::string(text)
                                                      : kTooLong);
    }
    EXPECT_LE(input.held(), 1023u);  // one text, at most
  }
  return out;
}

struct StreamCase {
  const char* name;
  std::string stream;
  std::vector<std::string> texts;
  // The bytes of an unfinished text, 2 for "cd"; 0 after 1500 bytes without a NUL, as a text past
  // the limit is reported and dropped before its end arrives.
  size_t heldAtEnd;
};

TEST(TextStream, SameTextsForEverySplit) {
  std::string limit(1023, 'a');
  const std::vector<StreamCase> cases = {
      {"one text", std::string("abc\0", 4), {"abc"}, 0},
      {"empty texts", std::string("\0\0", 2), {"", ""}, 0},
      {"unfinished tail", std::string("ab\0cd", 5), {"ab"}, 2},
      {"text at the limit", limit + '\0', {limit}, 0},
      {"one past the limit",
       limit + "b" + '\0' + "ok" + '\0',
       {kTooLong, "ok"},
       0},
      {"far past the limit",
       std::string(5000, 'c') + '\0' + "ok" + '\0',
       {kTooLong, "ok"},
       0},
      {"too long, no NUL yet", std::string(1500, 'd'), {kTooLong}, 0},
      {"held up to the limit", limit, {}, 1023},
  };
  for (const StreamCase& c : cases) {
    // Reads of 1024 end the case one past the limit just before its NUL: the next read starts with
    // that NUL, which must close the refused text and not give an empty one.
    for (size_t size : {size_t{1}, size_t{2}, size_t{7}, size_t{1023},
                        size_t{1024}, c.stream.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(size));
      TextStream input;
      EXPECT_EQ(pieces(input, c.stream, size), c.texts);
      EXPECT_EQ(input.held(), c.heldAtEnd);
    }
  }
}

// A text in one read points into that read; one that spans reads is held
// and handed out whole.
TEST(TextStream, TextsPointIntoTheReadUnlessHeld) {
  TextStream input;
  std::string first("ab\0cd", 5);
  const char* cursor = first.data();
  const char* text = nullptr;
  ASSERT_EQ(input.next(&cursor, first.data() + 5, &text),
            TextStream::Piece::kText);
  // Compares addresses, not characters: the text was not copied.
  EXPECT_EQ(text, first.data());
  EXPECT_EQ(input.next(&cursor, first.data() + 5, &text),
            TextStream::Piece::kNone);
  EXPECT_EQ(input.held(), 2u);
  std::string second("e\0", 2);
  cursor = second.data();
  ASSERT_EQ(input.next(&cursor, second.data() + 2, &text),
            TextStream::Piece::kText);
  // The held "cd" and the new "e" are joined, though the first read's cursor is gone.
  EXPECT_STREQ(text, "cde");
  EXPECT_EQ(cursor, second.data() + 2);
  EXPECT_EQ(input.next(&cursor, second.data() + 2, &text),
            TextStream::Piece::kNone);
  EXPECT_EQ(input.held(), 0u);
}

}  // namespace
}  // namespace quayport
