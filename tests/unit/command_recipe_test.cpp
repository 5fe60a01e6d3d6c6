// CONTRIBUTING.md's recipe for a command handler, compiled from the file
// itself (tests/unit/CMakeLists.txt cuts it out) and run over the fake host,
// so that the recipe a contributor copies builds and does what it says.
#include <memory>
#include <string>
#include <vector>

#include "api/host_api.h"
#include "commands/dispatch.h"
#include "commands/outcome.h"
#include "gtest/gtest.h"
#include "net/client.h"
#include "net/runtime.h"
#include "protocol/args.h"
#include "protocol/reply.h"
#include "tests/unit/fake_host.h"
#include "tests/unit/fresh_runtime.h"

namespace quayport {
namespace {

#include "contributing_recipe.inc"

std::string withNul(const char* text) { return std::string(text) + '\0'; }

// What a handler sends, caught in its held output queue: the record is in
// no list and its socket is no one's.
std::string sentBy(Outcome (*handler)(const char*, bbClient&), const char* text,
                   Outcome* outcome) {
  // Two references, as in dispatch: the list's and the dispatching frame's.
  const std::vector<ClientRef> references(
      2, netRuntime().makeClient(INVALID_SOCKET));
  bbClient& client = *references.front();
  std::string sent;
  {
    HeldOutput held(client);
    *outcome = handler(text, client);
    sent = client.outputQueue;
  }
  dropClient(client);
  return sent;
}

TEST(CommandRecipeTest, IsAHandlerThatRepliesOrRefusesItsArguments) {
  FreshRuntime runtime;
  CommandHandler handler = &readDefaultCommand;
  fakehost::reset();
  fakehost::state().settings["Recipe.greeting:"] = "hello";
  Outcome outcome = Outcome::kUnknown;
  EXPECT_EQ(
      sentBy(handler, "ReadDefault(\"f\", \"recipe.greeting:\")", &outcome),
      withNul("\"hello\""));
  EXPECT_EQ(outcome, Outcome::kReplied);
  EXPECT_EQ(sentBy(handler, "ReadDefault(\"f\", \"other:\")", &outcome),
            withNul("\"\""));
  EXPECT_EQ(sentBy(handler, "ReadDefault(\"f\"", &outcome), "");
  EXPECT_EQ(outcome, Outcome::kBadArguments);
}

}  // namespace
}  // namespace quayport
