// The prompt clock ends the box of the prompt whose time ran out, and no
// other: not a younger prompt nested inside it, not a box of another caption.
#include "commands/prompt_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/state.h"
#include "platform/desktop_agent.h"
#include "tests/platform/test_loop.h"
#include "tests/unit/fresh_runtime.h"

namespace quayport {
namespace {

constexpr char kCaption[] = "Quayport Plugin Authorization";
constexpr UINT kOpenInner = WM_APP + 1;
constexpr UINT kExpire = WM_APP + 2;
// How much older the outer prompt is made than the inner one.
constexpr DWORD kAgeGapMillis = 40;

// Boxes shown and boxes told gone, by id; each box shown posts the next step
// to the window.
struct Desk {
  std::vector<int> shown;
  std::vector<int> gone;
  std::vector<UINT> steps;  // posted on each box shown, in turn
  HWND window = nullptr;
};

void show(const platform::MessageBoxRequest& request, void* context) {
  auto* desk = static_cast<Desk*>(context);
  desk->shown.push_back(request.id);
  size_t step = desk->shown.size() - 1;
  if (step < desk->steps.size()) {
    PostMessageA(desk->window, desk->steps[step], 0, 0);
  }
}

void gone(int id, void* context) {
  static_cast<Desk*>(context)->gone.push_back(id);
}

// A prompt as authorize opens it.
int ask(const char* caption) {
  PromptBox box;
  boxOpening(box);
  int answer = MessageBoxA(eventWindow(), "text", caption, MB_YESNO);
  boxClosed(box);
  return answer;
}

// Moves the clock on until it is `millis` past `since`.
void ageTo(DWORD since, DWORD millis) {
  DWORD age = GetTickCount() - since;
  if (age < millis) platform::moveClockOn(uint64_t{millis - age} * 1000u);
  ASSERT_GE(GetTickCount() - since, millis);
}

class PromptClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desk.window = window.handle();
    runtime().setEventWindow(window.handle());
    platform::setMessageBoxAgent(show, &desk);
    platform::setMessageBoxGoneHandler(gone, &desk);
  }
  void TearDown() override {
    platform::setMessageBoxAgent(nullptr, nullptr);
    platform::setMessageBoxGoneHandler(nullptr, nullptr);
  }

  FreshRuntime runtime_;
  testing_support::RecordingWindow window;
  Desk desk;
};

// The outer prompt's time runs out while a younger one is open inside it:
// only the outer box ends; the inner is still answered, and returns first.
TEST_F(PromptClockTest, EndsTheOverduePromptNotTheYoungerInner) {
  std::vector<std::string> returns;
  DWORD outerOpened = GetTickCount();
  desk.steps = {kOpenInner, kExpire};
  window.onMessage = [&](const testing_support::Received& message) {
    if (message.message == kOpenInner) {
      ageTo(outerOpened, kAgeGapMillis);
      returns.push_back("inner " + std::to_string(ask(kCaption)));
    } else if (message.message == kExpire) {
      // Over for the outer prompt, not for the inner one.
      runtime_.limits().promptMillis =
          GetTickCount() - outerOpened - kAgeGapMillis / 2;
      expirePrompts();
      EXPECT_EQ((std::vector<int>{desk.shown.at(0)}), desk.gone);
      EXPECT_EQ(desk.shown.at(1), platform::newestOpenMessageBox());
      EXPECT_TRUE(platform::answerMessageBox(desk.shown.at(1), IDYES));
      // Never left waiting, whatever failed above.
      platform::answerMessageBox(desk.shown.at(0), IDNO);
    }
  };
  returns.push_back("outer " + std::to_string(ask(kCaption)));
  EXPECT_EQ((std::vector<std::string>{"inner 6", "outer 32000"}), returns);
}

// With 0 nothing expires; a box of another caption inside a prompt is never
// ended, while the prompt around it is.
TEST_F(PromptClockTest, LeavesOtherBoxesAndNeverExpiresAtZero) {
  std::vector<std::string> returns;
  DWORD opened = GetTickCount();
  desk.steps = {kOpenInner, kExpire};
  window.onMessage = [&](const testing_support::Received& message) {
    if (message.message == kOpenInner) {
      int other = MessageBoxA(eventWindow(), "bind failed", "Quayport", MB_OK);
      returns.push_back("other " + std::to_string(other));
    } else if (message.message == kExpire) {
      ageTo(opened, 2);
      runtime_.limits().promptMillis = 0;
      expirePrompts();
      EXPECT_TRUE(desk.gone.empty()) << "0: never";
      runtime_.limits().promptMillis = 1;
      expirePrompts();
      EXPECT_EQ((std::vector<int>{desk.shown.at(0)}), desk.gone);
      EXPECT_TRUE(platform::answerMessageBox(desk.shown.at(1), IDOK));
      platform::answerMessageBox(desk.shown.at(0), IDNO);
    }
  };
  returns.push_back("prompt " + std::to_string(ask(kCaption)));
  EXPECT_EQ((std::vector<std::string>{"other 1", "prompt 32000"}), returns);
}

}  // namespace
}  // namespace quayport
