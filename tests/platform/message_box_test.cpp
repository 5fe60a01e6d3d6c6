// MessageBoxA: the desktop-user agent and the nested modal loop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop_agent.h"
#include "platform/platform.h"
#include "posix_peer.h"
#include "test_loop.h"

namespace {

using testing_support::RecordingWindow;

// Holds the text and caption as strings of its own, so a test can still compare them after the box
// has closed.
struct SeenBox {
  int id;
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
};

// What the agent does with each box it is given.
class ScriptedAgent {
 public:
  // Registers the address of this object as the callback context, so the object has to stay where
  // it is while registered; hence the deleted copies. The destructor clears the agent, or a later
  // box would call into a dead object.
  ScriptedAgent() { platform::setMessageBoxAgent(&ScriptedAgent::show, this); }
  ~ScriptedAgent() { platform::setMessageBoxAgent(nullptr, nullptr); }
  ScriptedAgent(const ScriptedAgent&) = delete;
  ScriptedAgent& operator=(const ScriptedAgent&) = delete;

  std::vector<SeenBox> seen;
  // Runs inside MessageBoxA, after the request was added to seen. When empty, the box is only
  // recorded and stays open until something else ends it.
  std::function<void(const platform::MessageBoxRequest&)> onShow;

 private:
  // Static because the platform takes a plain function and a context pointer. The request is
  // recorded before onShow runs, so a handler that finds seen.size() == 1 knows it is looking at
  // the first box.
  static void show(const platform::MessageBoxRequest& request, void* context) {
    auto* self = static_cast<ScriptedAgent*>(context);
    self->seen.push_back({request.id, request.owner, request.text,
                          request.caption, request.type});
    if (self->onShow) self->onShow(request);
  }
};

// With nobody to answer, the call must return 0 instead of waiting in its loop. The agent is
// cleared first so the result does not depend on what ran before.
TEST(MessageBoxTest, WithoutAnAgentReturnsZeroAtOnce) {
  platform::setMessageBoxAgent(nullptr, nullptr);
  EXPECT_EQ(0, MessageBoxA(nullptr, "text", "caption", MB_OK));
  EXPECT_EQ(0, platform::newestOpenMessageBox());
}

TEST(MessageBoxTest, AgentAnsweringAtOnceGivesItsAnswer) {
  ScriptedAgent agent;
  // Each box overwrites this, so at the end it holds the id seen during the second call.
  int openInside = 0;
  agent.onShow = [&](const platform::MessageBoxRequest& request) {
    openInside = platform::newestOpenMessageBox();
    // The second answer differs from the first on purpose: the IDYES expected from MessageBoxA
    // shows that the refused IDNO changed nothing.
    EXPECT_TRUE(platform::answerMessageBox(request.id, IDYES));
    EXPECT_FALSE(platform::answerMessageBox(request.id, IDNO))
        << "a box is answered once";
  };
  // No window is created in this test; the value only has to reach the agent unchanged.
  HWND owner = reinterpret_cast<HWND>(0x10010);
  EXPECT_EQ(IDYES, MessageBoxA(owner, "May Bob talk?", "Quayport",
                               MB_YESNO | MB_ICONQUESTION));
  // A null text must arrive as an empty string and a null caption as "Error", the title Windows
  // uses by default.
  EXPECT_EQ(IDYES, MessageBoxA(nullptr, nullptr, nullptr, MB_OK));
  ASSERT_EQ(2u, agent.seen.size());
  EXPECT_EQ(owner, agent.seen[0].owner);
  EXPECT_EQ("May Bob talk?", agent.seen[0].text);
  EXPECT_EQ("Quayport", agent.seen[0].caption);
  EXPECT_EQ(MB_YESNO | MB_ICONQUESTION, agent.seen[0].type);
  EXPECT_EQ("", agent.seen[1].text);
  EXPECT_EQ("Error", agent.seen[1].caption);
  EXPECT_LT(agent.seen[0].id, agent.seen[1].id) << "ids increase";
  EXPECT_EQ(agent.seen[1].id, openInside);
  EXPECT_EQ(0, platform::newestOpenMessageBox());
  EXPECT_FALSE(platform::answerMessageBox(agent.seen[1].id, IDOK))
      << "closed boxes cannot be answered";
}

// A box is shown to the agent, and its answer arrives, behind what was posted
// before each: the loop runs even for an agent that answers at once, as a
// person sees a box and clicks it only after the messages already waiting.
TEST(MessageBoxTest, TheAgentAndItsAnswerComeBehindWhatWasPosted) {
  ScriptedAgent agent;
  RecordingWindow window;
  constexpr UINT kBeforeBox = WM_APP + 1;
  constexpr UINT kBeforeAnswer = WM_APP + 2;
  std::vector<std::string> order;
  window.onMessage = [&](const testing_support::Received& message) {
    if (message.message == kBeforeBox) order.push_back("posted before box");
    if (message.message == kBeforeAnswer) {
      order.push_back("posted before answer");
    }
  };
  agent.onShow = [&](const platform::MessageBoxRequest& request) {
    order.push_back("agent told");
    PostMessageA(window.handle(), kBeforeAnswer, 0, 0);
    EXPECT_TRUE(platform::answerMessageBox(request.id, IDYES));
    EXPECT_EQ(0, platform::newestOpenMessageBox()) << "pressed already";
  };
  PostMessageA(window.handle(), kBeforeBox, 0, 0);
  int result = MessageBoxA(window.handle(), "May Bob talk?", "c", MB_YESNO);
  order.push_back("returned " + std::to_string(result));
  EXPECT_EQ((std::vector<std::string>{"posted before box", "agent told",
                                      "posted before answer", "returned 6"}),
            order);
}

// A box ended before the agent was told is never shown to it, and a press
// that arrives after EndDialog changes nothing.
TEST(MessageBoxTest, ABoxEndedFirstIsNotShownAndKeepsItsResult) {
  ScriptedAgent agent;
  RecordingWindow window;
  window.onMessage = [&](const testing_support::Received& message) {
    if (message.message != WM_APP) return;
    int id = platform::newestOpenMessageBox();
    HWND box = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND found, LPARAM context) {
          *reinterpret_cast<HWND*>(context) = found;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&box));
    EXPECT_TRUE(platform::answerMessageBox(id, IDYES));
    EXPECT_TRUE(EndDialog(box, 32000)) << "the press is still on its way";
  };
  PostMessageA(window.handle(), WM_APP, 0, 0);
  EXPECT_EQ(32000, MessageBoxA(window.handle(), "q", "c", MB_YESNO));
  EXPECT_TRUE(agent.seen.empty()) << "ended before it was shown";
}

