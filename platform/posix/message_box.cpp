// MessageBoxA through the desktop-user agent, with a nested message loop;
// each open box is a window that EnumThreadWindows lists and EndDialog ends.
//
// Both steps of a box reach it as messages posted to its window, as on
// Windows: the agent is told from a message posted when the box opens, and
// an answer is a press posted to the box (as a person's click or a pressed
// button's WM_COMMAND is), so what was posted before either comes first.
// Answered inside MessageBoxA instead, a box would return before its loop
// had dispatched anything, and a client's text queued before the box would
// be handled after the answer on Linux and before it on Windows.
//
// GUI thread only: boxes are opened, answered and closed there.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "platform/desktop_agent.h"
#include "platform/platform.h"
#include "platform/posix/window_text.h"

namespace {

constexpr char kDialogClass[] = "#32770";
// Posted to a box's window: the box is shown (the agent is told), and a
// button was pressed (the box ends with OpenBox::pressed's result).
constexpr UINT kBoxShownMessage = WM_USER + 1;
constexpr UINT kBoxPressedMessage = WM_USER + 2;

struct OpenBox {
  int id;
  std::string text;
  std::string caption;
  HWND owner;
  UINT type;
  HWND window;
  bool answered;  // the loop ends: pressed and delivered, or EndDialog
  int result;
  bool pressed;  // a press is posted; it ends the box unless EndDialog did
  int pressedResult;
};

struct MessageBoxes {
  platform::MessageBoxAgent agent = nullptr;
  void* context = nullptr;
  platform::MessageBoxGone gone = nullptr;
  void* goneContext = nullptr;
  int lastId = 0;
  bool classRegistered = false;
  std::vector<OpenBox*> open;  // in opening order; the boxes live on the
                               // stacks of their MessageBoxA calls
};

MessageBoxes& boxes() {
  static MessageBoxes* const instance = new MessageBoxes;
  return *instance;
}

OpenBox* findBox(HWND window) {
  if (window == nullptr) return nullptr;
  for (OpenBox* box : boxes().open) {
    if (box->window == window) return box;
  }
  return nullptr;
}

void tellGone(int id) {
  if (boxes().gone) boxes().gone(id, boxes().goneContext);
}

void tellAgent(const OpenBox& box) {
  MessageBoxes& state = boxes();
  if (state.agent == nullptr) return;
  platform::MessageBoxRequest request{box.id, box.owner, box.text.c_str(),
                                      box.caption.c_str(), box.type};
  state.agent(request, state.context);
}

LRESULT CALLBACK dialogProcedure(HWND window, UINT message, WPARAM wParam,
                                 LPARAM lParam) {
  OpenBox* box = findBox(window);
  if (box != nullptr && message == kBoxShownMessage) {
    if (!box->answered) tellAgent(*box);
    return 0;
  }
  if (box != nullptr && message == kBoxPressedMessage) {
    if (!box->answered) {
      box->answered = true;
      box->result = box->pressedResult;
    }
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The box's window, of the dialog class (registered once, for no module).
HWND createBoxWindow(const OpenBox& box) {
  MessageBoxes& state = boxes();
  if (!state.classRegistered) {
    WNDCLASSA dialogClass = {};
    dialogClass.lpfnWndProc = dialogProcedure;
    dialogClass.lpszClassName = kDialogClass;
    state.classRegistered = RegisterClassA(&dialogClass) != 0;
  }
  return CreateWindowExA(0, kDialogClass, box.caption.c_str(), WS_POPUP, 0, 0,
                         0, 0, box.owner, nullptr, nullptr, nullptr);
}

// Dispatches messages until the box is answered. A WM_QUIT met here belongs
// to the outer loop: it is posted again and the box gives 0.
int runModalLoop(OpenBox& box) {
  MSG message;
  while (!box.answered) {
    BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == FALSE || got < 0) {
      if (got == FALSE) PostQuitMessage(static_cast<int>(message.wParam));
      box.answered = true;
      tellGone(box.id);
      return 0;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return box.result;
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  MessageBoxes& state = boxes();
  if (state.agent == nullptr || state.lastId == INT_MAX) return 0;
  // Windows shows a missing caption as "Error".
  OpenBox box{++state.lastId,
              text ? text : "",
              caption ? caption : "Error",
              owner,
              type,
              nullptr,
              false,
              0,
              false,
              0};
  box.window = createBoxWindow(box);
  // A box that cannot be made returns 0, as Windows' does.
  if (box.window == nullptr) return 0;
  state.open.push_back(&box);
  // Told at once only when the queue takes no more: the answer is posted
  // either way.
  if (!PostMessageA(box.window, kBoxShownMessage, 0, 0)) tellAgent(box);
  int result = runModalLoop(box);
  state.open.erase(std::find(state.open.begin(), state.open.end(), &box));
  DestroyWindow(box.window);
  return result;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC procedure, LPARAM context) {
  if (procedure == nullptr || threadId != GetCurrentThreadId()) return FALSE;
  // Copied: the procedure may end boxes.
  std::vector<HWND> windows;
  const std::vector<OpenBox*>& open = boxes().open;
  for (auto box = open.rbegin(); box != open.rend(); ++box) {
    if ((*box)->window) windows.push_back((*box)->window);
  }
  for (HWND window : windows) {
    if (IsWindow(window) && !procedure(window, context)) break;
  }
  return windows.empty() ? FALSE : TRUE;
}

HWND GetWindow(HWND window, UINT command) {
  OpenBox* box = findBox(window);
  return (box && command == GW_OWNER) ? box->owner : nullptr;
}

int GetWindowTextA(HWND window, LPSTR text, int size) {
  OpenBox* box = findBox(window);
  return platform::posix::copyWindowText(box ? box->caption : std::string(),
                                         text, size);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  OpenBox* box = findBox(dialog);
  if (box == nullptr || box->answered) return FALSE;
  box->answered = true;
  box->result = static_cast<int>(result);
  tellGone(box->id);
  return TRUE;
}

namespace platform {

void setMessageBoxAgent(MessageBoxAgent agent, void* context) {
  boxes().agent = agent;
  boxes().context = context;
}

void setMessageBoxGoneHandler(MessageBoxGone gone, void* context) {
  boxes().gone = gone;
  boxes().goneContext = context;
}

bool answerMessageBox(int id, int result) {
  for (OpenBox* box : boxes().open) {
    if (box->id == id && !box->answered && !box->pressed) {
      if (!PostMessageA(box->window, kBoxPressedMessage, 0, 0)) return false;
      box->pressed = true;
      box->pressedResult = result;
      return true;
    }
  }
  return false;
}

int newestOpenMessageBox() {
  const std::vector<OpenBox*>& open = boxes().open;
  for (auto box = open.rbegin(); box != open.rend(); ++box) {
    if (!(*box)->answered && !(*box)->pressed) return (*box)->id;
  }
  return 0;
}

}  // namespace platform
