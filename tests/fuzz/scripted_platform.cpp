/*
 * Implements the window, message, timer, message box and socket calls over plain containers in one
 * World, which the scripted functions change from the far side. A change such as peerSends runs
 * signal, which queues a window message if post finds the event selected and armed. Later pump
 * hands that message to the window procedure, whose accept, recv or send works on the same Peer
 * and may arm the event again. Call reset before each script, since World otherwise carries
 * sockets, windows, peers and the dispatch count over. Nothing is locked, so one thread must make
 * the calls.
 */
#include "tests/fuzz/scripted_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "api/host_api.h"
#include "base/ascii.h"
#include "net/turns.h"

namespace scripted {
namespace {

constexpr long kAllEvents = FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE;
constexpr size_t kBacklogLimit = 16;
// Far more than any input can cause: more means the plugin keeps itself busy.
constexpr size_t kDispatchLimit = 200000;
// Serves two ends: bind counts up from it for sockets that ask for port 0, and getpeername adds
// the connection number to it.
constexpr u_short kFirstEphemeralPort = 40000;

// State behind one socket handle. It is a fresh socket, a listener with a backlog, or a connection
// made by accept; bind and listen refuse a connection, so the roles do not mix.
struct Socket {
  bool connection = false;
  // Index into World::peers, meaningful only when connection is true: 0 is a real peer number too
  // and cannot mark "none".
  size_t peerId = 0;
  bool bound = false;
  bool listening = false;
  u_short port = 0;
  std::deque<size_t> backlog;  // waiting connections, by peer number
  HWND window = nullptr;
  UINT message = 0;
  long events = 0;
  long armed = 0;  // notifications that may be posted once more
};

struct Window {
  WNDPROC procedure;
  // Kept in lower case, so that UnregisterClassA can compare it with a folded name directly.
  std::string className;
};

// A window has at most one of these, because registerWindow drops the old entry before it adds the
// new one.
struct Registration {
  HWND window;
  std::vector<UINT> messages;
};

// A timer of a window's (SetTimer), due by the script's clock.
struct Timer {
  UINT elapse;   // milliseconds
  uint64_t due;  // World::micros
};

// An open message box, a window of class "#32770" titled with its caption.
struct Box {
  HWND handle;
  HWND owner;
  std::string caption;
  bool ended = false;  // EndDialog was called for it
  int result = 0;      // what EndDialog said it returns
};

// Where the clock starts: GetTickCount reads 1, as it always did here.
constexpr uint64_t kStartMicros = 1000;

struct World {
  Observer observer;
  std::map<SOCKET, Socket> sockets;
  // A deque that only grows at its end, so a Peer& stays valid while connectPeer adds more peers,
  // even from within an observer callback.
  std::deque<Peer> peers;
  size_t descriptorLimit = 64;
  u_short nextPort = kFirstEphemeralPort;
  int lastError = 0;
  std::map<std::string, WNDPROC> classes;  // by lower-case name
  std::map<HWND, Window> windows;
  // Shared by windows and message boxes and only counted up until reset. A handle left in a queued
  // message thus cannot come to mean a newer window, unlike socket handles, which are reused.
  uintptr_t nextWindow = 0x100;
  std::deque<MSG> queue;
  // Counts queued messages and timer messages together since the last reset, not per call of pump.
  size_t dispatched = 0;
  std::vector<Registration> registrations;
  uint64_t micros = kStartMicros;  // the clock, moved on by passTime
  uint64_t workMicros = 0;         // added to nowMicros by calls (workTakes)
  uint64_t microsPerCall = 0;
  std::map<std::pair<HWND, UINT_PTR>, Timer> timers;
  std::vector<Box> boxes;  // open ones, innermost last
  size_t closes = 0;       // connections the plugin closed
};

World& world() {
  static World instance;
  return instance;
}

// Gives the peer its place in the order of closes, once. The counter is raised before it is read,
// so the first close gets 1 and 0 stays free to mean "not closed".
void closedByPlugin(Peer& far) {
  if (far.pluginClosed) return;
  far.pluginClosed = true;
  far.closedAs = ++world().closes;
}

// Class and host names are compared without regard to case through this. A null text gives an
// empty string.
std::string lowerCase(const char* text) {
  std::string lower = text ? text : "";
  for (char& c : lower) c = quayport::foldCase(c);
  return lower;
}

// Looks a handle up for the socket calls and aborts if it is not open, naming the call. The
// reference holds until closesocket erases the entry; adding other sockets to the map does not
// disturb it.
Socket& openSocket(SOCKET s, const char* call) {
  auto found = world().sockets.find(s);
  if (found == world().sockets.end()) {
    fail(std::string(call) + " on socket " + std::to_string(s) +
         ", which is not open");
  }
  return found->second;
}

int failWith(int error) {
  world().lastError = error;
  return SOCKET_ERROR;
}

// Walks the multiples of 4 from 4 up to the first gap: with 4 and 12 open it returns 8. The handle
// is not reserved until the caller puts it in the map.
SOCKET newHandle() {
  // Winsock hands out the lowest free handle again at once.
  SOCKET handle = 4;
  while (world().sockets.count(handle)) handle += 4;
  return handle;
}

void post(SOCKET s, Socket& so, long event) {
  if (!(so.events & event) || !(so.armed & event) || !so.window) return;
  // Disarming before posting keeps one notification per arming: three peerSends before the next
  // recv queue one FD_READ, not three.
  so.armed &= ~event;
  PostMessageA(so.window, so.message, s, WSAMAKESELECTREPLY(event, 0));
}

// Posts every enabled notification whose condition holds now.
void signal(SOCKET s) {
  // Looked up softly, not through openSocket, so a handle that is gone is ignored here and does
  // not abort the run.
  auto found = world().sockets.find(s);
  if (found == world().sockets.end()) return;
  Socket& so = found->second;
  if (so.listening && !so.backlog.empty()) post(s, so, FD_ACCEPT);
  if (!so.connection) return;
  Peer& far = world().peers[so.peerId];
  if (!far.inbound.empty()) post(s, so, FD_READ);
  if (far.room > 0) post(s, so, FD_WRITE);
  // Last, so that when one call posts both, the window hears of waiting bytes before the close.
  // The close can be announced with bytes still unread; recv hands those out before it returns 0.
  // Only WSAAsyncSelect arms FD_CLOSE again.
  if (far.peerClosed) post(s, so, FD_CLOSE);
}

bool isRegisteredFor(HWND window, UINT message) {
  for (const Registration& entry : world().registrations) {
    if (entry.window == window &&
        std::find(entry.messages.begin(), entry.messages.end(), message) !=
            entry.messages.end()) {
      return true;
    }
  }
  return false;
}

void unregister(HWND window) {
  auto& list = world().registrations;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [window](const Registration& entry) {
                              return entry.window == window;
                            }),
             list.end());
}

