#include "host/windows/message_boxes.h"

#include <algorithm>
#include <vector>

namespace quayhost::win {
namespace {

// The class user32 gives every dialog, message boxes included.
constexpr char kDialogClass[] = "#32770";
// The static control that holds a message box's text (there from the
// dialog's creation on).
constexpr int kTextControlId = 0xffff;
// Posted to the watch window once a box has opened: wParam its id.
constexpr UINT kBoxShownMessage = WM_APP + 1;
constexpr char kWatchClass[] = "quayhost.messageboxes";

struct Box {
  ShownBox shown;
  HWND dialog = nullptr;
  bool described = false;  // shown holds caption, text and type
  bool pressed = false;
  bool announced = false;  // onOpened was called
};

// Owns the hook and the watch window while watching.
struct Watcher {
  Watcher() = default;
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  const BoxWatch* watch = nullptr;
  HHOOK hook = nullptr;
  HWND window = nullptr;
  int lastId = 0;
  std::vector<Box> open;  // in opening order
};

Watcher& watcher() {
  static Watcher instance;
  return instance;
}

Box* findBox(int id) {
  for (Box& box : watcher().open) {
    if (box.shown.id == id) return &box;
  }
  return nullptr;
}

Box* findBox(HWND dialog) {
  for (Box& box : watcher().open) {
    if (box.dialog == dialog) return &box;
  }
  return nullptr;
}

bool isDialog(HWND window) {
  char name[sizeof kDialogClass + 1] = "";
  return GetClassNameA(window, name, sizeof name) > 0 &&
         std::string(name) == kDialogClass;
}

std::string narrowed(const wchar_t* text) {
  if (!text) return std::string();
  int size =
      WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, result.data(), size, nullptr,
                      nullptr);
  result.resize(static_cast<size_t>(size - 1));
  return result;
}

// user32 creates a message box as a dialog whose creation data begins with
// the MSGBOXPARAMSW of the call (MessageBoxA's texts widened): the exact
// texts and type, before the dialog has laid them out.
bool describeFromCall(LPARAM creationData, ShownBox* shown) {
  auto* call = reinterpret_cast<const MSGBOXPARAMSW*>(creationData);
  if (!call || call->cbSize != sizeof(MSGBOXPARAMSW) ||
      IS_INTRESOURCE(call->lpszText) || IS_INTRESOURCE(call->lpszCaption)) {
    return false;
  }
  shown->text = narrowed(call->lpszText);
  // A box without a caption is titled "Error".
  shown->caption = call->lpszCaption ? narrowed(call->lpszCaption) : "Error";
  shown->type = call->dwStyle;
  return true;
}

std::string windowText(HWND window) {
  int length = window ? GetWindowTextLengthA(window) : 0;
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  text.resize(
      static_cast<size_t>(GetWindowTextA(window, text.data(), length + 1)));
  return text;
}

// The buttons tell the MB_ type; icon and other flags are not read back.
UINT typeFromButtons(HWND dialog) {
  struct ButtonSet {
    UINT type;
    int buttons[3];
  };
  static const ButtonSet kSets[] = {
      {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}},
      {MB_YESNO, {IDYES, IDNO, 0}},
      {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL, 0}},
      {MB_OKCANCEL, {IDOK, IDCANCEL, 0}},
  };
  for (const ButtonSet& set : kSets) {
    bool all = true;
    for (int button : set.buttons) {
      if (button != 0 && !GetDlgItem(dialog, button)) all = false;
    }
    if (all) return set.type;
  }
  return MB_OK;
}

// For a dialog whose creation data was not a message box's: what it shows.
void describeFromDialog(Box* box) {
  box->shown.caption = windowText(box->dialog);
  box->shown.text = windowText(GetDlgItem(box->dialog, kTextControlId));
  box->shown.type = typeFromButtons(box->dialog);
  box->described = true;
}

void boxOpening(HWND dialog, LPARAM creationData) {
  Watcher& state = watcher();
  Box box;
  box.shown.id = ++state.lastId;
  box.dialog = dialog;
  // Only a dialog with a message box's text control has a message box's
  // creation data.
  box.described = GetDlgItem(dialog, kTextControlId) &&
                  describeFromCall(creationData, &box.shown);
  state.open.push_back(std::move(box));
  // Announced from the box's own modal loop, once the dialog is complete.
  PostMessageA(state.window, kBoxShownMessage,
               static_cast<WPARAM>(state.open.back().shown.id), 0);
}

