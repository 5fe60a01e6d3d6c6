// The desktop user's system part on Windows: the plugin's message boxes are
// real user32 boxes, watched on the GUI thread and answered by pressing their
// buttons. A person at the desktop may press a button as well.
#include "host/desktop_user_system.h"
#include "host/windows/message_boxes.h"

namespace quayhost {
namespace {

win::BoxWatch boxWatch;

PromptBox promptBox(const win::ShownBox& box) {
  PromptBox prompt;
  prompt.id = box.id;
  prompt.caption = box.caption;
  prompt.text = box.text;
  prompt.type = box.type;
  return prompt;
}

}  // namespace

namespace desktop {

bool startWatching() {
  boxWatch.onOpened = [](const win::ShownBox& box) {
    promptOpened(promptBox(box));
  };
  boxWatch.onPressed = [](const win::ShownBox& box, int result) {
    promptPressed(promptBox(box), result);
  };
  boxWatch.onGone = promptGone;
  return win::startWatching(&boxWatch);
}

void stopWatching() { win::stopWatching(); }

int newestOpenBox() { return win::newestOpenBox(); }

bool pressButton(int id, int result) { return win::pressButton(id, result); }

}  // namespace desktop
}  // namespace quayhost