void registerWindow(HWND window, const UINT* messages) {
  unregister(window);
  Registration entry{window, {}};
  // The list ends at a zero message. A null or empty list still leaves the window registered, but
  // for no message.
  for (; messages && *messages != 0; ++messages) {
    entry.messages.push_back(*messages);
  }
  world().registrations.push_back(std::move(entry));
}

// The shell's own window: registrations and bro@ms.
LRESULT hostWindow(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kBBRegisterMessage:
      registerWindow(reinterpret_cast<HWND>(wParam),
                     reinterpret_cast<const UINT*>(lParam));
      return TRUE;
    case kBBUnregisterMessage:
      unregister(reinterpret_cast<HWND>(wParam));
      return TRUE;
    case kBBBroadcast: {
      const char* text = reinterpret_cast<const char*>(lParam);
      if (!text) return 0;
      // A nested call may change the sender's buffer.
      std::string copy(text);
      hostSendsToRegistered(kBBBroadcast, 0,
                            reinterpret_cast<LPARAM>(copy.c_str()));
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace

void reset(const Observer& observer) {
  // Assigning a fresh World also puts back the descriptor limit, the clock, the cost per call and
  // the handle and port counters, so equal scripts start equal.
  world() = World();
  world().observer = observer;
}

// Aborting makes a broken rule show up as a crash of the fuzz target. As it does not return,
// callers such as openSocket and EndDialog need no return value after it.
void fail(const std::string& what) {
  std::fprintf(stderr, "scripted platform: %s\n", what.c_str());
  std::abort();
}

// The number is not range-checked: pass only one that connectPeer gave out since the last reset.
Peer& peer(size_t id) { return world().peers[id]; }
size_t peerCount() { return world().peers.size(); }

bool connectPeer(size_t& id) {
  for (auto& [handle, so] : world().sockets) {
    if (!so.listening) continue;
    // Only the first listener in handle order is considered; when its backlog holds 16 peers the
    // attempt fails without trying another. No peer has been added yet, so a refused attempt uses
    // up no number.
    if (so.backlog.size() >= kBacklogLimit) return false;
    id = world().peers.size();
    world().peers.emplace_back();
    so.backlog.push_back(id);
    signal(handle);
    return true;
  }
  return false;
}

void peerSends(size_t id, const std::string& bytes) {
  Peer& far = peer(id);
  if (far.pluginClosed || far.peerClosed) return;
  far.inbound += bytes;
  // Bytes sent before accept just collect in inbound. The signal that accept makes for the new
  // handle then announces them.
  if (far.accepted) signal(far.handle);
}

void peerCloses(size_t id) {
  Peer& far = peer(id);
  if (far.peerClosed) return;
  far.peerClosed = true;
  // Once the plugin closed its end, far.handle may already belong to a newer connection, since the
  // lowest free handle is reused. Without the pluginClosed test that other connection would be
  // signalled.
  if (far.accepted && !far.pluginClosed) signal(far.handle);
}

// Sets the room, it does not add to it: 0 makes the next send block. FD_WRITE goes out only if
// armed, which after the first notification takes a send that found no room.
void peerMakesRoom(size_t id, size_t room) {
  Peer& far = peer(id);
  far.room = room;
  if (far.accepted && !far.pluginClosed) signal(far.handle);
}

// Lowering the limit closes nothing; it makes socket and accept fail until enough sockets are
// closed.
void setDescriptorLimit(size_t limit) { world().descriptorLimit = limit; }
size_t openSocketCount() { return world().sockets.size(); }

void hostSendsToRegistered(UINT message, WPARAM wParam, LPARAM lParam) {
  // The targets are collected first because a window procedure may register or unregister windows
  // and so change the list being walked.
  std::vector<HWND> targets;
  for (const Registration& entry : world().registrations) {
    if (isRegisteredFor(entry.window, message)) targets.push_back(entry.window);
  }
  for (HWND window : targets) {
    // Checked again right before sending: a window that an earlier target unregistered is skipped.
    // One registered during the round gets nothing, as it is not among the targets.
    if (isRegisteredFor(window, message)) {
      SendMessageA(window, message, wParam, lParam);
    }
  }
}

size_t registeredWindowCount() { return world().registrations.size(); }
size_t windowCount() { return world().windows.size(); }

namespace {

void countDispatch() {
  if (++world().dispatched > kDispatchLimit) {
    fail("more than " + std::to_string(kDispatchLimit) +
         " messages dispatched for one input");
  }
}

// As Windows makes WM_TIMER when nothing is posted: the timer due first, set
// again for a period from now, so that each timer comes at most once for
// one reading of the clock. False when none is due.
bool dispatchDueTimer() {
  auto first = world().timers.end();
  for (auto at = world().timers.begin(); at != world().timers.end(); ++at) {
    if (at->second.due > world().micros) continue;
    // The strict comparison lets the first entry in map order win a tie, by window and then by
    // timer id, so the order is the same for equal handles.
    if (first == world().timers.end() || at->second.due < first->second.due) {
      first = at;
    }
  }
  if (first == world().timers.end()) return false;
  // Copied out of the map, because the window procedure may kill this timer and erase the entry
  // while it runs.
  auto [window, id] = first->first;
  // Counted from now, so missed periods fall together: a 1000 ms timer set at 1 ms is due at 1001
  // ms; if the clock jumps to 5001 ms it fires once and is next due at 6001 ms. Setting it before
  // the send lets the handler kill or change the timer for good.
  first->second.due = world().micros + uint64_t{first->second.elapse} * 1000;
  countDispatch();
  SendMessageA(window, WM_TIMER, id, 0);
  return true;
}

}  // namespace

void pump() {
  for (;;) {
    while (!world().queue.empty()) {
      // Copied and removed before dispatch, because the handler may post further messages or look
      // through the queue itself. Timers get their turn one at a time, and whatever a timer's
      // handler posts is dispatched before the next timer.
      MSG message = world().queue.front();
      world().queue.pop_front();
      countDispatch();
      DispatchMessageA(&message);
    }
    if (!dispatchDueTimer()) return;
  }
}

// Dispatches nothing itself.
void passTime(uint64_t millis) { world().micros += millis * 1000; }

void workTakes(uint64_t micros) { world().microsPerCall = micros; }

bool innermostBoxEnded(int* result) {
  // Looks at the innermost box alone: an outer box that was ended reports nothing until the boxes
  // inside it are gone. On false, *result is left as it was.
  if (world().boxes.empty() || !world().boxes.back().ended) return false;
  *result = world().boxes.back().result;
  return true;
}

}  // namespace scripted

using scripted::world;

// ---- Windows and messages -------------------------------------------------

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
  std::string name = scripted::lowerCase(windowClass->lpszClassName);
  // Names differing only in case count as the same class, and a second registration fails with 0.
  if (world().classes.count(name)) return 0;
  world().classes[name] = windowClass->lpfnWndProc;
  return static_cast<ATOM>(world().classes.size());
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  std::string name = scripted::lowerCase(className);
  // A class with a living window cannot be removed, so its windows must be destroyed first.
  for (const auto& [handle, window] : world().windows) {
    if (window.className == name) return FALSE;
  }
  return world().classes.erase(name) ? TRUE : FALSE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName,
                     DWORD style, int x, int y, int width, int height,
                     HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  std::string name = scripted::lowerCase(className);
  auto found = world().classes.find(name);
  if (found == world().classes.end()) return nullptr;
  HWND window = reinterpret_cast<HWND>(world().nextWindow++);
  // Entered before WM_CREATE is sent, because SendMessageA finds the procedure through this map
  // and the handler may already use the handle, for example to set a timer.
  world().windows[window] = {found->second, name};
  CREATESTRUCTA create = {param,      instance,  menu,
                          parent,     height,    width,
                          y,          x,         static_cast<LONG>(style),
                          windowName, className, exStyle};
  // A handler that answers -1 refuses the creation: the window is removed without WM_DESTROY and
  // the caller gets null.
  if (SendMessageA(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) ==
      -1) {
    world().windows.erase(window);
    return nullptr;
  }
  return window;
}

