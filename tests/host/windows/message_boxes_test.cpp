// The desktop user's view of real message boxes: each box is seen once, with
// the caller's exact texts and type, and a pressed button is what its
// MessageBoxA returns, for boxes nested in another's modal loop too.
#include "host/windows/message_boxes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quayhost::win {
namespace {

// An in-memory dialog template: a title, the text in control 0xffff (where
// message boxes keep theirs), and Yes and No buttons.
void pushDword(std::vector<WORD>* words, DWORD value) {
  words->push_back(LOWORD(value));
  words->push_back(HIWORD(value));
}

void pushText(std::vector<WORD>* words, const wchar_t* text) {
  while (*text) words->push_back(static_cast<WORD>(*text++));
  words->push_back(0);
}

void pushItem(std::vector<WORD>* words, DWORD style, WORD id, WORD classAtom,
              const wchar_t* title, short y) {
  if (words->size() % 2) words->push_back(0);  // items are DWORD-aligned
  pushDword(words, WS_CHILD | WS_VISIBLE | style);
  pushDword(words, 0);
  for (short value : {short{5}, y, short{100}, short{14}}) {
    words->push_back(static_cast<WORD>(value));
  }
  words->push_back(id);
  words->push_back(0xffff);
  words->push_back(classAtom);
  pushText(words, title);
  words->push_back(0);  // no creation data
}

std::vector<WORD> yesNoTemplate(const wchar_t* title, const wchar_t* text) {
  constexpr WORD kButton = 0x0080, kStatic = 0x0082;
  std::vector<WORD> words;
  pushDword(&words, WS_POPUP | WS_CAPTION | DS_MODALFRAME);
  pushDword(&words, 0);
  words.push_back(3);  // items
  for (WORD value : {10, 10, 120, 70}) words.push_back(value);
  words.push_back(0);  // no menu
  words.push_back(0);  // the dialog class
  pushText(&words, title);
  pushItem(&words, SS_LEFT, 0xffff, kStatic, text, 5);
  pushItem(&words, BS_PUSHBUTTON, IDYES, kButton, L"Yes", 25);
  pushItem(&words, BS_PUSHBUTTON, IDNO, kButton, L"No", 45);
  return words;
}

class MessageBoxWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    watch_.onOpened = [this](const ShownBox& box) {
      opened_.push_back(box);
      if (onOpened_) onOpened_(box);
    };
    watch_.onPressed = [this](const ShownBox& box, int result) {
      pressed_.push_back({box.id, result});
    };
    watch_.onGone = [this](int id) { gone_.push_back(id); };
    ASSERT_TRUE(startWatching(&watch_));
  }
  void TearDown() override { stopWatching(); }

  BoxWatch watch_;
  std::function<void(const ShownBox&)> onOpened_;
  std::vector<ShownBox> opened_;
  std::vector<std::pair<int, int>> pressed_;
  std::vector<int> gone_;
};

struct BoxCase {
  const char* name;
  const char* caption;  // may be null
  std::string text;
  UINT type;
  int answer;
  const char* shownCaption;
  friend void PrintTo(const BoxCase& c, std::ostream* out) { *out << c.name; }
};

class AnsweredBox : public MessageBoxWatch,
                    public ::testing::WithParamInterface<BoxCase> {};

