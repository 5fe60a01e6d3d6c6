// The desktop user's system part on Linux: the platform layer asks its
// message-box agent for every box, and a box is answered through the layer.
#include "host/desktop_user_system.h"
#include "platform/desktop_agent.h"

namespace quayhost {
namespace {

void agent(const platform::MessageBoxRequest& request, void*) {
  PromptBox box;
  box.id = request.id;
  box.caption = request.caption ? request.caption : "";
  box.text = request.text ? request.text : "";
  box.type = request.type;
  promptOpened(box);
}

void gone(int id, void*) { promptGone(id); }

}  // namespace

namespace desktop {

bool startWatching() {
  platform::setMessageBoxAgent(agent, nullptr);
  platform::setMessageBoxGoneHandler(gone, nullptr);
  return true;
}

void stopWatching() {
  platform::setMessageBoxAgent(nullptr, nullptr);
  platform::setMessageBoxGoneHandler(nullptr, nullptr);
}

int newestOpenBox() { return platform::newestOpenMessageBox(); }

bool pressButton(int id, int result) {
  return platform::answerMessageBox(id, result);
}

}  // namespace desktop
}  // namespace quayhost
