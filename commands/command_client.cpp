#include "commands/command_client.h"

namespace quayport {

CommandClient::CommandClient(SOCKET clientSocket) : bbClient(clientSocket) {
  subscriptions.add(kBBBroadcast);
}

CommandClient::~CommandClient() {
  if (life != ClientLife::kDestroying) return;
  while (menus && !menus->menus.empty()) {
    auto first = menus->menus.begin();
    DelMenu(first->second);
    menus->menus.erase(first);
  }
}

ClientMenus& CommandClient::madeMenus() {
  if (!menus) menus = std::make_unique<ClientMenus>();
  return *menus;
}

ClientRef makeCommandClient(SOCKET accepted) {
  // Freed as a CommandClient whatever the reference's type: the shared
  // owner keeps the type it was made with.
  return std::make_shared<CommandClient>(accepted);
}

}  // namespace quayport
