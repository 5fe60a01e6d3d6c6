// A busy machine for the whole suite: with QUAY_BUSY_SOCKETS=N in the
// environment, a helper process (busy_sockets.py beside this file) holds N
// loopback sockets open from before the first test to after the last, so
// that the tests whose cost could grow with the sockets on the machine
// (prompts, their shares, floods, descriptor limits) run as they would on a
// loaded desktop. ctest runs those tests so as e2e_busy_machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

class BusyMachine : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* count = std::getenv("QUAY_BUSY_SOCKETS");
    if (count == nullptr || *count == 0) return;
    holder_ = std::make_unique<ChildProcess>();
    std::string error;
    ASSERT_TRUE(holder_->start({"python3", QUAY_E2E_BUSY_SOCKETS, count}, "",
                               &error, /*withInput=*/true))
        << error;
    ASSERT_TRUE(holder_->waitForOutput("holding", 60000)) << holder_->errors();
    std::cout << "[e2e] busy machine: " << holder_->output();
  }
  void TearDown() override {
    if (!holder_) return;
    holder_->closeInput();
    holder_->wait(10000);
    holder_.reset();
  }

 private:
  std::unique_ptr<ChildProcess> holder_;
};

const ::testing::Environment* const kBusyMachine =
    ::testing::AddGlobalTestEnvironment(new BusyMachine);

}  // namespace
}  // namespace e2e