// The box stays open while socket notifications are dispatched; one of them
// answers it.
TEST(MessageBoxTest, LoopDispatchesSocketNotificationsUntilOneAnswers) {
  ScriptedAgent agent;
  RecordingWindow window;
  u_short port;
  SOCKET listener = testing_support::listenOnLoopback(window.handle(), &port);
  int peerFd = -1;
  // The connection is made only once the box is showing. Nothing else in this test takes messages,
  // so FD_ACCEPT can be delivered only by the box's own loop.
  agent.onShow = [&](const platform::MessageBoxRequest&) {
    peerFd = peer::connectTo(port);
  };
  window.onMessage = [&](const testing_support::Received& message) {
    // A socket notification carries the socket in wParam and the event in the low word of lParam.
    if (message.wParam == listener &&
        WSAGETSELECTEVENT(message.lParam) == FD_ACCEPT) {
      closesocket(accept(listener, nullptr, nullptr));
      // One box is open, so the newest is the one to answer; this ends the loop that is
      // dispatching this very message.
      platform::answerMessageBox(platform::newestOpenMessageBox(), IDNO);
    }
  };
  EXPECT_EQ(IDNO, MessageBoxA(window.handle(), "q", "c", MB_YESNO));
  EXPECT_EQ(1, window.countNotifications(listener, FD_ACCEPT));
  peer::closeOrderly(peerFd);
  closesocket(listener);
}

// Which box gets its answer first; the expected order of return is the same for both values.
enum class FirstAnswered { kInner, kOuter };

class NestedBoxTest : public ::testing::TestWithParam<FirstAnswered> {};

