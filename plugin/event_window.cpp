#include "plugin/event_window.h"

#include <cstring>
#include <string>

#include "api/host_api.h"
#include "commands/desktop_query.h"
#include "commands/framing.h"
#include "commands/prompt_clock.h"
#include "commands/subscriptions.h"
#include "net/client.h"
#include "net/output_bound.h"
#include "net/peer_owner.h"
#include "net/pending.h"
#include "net/socket_close.h"
#include "net/state.h"
#include "net/turns.h"
#include "plugin/broams.h"
#include "plugin/listeners.h"
#include "plugin/runtime.h"

namespace quayport {

namespace {

constexpr char kReconfigureText[] = "[BB_RECONFIGURE]";

// Not a Winsock event: a connection accepted while work waited its turn
// becomes a client (acceptClientLater).
constexpr long kAdoptConnection = 0x4000;
// Nor is this: the second step of closing a client's socket
// (kCloseSocketMessage, net/socket_close.h).
constexpr long kFinishClose = 0x8000;

void adoptInTurn(SOCKET accepted) {
  queueSocketWork(accepted, kAdoptConnection);
}

// What a notification does, now or when its turn comes (net/turns.h).
void doSocketWork(SOCKET socket, long event) {
  switch (event) {
    case kAdoptConnection:
      adoptClient(socket);
      break;
    case kFinishClose:
      finishSocketClose(socket);
      break;
    case FD_ACCEPT:
      // Checked when the work runs: the listener may have closed since the
      // notification was queued (plugin/listeners.h: isListenerSocket).
      if (isListenerSocket(socket)) acceptClient(socket);
      break;
    case FD_READ:
      readClient(socket);
      break;
    case kContinueRead:
      continueRead(socket);
      break;
    case FD_CLOSE:
      if (!closeAfterRest(socket)) clientClosed(socket);
      break;
    default:
      break;
  }
}

void onSocketNotify(SOCKET socket, LPARAM lParam) {
  long event = WSAGETSELECTEVENT(lParam);
  // Sending what is already queued reorders nothing and is never put off.
  if (event == FD_WRITE) {
    clientWritable(socket);
  } else if (event == FD_ACCEPT && socketWorkWaiting()) {
    // Taken from the backlog at once, so that a backlog of 511 never refuses
    // connections while reads wait their turn.
    if (isListenerSocket(socket)) acceptClientLater(socket, adoptInTurn);
  } else {
    socketWorkArrived(socket, event);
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
  runtime().setHostFlavour(FlavourLean);
  text += ">]";
  notifySubscribers(kBBDesktopInfo, text.c_str(), text.size() + 1);
}

void onBroadcast(const char* text) {
  if (!text) return;
  runBroam(text);
  notifySubscribers(kBBBroadcast, text, std::strlen(text) + 1);
}

}  // namespace

void startSocketWork() { setSocketWork(doSocketWork); }

void stopSocketWork() {
  // A connection accepted but not yet a client is closed here; everything
  // else queued belongs to sockets that endPlugin closes (closePendingSockets
  // those whose close waited).
  clearWork([](SOCKET socket, long event) {
    if (event == kAdoptConnection) closesocket(socket);
  });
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
      // In turn: the notifications posted before it still find no client
      // and drain their reads first, as they would without the wait.
      socketWorkArrived(static_cast<SOCKET>(wParam), kFinishClose);
      return 0;
    case kBBDesktopInfo:
      onDesktopInfo();
      return 0;
    case kBBBroadcast:
      onBroadcast(reinterpret_cast<const char*>(lParam));
      return 0;
    case kResumeMessage:
      resumeWork(ResumeBy::kMessage);
      return 0;
    case kPeerNamedMessage:
      peerProcessesNamed();
      return 0;
    case WM_TIMER:
      if (wParam == kResumeTimerId) resumeWork(ResumeBy::kTimer);
      if (wParam == kHousekeepingTimer) {
        ownTimerRan();
        closeExpiredPending();
        peerProcessesNamed();
        sweepSoftBound();
        expirePrompts();
      }
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace quayport
