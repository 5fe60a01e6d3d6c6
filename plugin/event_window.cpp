#include "plugin/event_window.h"

#include <cstring>
#include <string>

#include "api/host_api.h"
#include "commands/desktop_query.h"
#include "commands/dispatch.h"
#include "commands/subscriptions.h"
#include "net/client.h"
#include "net/output_bound.h"
#include "net/pending.h"
#include "net/socket_close.h"
#include "net/state.h"
#include "plugin/broams.h"
#include "plugin/listeners.h"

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
  // Only shells of the Lean kind send BB_DESKTOPINFO, so its arrival tells
  // the flavour whatever the version text said at start-up: from now on
  // GetDesktopInfo lists the desktop names and loadSettings reads as for a
  // Lean shell. The notification's own text never lists the names, so it is
  // the same whether the flavour changes before or after it is built.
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
    case WM_TIMER:
      if (wParam != kHousekeepingTimer) {
        return DefWindowProcA(window, message, wParam, lParam);
      }
      closeExpiredPending();
      sweepSoftBound();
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