// A box opened by a handler that runs inside another box's loop returns
// first, whichever box was answered first.
TEST_P(NestedBoxTest, InnerBoxReturnsBeforeOuter) {
  ScriptedAgent agent;
  RecordingWindow window;
  constexpr UINT kOpenInner = WM_APP + 1;
  constexpr UINT kAnswerFirst = WM_APP + 2;
  constexpr UINT kAnswerSecond = WM_APP + 3;
  std::vector<std::string> returns;
  // The current box is already in seen, so a size of 1 means the outer one. The outer box posts
  // kOpenInner, which its loop dispatches to open the inner box; the inner box then posts
  // kAnswerFirst, which the inner loop dispatches.
  agent.onShow = [&](const platform::MessageBoxRequest&) {
    bool outer = agent.seen.size() == 1;
    PostMessageA(window.handle(), outer ? kOpenInner : kAnswerFirst, 0, 0);
  };
  // Each answer comes from a message of its own, so that a loop that ended
  // on another box's answer would show.
  auto answer = [&](bool outer) {
    // seen[0] is the outer box and seen[1] the inner. They get different answers, so a result
    // delivered to the wrong box would show in the returned strings.
    int id = agent.seen[outer ? 0 : 1].id;
    EXPECT_TRUE(platform::answerMessageBox(id, outer ? IDYES : IDNO));
  };
  bool outerFirst = GetParam() == FirstAnswered::kOuter;
  window.onMessage = [&](const testing_support::Received& message) {
    if (message.message == kOpenInner) {
      // This handler stays on the stack until the inner box closes. With the outer answered first,
      // both answers are handled inside this call; with the inner first, the call returns after
      // kAnswerFirst and the outer loop handles kAnswerSecond.
      int inner = MessageBoxA(window.handle(), "inner", "c", MB_YESNO);
      returns.push_back("inner " + std::to_string(inner));
    } else if (message.message == kAnswerFirst) {
      EXPECT_EQ(agent.seen[1].id, platform::newestOpenMessageBox());
      answer(outerFirst);
      // The answered box no longer counts as open although its MessageBoxA may still be on the
      // stack: after answering the outer the newest is the inner, and the other way round.
      EXPECT_EQ(agent.seen[outerFirst ? 1 : 0].id,
                platform::newestOpenMessageBox());
      PostMessageA(window.handle(), kAnswerSecond, 0, 0);
    } else if (message.message == kAnswerSecond) {
      answer(!outerFirst);
    }
  };
  int outer = MessageBoxA(window.handle(), "outer", "c", MB_YESNO);
  returns.push_back("outer " + std::to_string(outer));
  // IDNO is 7 and IDYES is 6, so the inner box must return its 7 before the outer returns its 6,
  // in both orders.
  EXPECT_EQ((std::vector<std::string>{"inner 7", "outer 6"}), returns);
  EXPECT_EQ(0, platform::newestOpenMessageBox());
}

INSTANTIATE_TEST_SUITE_P(
    Orders, NestedBoxTest,
    ::testing::Values(FirstAnswered::kInner, FirstAnswered::kOuter),
    [](const ::testing::TestParamInfo<FirstAnswered>& info) {
      return info.param == FirstAnswered::kInner ? "InnerAnsweredFirst"
                                                 : "OuterAnsweredFirst";
    });

TEST(MessageBoxTest, QuitDuringTheBoxReturnsZeroAndReachesTheOuterLoop) {
  ScriptedAgent agent;
  // No answer is given, so the quit is the only thing that can end the box.
  agent.onShow = [](const platform::MessageBoxRequest&) { PostQuitMessage(5); };
  EXPECT_EQ(0, MessageBoxA(nullptr, "text", "caption", MB_OK));
  EXPECT_EQ(0, platform::newestOpenMessageBox());
  MSG message;
  // GetMessageA returns FALSE for WM_QUIT and leaves the exit code in wParam. Getting 5 here shows
  // that the box's loop did not swallow the quit.
  EXPECT_FALSE(GetMessageA(&message, nullptr, 0, 0));
  EXPECT_EQ(5u, message.wParam);
}

TEST(MessageBoxTest, AnsweringAnUnknownBoxFails) {
  // 0 is also what newestOpenMessageBox gives when nothing is open, so it must not name a box.
  EXPECT_FALSE(platform::answerMessageBox(0, IDOK));
  EXPECT_FALSE(platform::answerMessageBox(123456, IDOK));
}

