#include "plugin/event_window.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "api/host_api.h"
#include "base/state.h"
#include "commands/dispatch.h"
#include "net/client.h"
#include "net/output_bound.h"
#include "net/socket_close.h"
#include "plugin/broams.h"
#include "plugin/listeners.h"
#include "protocol/desktop_text.h"

namespace quayport {

namespace {

constexpr char kReconfigureText[] = "[BB_RECONFIGURE]";

// Receives one text and hands it to the authorization gate and dispatch.
void readClient(SOCKET socket) {
  char buffer[kReceiveLimit + 1];
  if (ClientRef client = receiveText(socket, buffer)) {
    handleClientText(client, buffer);
  }
}

void onSocketNotify(SOCKET socket, LPARAM lParam) {
  switch (WSAGETSELECTEVENT(lParam)) {
    case FD_ACCEPT:
      acceptClient(socket);
      break;
    case FD_READ:
      readClient(socket);
      break;
    case FD_CLOSE:
      clientClosed(socket);
      break;
    case FD_WRITE:
      clientWritable(socket);
      break;
    default:
      break;
  }
}

void onReconfigure() {
  notifySubscribers(kBBReconfigure, kReconfigureText, sizeof(kReconfigureText));
  requestListenerRebuild();
}

void onDesktopInfo() {
  std::string text =
      "[BB_DESKTOPINFO " + desktopSummaryText(fetchDesktopSummary());
  hostFlavour = FlavourLean;
  text += ">]";
  notifySubscribers(kBBDesktopInfo, text.c_str(), text.size() + 1);
}

void onBroadcast(const char* text) {
  if (!text) return;
  runBroam(text);
  notifySubscribers(kBBBroadcast, text, std::strlen(text) + 1);
}

}  // namespace

void notifySubscribers(int32_t message, const char* text, size_t count) {
  // A send can drop the client it sends to (its output queue overflowed);
  // others it passes over the total bound are dropped when the fan-out
  // ends. Step past each client before sending to it.
  OutputFanOut fanOut;
  for (auto next = clientList.begin(); next != clientList.end();) {
    ClientRef client = *next++;
    if (client->authState != AuthGranted) continue;
    const std::vector<int32_t>& subscribed = client->subscriptions;
    if (std::find(subscribed.begin(), subscribed.end(), message) !=
        subscribed.end()) {
      sendBytes(*client, text, count);
    }
  }
}

LRESULT CALLBACK eventWindowProc(HWND window, UINT message, WPARAM wParam,
                                 LPARAM lParam) {
  switch (message) {
    case kBBReconfigure:
      onReconfigure();
      return 0;
    case WM_SOCKETNOTIFY:
      onSocketNotify(static_cast<SOCKET>(wParam), lParam);
      return 0;
    case kCloseSocketMessage:
      finishSocketClose(static_cast<SOCKET>(wParam));
      // The descriptor just freed goes to the reserve if a shed used it up.
      openAcceptReserve();
      return 0;
    case kBBDesktopInfo:
      onDesktopInfo();
      return 0;
    case kBBBroadcast:
      onBroadcast(reinterpret_cast<const char*>(lParam));
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace quayport
