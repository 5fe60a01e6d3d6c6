// A client's name: "Unidentified" until set, then the text given, cut to
// the 1023 characters that the field has always held.
#include <string>

#include "gtest/gtest.h"
#include "net/client.h"
#include "tests/unit/fresh_runtime.h"

namespace quayport {
namespace {

TEST(ClientNameTest, UnnamedUntilSetThenCutToTheLimit) {
  FreshRuntime runtime;
  constexpr SOCKET kUnusedSocket = 12345;  // the client stays listed
  bbClient client(kUnusedSocket);
  EXPECT_STREQ(client.name(), "Unidentified");

  const std::string longest(1023, 'n');  // the NUL makes 1024
  const std::string tooLong = longest + "tail";
  struct Case {
    std::string text;
    std::string stored;
  } cases[] = {
      {"Bob", "Bob"},     {"", ""},           {std::string("a\0b", 3), "a"},
      {longest, longest}, {tooLong, longest},
  };
  for (const Case& c : cases) {
    client.setName(c.text.data(), c.text.size());
    EXPECT_EQ(std::string(client.name()), c.stored) << c.text.size();
  }
}

}  // namespace
}  // namespace quayport