BOOL DestroyWindow(HWND window) {
  if (!world().windows.count(window)) return FALSE;
  // Sent while the window is still in the map, or the procedure could not be reached.
  SendMessageA(window, WM_DESTROY, 0, 0);
  world().windows.erase(window);
  // Removed after WM_DESTROY, which also catches a timer set by that handler. Messages still
  // queued for the window stay there and come to nothing, as SendMessageA returns 0 for an unknown
  // handle.
  auto& timers = world().timers;
  for (auto at = timers.begin(); at != timers.end();) {
    at = at->first.first == window ? timers.erase(at) : std::next(at);
  }
  return TRUE;
}

BOOL IsWindow(HWND window) {
  return world().windows.count(window) ? TRUE : FALSE;
}

// 0 also lets CreateWindowExA go on when a procedure passes WM_CREATE through to here.
LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The null window is the shell, so registrations and broadcasts are carried out inside this
  // call, without the queue.
  if (window == nullptr) return scripted::hostWindow(message, wParam, lParam);
  auto found = world().windows.find(window);
  if (found == world().windows.end()) return 0;
  return found->second.procedure(window, message, wParam, lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A post to a window that is gone fails. One to the null window is queued, but DispatchMessageA
  // drops it.
  if (window != nullptr && !world().windows.count(window)) return FALSE;
  MSG queued = {};
  queued.hwnd = window;
  queued.message = message;
  queued.wParam = wParam;
  queued.lParam = lParam;
  world().queue.push_back(queued);
  return TRUE;
}

