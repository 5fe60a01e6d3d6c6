// MessageBoxA through the desktop-user agent, with a nested message loop;
// each open box is a window that EnumThreadWindows lists and EndDialog ends.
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

struct OpenBox {
  int id;
  std::string text;
  std::string caption;
  HWND owner;
  HWND window;
  bool answered;
  int result;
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

LRESULT CALLBACK dialogProcedure(HWND window, UINT message, WPARAM wParam,
                                 LPARAM lParam) {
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
              nullptr,
              false,
              0};
  box.window = createBoxWindow(box);
  state.open.push_back(&box);
  platform::MessageBoxRequest request{box.id, owner, box.text.c_str(),
                                      box.caption.c_str(), type};
  state.agent(request, state.context);
  int result = runModalLoop(box);
  state.open.erase(std::find(state.open.begin(), state.open.end(), &box));
  if (box.window) DestroyWindow(box.window);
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
    if (box->id == id && !box->answered) {
      box->answered = true;
      box->result = result;
      return true;
    }
  }
  return false;
}

int newestOpenMessageBox() {
  const std::vector<OpenBox*>& open = boxes().open;
  for (auto box = open.rbegin(); box != open.rend(); ++box) {
    if (!(*box)->answered) return (*box)->id;
  }
  return 0;
}

}  // namespace platform
