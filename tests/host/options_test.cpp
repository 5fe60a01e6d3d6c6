/*
 * Exercises the parsing of the host's command line into Options and the check of the address it
 * may be controlled on. parseOptions takes the arguments without the program name and returns
 * false with a message on a mistake. The value of --control is also tested on its own through
 * parseControlAddress.
 */
#include "host/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quayhost {
namespace {

// A value may stand after "=" or as the next argument, and the list mixes both forms.
TEST(OptionsTest, ParsesEveryFlagInBothForms) {
  Options options;
  std::string error;
  ASSERT_TRUE(parseOptions(
      {"--plugin", "x/Quayport.so", "--version-text=0.70", "--prompt", "yes",
       "--desktops=A,B", "--control", "localhost:0", "--no-console",
       "--tick-start", "4294967295"},
      &options, &error))
      << error;
  EXPECT_EQ(options.pluginPath, "x/Quayport.so");
  EXPECT_EQ(options.versionText, "0.70");
  EXPECT_EQ(options.prompt, PromptPolicy::kYes);
  EXPECT_EQ(options.desktops, (std::vector<std::string>{"A", "B"}));
  ASSERT_TRUE(options.control.has_value());
  EXPECT_EQ(options.control->host, "127.0.0.1");
  EXPECT_EQ(options.control->port, 0);
  EXPECT_TRUE(options.noConsole);
  // The largest 32-bit value is accepted; one more is refused below.
  EXPECT_EQ(options.tickStart, 4294967295u);

  Options defaults;
  ASSERT_TRUE(parseOptions({}, &defaults, &error));
  EXPECT_EQ(defaults.versionText, kDefaultVersionText);
  // Optional fields stay unset without their flag, so a flag left out can be told from a given
  // value such as 0.
  EXPECT_FALSE(defaults.prompt.has_value());
  EXPECT_FALSE(defaults.control.has_value());
  EXPECT_FALSE(defaults.tickStart.has_value());

  // Giving an empty value differs from leaving the flag out: the version text becomes empty and
  // does not fall back to its default.
  Options empty;
  ASSERT_TRUE(
      parseOptions({"--desktops", "", "--version-text="}, &empty, &error));
  EXPECT_EQ(empty.desktops, std::vector<std::string>{});
  EXPECT_EQ(empty.versionText, "");
}

TEST(OptionsTest, RejectsBadArguments) {
  // Both a missing value ("--plugin") and a value for a flag that takes none ("--no-console=1")
  // are mistakes.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--plugin"},
      {"--plugin="},
      {"--prompt", "maybe"},
      {"--control", "1.2.3.4:5"},
      {"--no-console=1"},
      {"--tick-start", "4294967296"},
      {"--tick-start", "-1"},
      {"--tick-start="},
      {"stray"},
  };
  for (const auto& arguments : cases) {
    Options options;
    std::string error;
    EXPECT_FALSE(parseOptions(arguments, &options, &error)) << arguments[0];
    EXPECT_FALSE(error.empty());
  }
}

TEST(OptionsTest, ControlAcceptsLoopbackOnly) {
  const struct {
    const char* text;
    bool ok;
    uint32_t address;
    uint16_t port;
  } cases[] = {
      {"127.0.0.1:0", true, 0x7f000001, 0},
      {"127.1.2.3:65535", true, 0x7f010203, 65535},
      {"localhost:8080", true, 0x7f000001, 8080},
      {"0.0.0.0:1", false, 0, 0},
      {"192.168.1.1:1", false, 0, 0},
      {"127.0.0.1:65536", false, 0, 0},
      {"127.0.0.1:-1", false, 0, 0},
      {"127.0.0.1:", false, 0, 0},
      {"127.0.0.1", false, 0, 0},
      {"127.0.0:1", false, 0, 0},
      {"127.0.0.256:1", false, 0, 0},
      {"::1:1", false, 0, 0},
      {"example.com:1", false, 0, 0},
  };
  for (const auto& c : cases) {
    ControlAddress address;
    std::string error;
    EXPECT_EQ(parseControlAddress(c.text, &address, &error), c.ok) << c.text;
    // The zeros in the refused rows are never compared.
    if (c.ok) {
      EXPECT_EQ(address.address, c.address) << c.text;
      EXPECT_EQ(address.port, c.port) << c.text;
    }
  }
}

}  // namespace
}  // namespace quayhost