// FALSE is what a message loop takes for WM_QUIT, so such a loop ends at once; delivery is left to
// pump.
BOOL GetMessageA(MSG*, HWND, UINT, UINT) { return FALSE; }

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax,
                  UINT removeFlags) {
  auto& queue = world().queue;
  for (auto at = queue.begin(); at != queue.end(); ++at) {
    // A null window matches messages for any window, and a filter of 0 to 0 matches any message.
    // The oldest match is taken.
    if (window != nullptr && at->hwnd != window) continue;
    if ((filterMin != 0 || filterMax != 0) &&
        (at->message < filterMin || at->message > filterMax)) {
      continue;
    }
    *message = *at;
    // Erasing invalidates the iterator, which is why the function returns right after. Messages
    // taken this way do not count towards the dispatch limit.
    if (removeFlags & PM_REMOVE) queue.erase(at);
    return TRUE;
  }
  return FALSE;
}

BOOL TranslateMessage(const MSG*) { return TRUE; }

LRESULT DispatchMessageA(const MSG* message) {
  // Without this test SendMessageA would treat a message queued for no window as a request to the
  // shell.
  if (message->hwnd == nullptr) return 0;
  return SendMessageA(message->hwnd, message->message, message->wParam,
                      message->lParam);
}

void PostQuitMessage(int) { scripted::fail("the plugin asked to quit"); }

// The shell here has no input, paint or timers of its own: the plugin's
// socket work never has to make way, so its resume timer is never set.
DWORD GetQueueStatus(UINT) { return 0; }

