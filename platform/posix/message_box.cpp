// MessageBoxA through the desktop-user agent, with a nested message loop.
//
// GUI thread only: boxes are opened, answered and closed there.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "platform/desktop_agent.h"
#include "platform/platform.h"

namespace {

struct OpenBox {
  int id;
  std::string text;
  std::string caption;
  bool answered;
  int result;
};

struct MessageBoxes {
  platform::MessageBoxAgent agent = nullptr;
  void* context = nullptr;
  int lastId = 0;
  std::vector<OpenBox*> open;  // in opening order; the boxes live on the
                               // stacks of their MessageBoxA calls
};

MessageBoxes& boxes() {
  static MessageBoxes* const instance = new MessageBoxes;
  return *instance;
}

// Dispatches messages until the box is answered. A WM_QUIT met here belongs
// to the outer loop: it is posted again and the box gives 0.
int runModalLoop(const OpenBox& box) {
  MSG message;
  while (!box.answered) {
    BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == FALSE) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return 0;
    }
    if (got < 0) return 0;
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
  OpenBox box{++state.lastId, text ? text : "", caption ? caption : "Error",
              false, 0};
  state.open.push_back(&box);
  platform::MessageBoxRequest request{box.id, owner, box.text.c_str(),
                                      box.caption.c_str(), type};
  state.agent(request, state.context);
  int result = runModalLoop(box);
  state.open.erase(std::find(state.open.begin(), state.open.end(), &box));
  return result;
}

namespace platform {

void setMessageBoxAgent(MessageBoxAgent agent, void* context) {
  boxes().agent = agent;
  boxes().context = context;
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