void boxShown(int id) {
  Box* box = findBox(id);
  if (!box || box->pressed) return;
  if (!box->described) describeFromDialog(box);
  box->announced = true;
  ShownBox shown = box->shown;  // the callback may close the box
  if (watcher().watch->onOpened) watcher().watch->onOpened(shown);
}

// A button sends its dialog WM_COMMAND when a person presses it (the
// buttons that pressButton presses are posted, and never reach this).
void buttonCommand(HWND dialog, WPARAM wParam) {
  Box* box = findBox(dialog);
  int button = LOWORD(wParam);
  if (!box || box->pressed || HIWORD(wParam) != BN_CLICKED ||
      !GetDlgItem(dialog, button)) {
    return;
  }
  box->pressed = true;
  if (!box->described) describeFromDialog(box);
  ShownBox shown = box->shown;
  if (watcher().watch->onPressed) watcher().watch->onPressed(shown, button);
}

void boxClosing(HWND dialog) {
  std::vector<Box>& open = watcher().open;
  auto box = std::find_if(open.begin(), open.end(), [dialog](const Box& b) {
    return b.dialog == dialog;
  });
  if (box == open.end()) return;
  int id = box->shown.id;
  open.erase(box);
  if (watcher().watch->onGone) watcher().watch->onGone(id);
}

// EndDialog hides a box at once; it is destroyed only when its modal loop
// ends, after the loops of the boxes opened inside it. Hidden, it can no
// longer be answered: it is gone for the desktop user.
void boxHidden(HWND dialog, LPARAM lParam) {
  const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
  Box* box = findBox(dialog);
  if (position && (position->flags & SWP_HIDEWINDOW) && box && box->announced) {
    boxClosing(dialog);
  }
}

LRESULT CALLBACK sentMessageHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && sent) {
    switch (sent->message) {
      case WM_INITDIALOG:
        if (isDialog(sent->hwnd)) boxOpening(sent->hwnd, sent->lParam);
        break;
      case WM_COMMAND:
        buttonCommand(sent->hwnd, sent->wParam);
        break;
      case WM_WINDOWPOSCHANGED:
        boxHidden(sent->hwnd, sent->lParam);
        break;
      case WM_DESTROY:
        boxClosing(sent->hwnd);
        break;
      default:
        break;
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK watchWindowProc(HWND window, UINT message, WPARAM wParam,
                                 LPARAM lParam) {
  if (message == kBoxShownMessage) {
    boxShown(static_cast<int>(wParam));
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

bool startWatching(const BoxWatch* watch) {
  Watcher& state = watcher();
  if (state.hook) return false;
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = watchWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kWatchClass;
  RegisterClassA(&windowClass);
  state.window =
      CreateWindowExA(0, kWatchClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                      nullptr, windowClass.hInstance, nullptr);
  state.watch = watch;
  state.hook = state.window ? SetWindowsHookExA(WH_CALLWNDPROC, sentMessageHook,
                                                nullptr, GetCurrentThreadId())
                            : nullptr;
  if (!state.hook) {
    stopWatching();
    return false;
  }
  return true;
}

void stopWatching() {
  Watcher& state = watcher();
  if (state.hook) UnhookWindowsHookEx(state.hook);
  if (state.window) DestroyWindow(state.window);
  UnregisterClassA(kWatchClass, GetModuleHandleA(nullptr));
  state.hook = nullptr;
  state.window = nullptr;
  state.watch = nullptr;
  state.open.clear();
}

bool pressButton(int id, int result) {
  Box* box = findBox(id);
  if (!box || box->pressed) return false;
  box->pressed = true;
  // As a button does: the dialog ends with the command's id as its result.
  return PostMessageA(box->dialog, WM_COMMAND, MAKEWPARAM(result, BN_CLICKED),
                      0) != 0;
}

int newestOpenBox() {
  const std::vector<Box>& open = watcher().open;
  for (auto box = open.rbegin(); box != open.rend(); ++box) {
    if (!box->pressed) return box->shown.id;
  }
  return 0;
}

}  // namespace quayhost::win