// A window's timer fires in pump once the script's clock passed its due
// time (the housekeeping timer, set for the plugin's whole run); the resume
// timer must never be set.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC) {
  if (id == quayport::kResumeTimerId) {
    scripted::fail("the plugin set a timer with nothing waiting");
  }
  if (!world().windows.count(window)) return 0;
  // Besides following Windows, the minimum keeps a period from being 0. A timer that fired would
  // otherwise be due again at the same clock reading, and pump would not come to an end.
  elapse = std::max<UINT>(elapse, USER_TIMER_MINIMUM);
  // The same id on the same window replaces the earlier timer and starts its period afresh.
  world().timers[{window, id}] = {elapse,
                                  world().micros + uint64_t{elapse} * 1000};
  return id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  // WM_TIMER is sent straight from the timer map and not queued, so a killed timer leaves no late
  // message behind.
  return world().timers.erase({window, id}) ? TRUE : FALSE;
}

// No loop here takes messages, so the plugin's message hook is never called.
HHOOK SetWindowsHookExA(int, HOOKPROC, HINSTANCE, DWORD) {
  // Its address serves as a handle that is not null, which callers read as success.
  static int hook;
  return reinterpret_cast<HHOOK>(&hook);
}
BOOL UnhookWindowsHookEx(HHOOK) { return TRUE; }
LRESULT CallNextHookEx(HHOOK, int, WPARAM, LPARAM) { return 0; }

// Each box is a window of its own while its modal loop runs; the loop
// returns what EndDialog gave it once the box was ended.
int MessageBoxA(HWND owner, LPCSTR, LPCSTR caption, UINT type) {
  HWND handle = reinterpret_cast<HWND>(world().nextWindow++);
  // Added before the loop runs, so that the plugin can find the box and end it meanwhile. Boxes
  // are not in World::windows, so windowCount leaves them out.
  world().boxes.push_back({handle, owner, caption ? caption : "", false, 0});
  const auto& loop = world().observer.modalLoop;
  int answer = loop ? loop(type) : 0;
  // Fetched only now: boxes opened during the loop may have moved the vector's elements. Each of
  // those was removed again when it returned, so the last element is this box once more.
  const scripted::Box& box = world().boxes.back();
  if (box.ended) answer = box.result;
  world().boxes.pop_back();
  return answer;
}

namespace {

const scripted::Box* openBox(HWND window) {
  for (const scripted::Box& box : world().boxes) {
    if (box.handle == window) return &box;
  }
  return nullptr;
}

// Cuts the text to fit with its terminator and returns the length without it: "#32770" into 4
// bytes gives "#32" and 3. With no buffer or a size of 0 or less it writes nothing.
int copyText(const std::string& text, LPSTR out, int size) {
  if (!out || size <= 0) return 0;
  size_t copied = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(out, text.data(), copied);
  out[copied] = 0;
  return static_cast<int>(copied);
}

}  // namespace

// The thread's only windows that are listed are its open boxes, newest
// first, as Windows lists a thread's top-level windows.
DWORD GetCurrentThreadId() { return 1; }
BOOL EnumThreadWindows(DWORD, WNDENUMPROC procedure, LPARAM context) {
  // A copy of the handles, since the procedure may open a box and change the list. The procedure
  // stops the listing by returning FALSE.
  std::vector<HWND> listed;
  for (auto box = world().boxes.rbegin(); box != world().boxes.rend(); ++box) {
    listed.push_back(box->handle);
  }
  for (HWND window : listed) {
    if (!procedure(window, context)) break;
  }
  return TRUE;
}
HWND GetWindow(HWND window, UINT command) {
  const scripted::Box* box = openBox(window);
  // Ownership is known for open boxes alone; other windows and other commands give null.
  return box && command == GW_OWNER ? box->owner : nullptr;
}
int GetWindowTextA(HWND window, LPSTR text, int size) {
  const scripted::Box* box = openBox(window);
  return copyText(box ? box->caption : std::string(), text, size);
}
int GetClassNameA(HWND window, LPSTR name, int size) {
  return openBox(window) ? copyText("#32770", name, size) : 0;
}
BOOL EndDialog(HWND window, INT_PTR result) {
  for (scripted::Box& box : world().boxes) {
    if (box.handle != window) continue;
    if (box.ended) scripted::fail("the plugin ended a box twice");
    // Only marks the box. It stays in the list until its modal loop stops, which innermostBoxEnded
    // tells it to do, and MessageBoxA then returns the stored result.
    box.ended = true;
    box.result = static_cast<int>(result);
    return TRUE;
  }
  scripted::fail("the plugin ended a box that is not open");
}