// What EnumThreadWindows lists, newest first.
std::vector<HWND> threadWindows() {
  std::vector<HWND> windows;
  // The callback captures nothing and so converts to a plain function; the vector travels through
  // the LPARAM. Returning TRUE keeps the enumeration going.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM context) {
        reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::string windowText(HWND window) {
  // The initial "x" catches a call that reports length 0 without writing a terminator: strlen
  // would then give 1.
  char text[64] = "x";
  int length = GetWindowTextA(window, text, sizeof text);
  EXPECT_EQ(static_cast<size_t>(length), std::strlen(text));
  return text;
}

std::string className(HWND window) {
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

// The boxes that were told gone, by id.
void recordGone(int id, void* context) {
  static_cast<std::vector<int>*>(context)->push_back(id);
}

// An open box is a dialog window titled with its caption and owned by its
// owner; EndDialog ends it with a result of the caller's and tells the
// agent it is gone.
TEST(MessageBoxTest, EndDialogEndsAnOpenBoxWithItsResult) {
  ScriptedAgent agent;
  std::vector<int> gone;
  // The vector is the handler's context and lives on this stack, so the handler is taken away
  // again before the test ends.
  platform::setMessageBoxGoneHandler(recordGone, &gone);
  RecordingWindow owner;
  std::vector<HWND> listed;
  agent.onShow = [&](const platform::MessageBoxRequest&) {
    PostMessageA(owner.handle(), WM_APP, 0, 0);
  };
  owner.onMessage = [&](const testing_support::Received& message) {
    if (message.message != WM_APP) return;
    listed = threadWindows();
    ASSERT_EQ(1u, listed.size());
    EXPECT_TRUE(IsWindow(listed[0]));
    EXPECT_EQ(owner.handle(), GetWindow(listed[0], GW_OWNER));
    EXPECT_EQ("Quayport Plugin Authorization", windowText(listed[0]));
    // "#32770" is the class name Windows gives to dialog windows.
    EXPECT_EQ("#32770", className(listed[0]));
    // 32000 is not one of the button ids, which shows that the result is passed through as it is.
    EXPECT_TRUE(EndDialog(listed[0], 32000));
    EXPECT_FALSE(EndDialog(listed[0], IDYES)) << "ended once";
    EXPECT_FALSE(platform::answerMessageBox(agent.seen[0].id, IDYES))
        << "an ended box cannot be answered";
  };
  EXPECT_EQ(32000, MessageBoxA(owner.handle(), "May Bob talk?",
                               "Quayport Plugin Authorization", MB_YESNO));
  // Exactly one entry: the refused second EndDialog and the refused answer must not tell the agent
  // again.
  EXPECT_EQ((std::vector<int>{agent.seen.at(0).id}), gone);
  ASSERT_EQ(1u, listed.size());
  EXPECT_FALSE(IsWindow(listed[0])) << "the box's window is destroyed";
  EXPECT_TRUE(threadWindows().empty());
  EXPECT_FALSE(EndDialog(listed[0], 1));
  platform::setMessageBoxGoneHandler(nullptr, nullptr);
}

// Windows that are no open box: no owner, no title; other threads list none.
TEST(MessageBoxTest, OtherWindowsHaveNoOwnerOrTitle) {
  RecordingWindow window;
  EXPECT_EQ(nullptr, GetWindow(window.handle(), GW_OWNER));
  EXPECT_EQ("", windowText(window.handle()));
  EXPECT_NE("", className(window.handle())) << "a class of its own";
  // A null window must give 0 without touching the null buffer.
  EXPECT_EQ(0, GetClassNameA(nullptr, nullptr, 0));
  EXPECT_FALSE(EndDialog(window.handle(), 1));
  EXPECT_FALSE(EndDialog(nullptr, 1));
  // Filled beforehand so that a terminator written despite the size of 0 would replace the 'a'.
  char text[4] = "abc";
  EXPECT_EQ(0, GetWindowTextA(window.handle(), text, 0)) << "no room";
  EXPECT_EQ('a', text[0]);
  EXPECT_FALSE(EnumThreadWindows(
      GetCurrentThreadId() + 1, [](HWND, LPARAM) { return TRUE; }, 0));
}

// Ending the outer of two nested boxes leaves the inner open and answerable;
// the outer returns its result once the inner has returned.
TEST(MessageBoxTest, EndingTheOuterBoxLeavesTheInnerOpen) {
  ScriptedAgent agent;
  std::vector<int> gone;
  platform::setMessageBoxGoneHandler(recordGone, &gone);
  RecordingWindow window;
  constexpr UINT kOpenInner = WM_APP + 1;
  constexpr UINT kEndOuter = WM_APP + 2;
  std::vector<std::string> returns;
  // Same chain as in the nested test above: the outer box causes the inner to open, and the inner
  // causes kEndOuter, which therefore runs in the inner loop with both boxes open.
  agent.onShow = [&](const platform::MessageBoxRequest&) {
    bool outer = agent.seen.size() == 1;
    PostMessageA(window.handle(), outer ? kOpenInner : kEndOuter, 0, 0);
  };
  window.onMessage = [&](const testing_support::Received& message) {
    if (message.message == kOpenInner) {
      int inner = MessageBoxA(window.handle(), "inner", "inner box", MB_YESNO);
      returns.push_back("inner " + std::to_string(inner));
    } else if (message.message == kEndOuter) {
      std::vector<HWND> listed = threadWindows();
      ASSERT_EQ(2u, listed.size());
      EXPECT_EQ("inner box", windowText(listed[0])) << "newest first";
      EXPECT_EQ("outer box", windowText(listed[1]));
      // The outer MessageBoxA cannot return yet, since the handler that called the inner one is
      // still on the stack above it. Its 32000 has to be kept until the inner box has returned
      // IDYES, which is 6.
      EXPECT_TRUE(EndDialog(listed[1], 32000));
      EXPECT_EQ(agent.seen[1].id, platform::newestOpenMessageBox());
      EXPECT_TRUE(platform::answerMessageBox(agent.seen[1].id, IDYES));
    }
  };
  int outer = MessageBoxA(window.handle(), "outer", "outer box", MB_YESNO);
  returns.push_back("outer " + std::to_string(outer));
  EXPECT_EQ((std::vector<std::string>{"inner 6", "outer 32000"}), returns);
  EXPECT_EQ((std::vector<int>{agent.seen[0].id}), gone)
      << "an answered box is not told gone";
  platform::setMessageBoxGoneHandler(nullptr, nullptr);
}

}  // namespace
