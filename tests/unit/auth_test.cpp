#include "commands/auth.h"

#include <string>

#include "gtest/gtest.h"

namespace quayport {
namespace {

TEST(AuthKeyTest, PlainNamesKeepThePlainKey) {
  EXPECT_EQ(authKey("Alice"), "Quayport.auth.Alice:");
  EXPECT_EQ(authKey(""), "Quayport.auth.:");
  EXPECT_EQ(authKey("with blank"), "Quayport.auth.with blank:");
  EXPECT_EQ(authKey("caf\xc3\xa9"), "Quayport.auth.caf\xc3\xa9:");
}

TEST(AuthKeyTest, EncodesWhatCannotStandInAKey) {
  EXPECT_EQ(authKey("a:b"), "Quayport.auth.a%3Ab:");
  EXPECT_EQ(authKey("100%"), "Quayport.auth.100%25:");
  EXPECT_EQ(authKey("*"), "Quayport.auth.%2A:");
  EXPECT_EQ(authKey("tab\there"), "Quayport.auth.tab%09here:");
  EXPECT_EQ(authKey("\x7f"), "Quayport.auth.%7F:");
}

TEST(AuthKeyTest, NoNameCanForgeTheEntryOfAnother) {
  // Written as a settings line, this key must not read back as the key of
  // the name "x" with a value of 1.
  std::string key = authKey("x: 1 more");
  EXPECT_EQ(key.find(':'), key.size() - 1);
  EXPECT_NE(key, authKey("x"));
  // The escape character itself is escaped, so encodings never collide.
  EXPECT_NE(authKey("a%3Ab"), authKey("a:b"));
}

TEST(AuthKeyTest, OnlyTheFirst1008CharactersCount) {
  std::string shared(1008, 'n');
  EXPECT_EQ(authKey((shared + "one").c_str()),
            authKey((shared + "two").c_str()));
  EXPECT_EQ(authKey(shared.c_str()).size(), 1023u);
  std::string almost(1007, 'n');
  EXPECT_NE(authKey((almost + "1").c_str()), authKey((almost + "2").c_str()));
}

}  // namespace
}  // namespace quayport