// The script's clock: it moves only where the script says time passes, so
// that every deadline falls at the same record in every run of a script.
// The work that calls take (workTakes) moves only the fine clock the turns
// measure with, since flow control and split reads change how many calls a
// run makes.
DWORD GetTickCount() { return static_cast<DWORD>(world().micros / 1000); }
namespace platform {
// Runs ahead of the deadline clock by the work done so far: from the start, four recv calls at 500
// microseconds each bring it to 3000, while GetTickCount still reads 1.
uint64_t nowMicros() { return world().micros + world().workMicros; }
DWORD tickCount() { return GetTickCount(); }
}  // namespace platform

// No peer is named, so no connection is checked for its owner.
DWORD GetLastError() { return ERROR_INVALID_PARAMETER; }
HMODULE GetModuleHandleA(LPCSTR) { return nullptr; }
FARPROC GetProcAddress(HMODULE, LPCSTR) { return nullptr; }
HANDLE GetCurrentProcess() { return nullptr; }
HANDLE OpenProcess(DWORD, BOOL, DWORD) { return nullptr; }
BOOL OpenProcessToken(HANDLE, DWORD, HANDLE*) { return FALSE; }
BOOL GetTokenInformation(HANDLE, TOKEN_INFORMATION_CLASS, void*, DWORD,
                         DWORD*) {
  return FALSE;
}
BOOL EqualSid(PSID, PSID) { return FALSE; }
BOOL CloseHandle(HANDLE) { return FALSE; }
DWORD GetExtendedTcpTable(void*, DWORD*, BOOL, ULONG, TCP_TABLE_CLASS, ULONG) {
  return ERROR_INVALID_PARAMETER;
}
namespace platform {
bool peerAccountRow(SOCKET, MIB_TCPROW_OWNER_PID*) { return false; }
DWORD peerProcessId(SOCKET) { return 0; }
// No lookup is ever pending, which fits postWhenPeersNamed posting nothing.
bool peerProcessPending(SOCKET) { return false; }
void postWhenPeersNamed(HWND, UINT) {}
}  // namespace platform

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  const char* path = module ? "/fuzz/Quayport.so" : "/fuzz/quayhost";
  // Must come before size - 1 below, which would wrap round for 0.
  if (size == 0) return 0;
  size_t length = std::strlen(path);
  size_t copied = std::min<size_t>(length, size - 1);
  std::memcpy(fileName, path, copied);
  fileName[copied] = 0;
  // A path that was cut returns the whole buffer size, as Windows does: the 14 characters of the
  // host's path in a buffer of 10 copy 9 and return 10, while a buffer of 15 holds them and
  // returns 14.
  return copied < length ? size : static_cast<DWORD>(copied);
}

// ---- Windows Sockets 1.1 --------------------------------------------------

int WSAStartup(WORD, WSADATA* data) {
  std::memset(data, 0, sizeof(*data));
  data->wVersion = MAKEWORD(1, 1);
  data->wHighVersion = MAKEWORD(1, 1);
  return 0;
}

// Holds the error of the latest call that failed; a successful call does not clear it.
int WSAGetLastError() { return world().lastError; }

SOCKET socket(int, int, int) {
  // Listeners count towards the limit as well as connections.
  if (world().sockets.size() >= world().descriptorLimit) {
    world().lastError = WSAEMFILE;
    return INVALID_SOCKET;
  }
  SOCKET handle = scripted::newHandle();
  world().sockets[handle] = scripted::Socket();
  return handle;
}

int bind(SOCKET s, const sockaddr* address, int length) {
  scripted::Socket& so = scripted::openSocket(s, "bind");
  if (so.bound || so.connection ||
      length < static_cast<int>(sizeof(sockaddr_in))) {
    return scripted::failWith(WSAEINVAL);
  }
  // Copied out instead of cast, so the caller's buffer needs no particular alignment. Of the
  // address only the port is used.
  sockaddr_in in;
  std::memcpy(&in, address, sizeof(in));
  u_short wanted = ntohs(in.sin_port);
  if (wanted == 0) wanted = world().nextPort++;
  // Compares ports alone, so one port cannot be bound twice even for different addresses. The
  // socket itself is not yet marked bound and cannot clash with itself.
  for (const auto& [handle, other] : world().sockets) {
    if (other.bound && other.port == wanted) {
      return scripted::failWith(WSAEADDRINUSE);
    }
  }
  so.bound = true;
  so.port = wanted;
  return 0;
}

// The caller's backlog length is ignored; connectPeer applies kBacklogLimit instead.
int listen(SOCKET s, int) {
  scripted::Socket& so = scripted::openSocket(s, "listen");
  if (!so.bound || so.connection) return scripted::failWith(WSAEINVAL);
  so.listening = true;
  return 0;
}