TEST_P(AnsweredBox, IsSeenOnceAsCalledAndReturnsThePressedButton) {
  const BoxCase& c = GetParam();
  onOpened_ = [&](const ShownBox& box) {
    EXPECT_EQ(newestOpenBox(), box.id);
    EXPECT_TRUE(pressButton(box.id, c.answer));
    EXPECT_FALSE(pressButton(box.id, c.answer)) << "pressed twice";
    EXPECT_EQ(newestOpenBox(), 0);
  };
  EXPECT_EQ(MessageBoxA(nullptr, c.text.c_str(), c.caption, c.type), c.answer);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].caption, c.shownCaption);
  EXPECT_EQ(opened_[0].text, c.text);
  EXPECT_EQ(opened_[0].type, c.type);
  EXPECT_TRUE(pressed_.empty()) << "a press of the host counted as a person's";
  EXPECT_EQ(gone_, std::vector<int>{opened_[0].id});
  EXPECT_FALSE(pressButton(opened_[0].id, c.answer)) << "closed box pressed";
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, AnsweredBox,
    ::testing::Values(
        BoxCase{"Question", "Ask", "Allow?\r\nReally?",
                MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND | MB_TOPMOST,
                IDNO, "Ask"},
        BoxCase{"Message", "Failure", "Could not bind", MB_OK, IDOK, "Failure"},
        BoxCase{"NoCaptionIsError", nullptr, "text", MB_YESNO, IDYES, "Error"},
        BoxCase{"EmptyText", "Empty", "", MB_OKCANCEL, IDCANCEL, "Empty"},
        BoxCase{"HighBytes", "Bytes", "caf\xe9 \xa9 \xff", MB_YESNO, IDYES,
                "Bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// The second box opens inside the first's modal loop; answering the first
// ends it only after the second has returned, as nested loops do.
std::vector<int> returnedInOrder;

void CALLBACK openInnerBox(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  returnedInOrder.push_back(MessageBoxA(nullptr, "inner", "inner", MB_YESNO));
}

TEST_F(MessageBoxWatch, NestedBoxReturnsFirst) {
  std::vector<int>& order = returnedInOrder;
  order.clear();
  onOpened_ = [&](const ShownBox& box) {
    if (box.caption == "outer") {
      SetTimer(nullptr, 0, 0, openInnerBox);  // runs in the outer box's loop
      return;
    }
    int outer = opened_.front().id;
    EXPECT_EQ(newestOpenBox(), box.id);
    EXPECT_TRUE(pressButton(outer, IDYES));
    EXPECT_EQ(newestOpenBox(), box.id);
    EXPECT_TRUE(pressButton(box.id, IDNO));
  };
  order.push_back(MessageBoxA(nullptr, "outer", "outer", MB_YESNO));
  EXPECT_EQ(order, (std::vector<int>{IDNO, IDYES}));
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_LT(opened_[0].id, opened_[1].id);
}

// A box ended by its caller (EndDialog) while another is open inside it is
// gone at once: it cannot be pressed, the inner one is the newest, and it
// returns the caller's result after the inner has returned.
TEST_F(MessageBoxWatch, EndedOuterBoxIsGoneWhileTheInnerIsOpen) {
  std::vector<int>& order = returnedInOrder;
  order.clear();
  onOpened_ = [&](const ShownBox& box) {
    if (box.caption == "outer") {
      SetTimer(nullptr, 0, 0, openInnerBox);  // runs in the outer box's loop
      return;
    }
    int outer = opened_.front().id;
    HWND dialog = FindWindowA("#32770", "outer");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(EndDialog(dialog, 32000));
    EXPECT_EQ(gone_, std::vector<int>{outer});
    EXPECT_FALSE(pressButton(outer, IDYES)) << "an ended box is not pressed";
    EXPECT_EQ(newestOpenBox(), box.id);
    EXPECT_TRUE(pressButton(box.id, IDNO));
  };
  order.push_back(MessageBoxA(nullptr, "outer", "outer", MB_YESNO));
  EXPECT_EQ(order, (std::vector<int>{IDNO, 32000}));
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(gone_.size(), 2u);
}

// A person at the desktop presses a button: reported, and returned.
TEST_F(MessageBoxWatch, ButtonPressedByAPersonIsReported) {
  onOpened_ = [](const ShownBox& box) {
    HWND dialog = FindWindowA("#32770", box.caption.c_str());
    ASSERT_NE(dialog, nullptr);
    SendMessageA(GetDlgItem(dialog, IDYES), BM_CLICK, 0, 0);
  };
  EXPECT_EQ(MessageBoxA(nullptr, "Clicked?", "Person", MB_YESNO), IDYES);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(pressed_,
            (std::vector<std::pair<int, int>>{{opened_[0].id, IDYES}}));
  EXPECT_FALSE(pressButton(opened_[0].id, IDNO));
}

// WM_QUIT ends an open box unanswered and is left for the outer loop. (Such
// a box returns neither of its buttons: wine's user32 gives IDOK.)
TEST_F(MessageBoxWatch, QuitEndsAnOpenBoxUnanswered) {
  onOpened_ = [](const ShownBox&) { PostQuitMessage(3); };
  int result = MessageBoxA(nullptr, "Quit?", "Quit", MB_YESNO);
  EXPECT_NE(result, IDYES);
  EXPECT_NE(result, IDNO);
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.wParam, 3u);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_TRUE(pressed_.empty());
  EXPECT_EQ(gone_, std::vector<int>{opened_[0].id});
  EXPECT_EQ(newestOpenBox(), 0);
}

INT_PTR CALLBACK endOnCommand(HWND window, UINT message, WPARAM wParam,
                              LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND) EndDialog(window, LOWORD(wParam));
  return FALSE;
}

// A dialog that is not a message box is read from its window: its title,
// the text control, and the buttons it has.
TEST_F(MessageBoxWatch, OtherDialogIsReadFromItsWindow) {
  onOpened_ = [](const ShownBox& box) { pressButton(box.id, IDNO); };
  std::vector<WORD> dialog = yesNoTemplate(L"Custom", L"Go on?");
  INT_PTR result = DialogBoxIndirectParamA(
      GetModuleHandleA(nullptr),
      reinterpret_cast<const DLGTEMPLATE*>(dialog.data()), nullptr,
      endOnCommand, 0);
  EXPECT_EQ(result, IDNO);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].caption, "Custom");
  EXPECT_EQ(opened_[0].text, "Go on?");
  EXPECT_EQ(opened_[0].type, static_cast<UINT>(MB_YESNO));
}

}  // namespace
}  // namespace quayhost::win