SOCKET accept(SOCKET s, sockaddr* address, int* length) {
  scripted::Socket& listener = scripted::openSocket(s, "accept");
  if (!listener.listening) {
    world().lastError = WSAEINVAL;
    return INVALID_SOCKET;
  }
  // Comes before the checks, so that an accept that finds nobody waiting still enables the next
  // FD_ACCEPT.
  listener.armed |= FD_ACCEPT;
  if (listener.backlog.empty()) {
    world().lastError = WSAEWOULDBLOCK;
    return INVALID_SOCKET;
  }
  // Tested before the backlog is touched: the peer keeps its place at the front, and a later
  // accept can take it once a socket was closed.
  if (world().sockets.size() >= world().descriptorLimit) {
    world().lastError = WSAEMFILE;
    return INVALID_SOCKET;
  }
  size_t id = listener.backlog.front();
  listener.backlog.pop_front();
  scripted::Socket accepted;
  accepted.connection = true;
  accepted.peerId = id;
  // As in Winsock, the new socket takes over the listener's window, message and event selection,
  // so it notifies without a WSAAsyncSelect of its own.
  accepted.window = listener.window;
  accepted.message = listener.message;
  accepted.events = listener.events;
  accepted.armed = scripted::kAllEvents;
  SOCKET handle = scripted::newHandle();
  world().sockets[handle] = accepted;
  scripted::Peer& far = world().peers[id];
  far.handle = handle;
  far.accepted = true;
  if (address && length && *length >= static_cast<int>(sizeof(sockaddr_in))) {
    sockaddr_in in = {};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::memcpy(address, &in, sizeof(in));
    *length = sizeof(in);
  }
  // Announces what already holds for the new connection, such as bytes sent while it waited. The
  // second call posts FD_ACCEPT again if more peers are waiting.
  scripted::signal(handle);
  scripted::signal(s);
  return handle;
}

int connect(SOCKET, const sockaddr*, int) {
  return scripted::failWith(WSAECONNREFUSED);
}

// Scripted peers are not on loopback as far as the plugin can tell: each is
// another machine's (192.0.2.x, an address kept for examples), so that no
// owner check refuses it.
int getpeername(SOCKET s, sockaddr* address, int* length) {
  scripted::Socket& so = scripted::openSocket(s, "getpeername");
  if (!so.connection) return scripted::failWith(WSAENOTCONN);
  if (!address || !length || *length < static_cast<int>(sizeof(sockaddr_in))) {
    return scripted::failWith(WSAEFAULT);
  }
  sockaddr_in in = {};
  in.sin_family = AF_INET;
  // The last byte runs from 1 to 250 and then repeats: peers 0 and 250 both get 1. Their ports,
  // 40000 and 40250, still tell them apart.
  in.sin_addr.s_addr =
      htonl(0xC0000200u | static_cast<uint32_t>(so.peerId % 250 + 1));
  in.sin_port =
      htons(static_cast<u_short>(scripted::kFirstEphemeralPort + so.peerId));
  std::memcpy(address, &in, sizeof(in));
  *length = sizeof(in);
  return 0;
}

int getsockname(SOCKET s, sockaddr* address, int* length) {
  scripted::Socket& so = scripted::openSocket(s, "getsockname");
  if (!length || *length < static_cast<int>(sizeof(sockaddr_in))) {
    return scripted::failWith(WSAEFAULT);
  }
  sockaddr_in in = {};
  in.sin_family = AF_INET;
  // Tells a caller that bound port 0 which port it was given; a socket that was not bound reports
  // 0.
  in.sin_port = htons(so.port);
  std::memcpy(address, &in, sizeof(in));
  *length = sizeof(in);
  return 0;
}

int setsockopt(SOCKET s, int, int, const char*, int) {
  // The options are ignored, but the lookup still catches a handle that is not open.
  scripted::openSocket(s, "setsockopt");
  return 0;
}

int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events) {
  scripted::Socket& so = scripted::openSocket(s, "WSAAsyncSelect");
  so.window = window;
  so.message = message;
  so.events = events;
  // A new selection replaces the old one and arms every event, so the signal below posts at once
  // for conditions that already hold. Messages queued under the old selection stay in the queue.
  so.armed = scripted::kAllEvents;
  scripted::signal(s);
  return 0;
}

int recv(SOCKET s, char* buffer, int length, int) {
  scripted::Socket& so = scripted::openSocket(s, "recv");
  // Charged before any check, so calls that fail or would block cost time too.
  world().workMicros += world().microsPerCall;
  if (!so.connection) return scripted::failWith(WSAENOTCONN);
  so.armed |= FD_READ;
  scripted::Peer& far = world().peers[so.peerId];
  const auto& onRead = world().observer.onRead;
  if (far.inbound.empty()) {
    // Unread bytes go first, so the peer's close shows only once inbound is empty. From then on
    // each recv returns 0 and reports an empty read to the observer.
    if (!far.peerClosed) return scripted::failWith(WSAEWOULDBLOCK);
    if (onRead) onRead(so.peerId, std::string());
    return 0;
  }
  // A negative length counts as 0, as the conversion to size_t would otherwise turn it into a huge
  // one.
  size_t count =
      std::min(far.inbound.size(), static_cast<size_t>(std::max(length, 0)));
  std::string taken = far.inbound.substr(0, count);
  far.inbound.erase(0, count);
  std::memcpy(buffer, taken.data(), count);
  // Posts FD_READ again if bytes are left: reading 4 of 10 announces the other 6. If nothing is
  // left, the event stays armed for the next peerSends.
  scripted::signal(s);
  if (onRead) onRead(so.peerId, taken);
  return static_cast<int>(count);
}

int send(SOCKET s, const char* buffer, int length, int) {
  scripted::Socket& so = scripted::openSocket(s, "send");
  world().workMicros += world().microsPerCall;
  if (!so.connection) return scripted::failWith(WSAENOTCONN);
  if (length <= 0) return 0;
  scripted::Peer& far = world().peers[so.peerId];
  if (far.room == 0) {
    // The one place where send arms FD_WRITE. A send that was merely cut short does not, so the
    // plugin must try again and be refused before it is told of new room.
    so.armed |= FD_WRITE;
    return scripted::failWith(WSAEWOULDBLOCK);
  }
  size_t count = std::min(far.room, static_cast<size_t>(length));
  // With room for 10, a send of 25 takes 10 and leaves 0, and the next one would block. Unlimited
  // room is not counted down.
  if (far.room != scripted::kUnlimitedRoom) far.room -= count;
  std::string taken(buffer, count);
  // Called before the bytes join received, so the observer can still see what the peer had got up
  // to then.
  if (world().observer.onSend) world().observer.onSend(so.peerId, s, taken);
  far.received += taken;
  return static_cast<int>(count);
}

int closesocket(SOCKET s) {
  scripted::Socket& so = scripted::openSocket(s, "closesocket");
  // The peers are marked before the erase below, which destroys the entry that so refers to. They
  // stay in World::peers, so the target can still look at what they received.
  if (so.connection) scripted::closedByPlugin(world().peers[so.peerId]);
  // Connections still waiting in a closed listener's backlog are reset.
  for (size_t id : so.backlog) scripted::closedByPlugin(world().peers[id]);
  world().sockets.erase(s);
  return 0;
}

hostent* gethostbyname(const char* name) {
  // The result lives in static storage, as with the real call: each successful lookup overwrites
  // the one before, so copy the address out first.
  static uint32_t address;
  static char* addressList[2] = {reinterpret_cast<char*>(&address), nullptr};
  static char* noAliases[1] = {nullptr};
  static char hostName[] = "fuzz";
  static hostent entry = {hostName, noAliases, AF_INET, 4, addressList};
  std::string text = name ? name : "";
  unsigned parts[4];
  char tail;
  if (text.empty() || scripted::lowerCase(name) == "localhost") {
    address = htonl(INADDR_LOOPBACK);
    return &entry;
  }
  // The trailing %c catches leftover text: anything after the fourth number makes sscanf return 5,
  // and the name counts as unknown. No real lookup is made.
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1],
                  &parts[2], &parts[3], &tail) == 4 &&
      parts[0] < 256 && parts[1] < 256 && parts[2] < 256 && parts[3] < 256) {
    address = htonl(parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3]);
    return &entry;
  }
  world().lastError = WSAHOST_NOT_FOUND;
  return nullptr;
}

// Swaps the two bytes, 0x1234 to 0x3412. Swapping twice gives the value back, so ntohs can be the
// same function; htonl and ntohl pair up likewise.
u_short htons(u_short value) {
  return static_cast<u_short>((value & 0xff) << 8 | (value >> 8 & 0xff));
}
u_short ntohs(u_short value) { return htons(value); }
// Swaps without looking at the machine's byte order, so it assumes a little-endian one.
uint32_t htonl(uint32_t value) { return __builtin_bswap32(value); }
uint32_t ntohl(uint32_t value) { return htonl(value); }
