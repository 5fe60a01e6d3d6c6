// The one header through which plugin and host code reach the Windows user
// interface and Windows Sockets 1.1.
//
// On Windows it is the real <winsock.h> and <windows.h>. Elsewhere it declares
// the small subset of those interfaces that Quayport uses, implemented in
// platform/posix/ over epoll with the semantics the plugin relies on:
//
//  - One thread, the GUI thread, owns all windows and sockets: every call
//    but PostMessageA and PostQuitMessage belongs on it. SendMessageA calls
//    the window procedure synchronously; messages to a destroyed window are
//    dropped.
//  - WSAAsyncSelect posts each notification once; the matching call re-enables
//    it (FD_READ by recv, FD_ACCEPT by accept, FD_WRITE by a send that would
//    block). FD_CLOSE is posted once when the peer closes or resets. A socket
//    returned by accept inherits the listening socket's window, message and
//    events. Notifications are posted messages, queued in the order the
//    sockets became ready, behind what was posted before; one socket's
//    FD_CLOSE follows its last FD_READ.
//  - closesocket keeps notifications already queued for that socket, as
//    Winsock does: they still arrive, and the descriptor number may already
//    belong to the next socket.
//  - bind lets a port held only by accepted connections or TIME_WAIT be bound
//    again, while a second bind to an endpoint someone listens on fails.
//  - send never raises SIGPIPE and never blocks.
//  - MessageBoxA is modal: it runs a nested message loop until the
//    desktop-user agent (platform/desktop_agent.h) answers; the agent is told
//    of the box, and its answer arrives, through posted messages.
//  - Socket handles are never 0, so 0 can mean "no socket". socket() fails
//    with WSANOTINITIALISED until WSAStartup has been called.
//  - Only connect waits; recv, send and accept never block.
//
// REQUIRES (non-Windows): translation units that include this header must not
// include the POSIX socket headers; the names below would clash with them.
#ifndef QUAYPORT_PLATFORM_PLATFORM_H_
#define QUAYPORT_PLATFORM_PLATFORM_H_

#ifdef _WIN32

#include <windows.h>
#include <winsock.h>
// After the two above: the TCP table with its owning processes.
#include <iphlpapi.h>

#include <cstdint>
// Winsock 2's name (winsock.h lacks it), taken by Winsock 1.1's setsockopt.
#ifndef SO_EXCLUSIVEADDRUSE
#define SO_EXCLUSIVEADDRUSE ((int)(~SO_REUSEADDR))
#endif

#else  // !_WIN32

#include <sys/types.h>  // u_short, u_long (no socket names)

#include <cstddef>
#include <cstdint>

// Win32's and Winsock's own names and spelling, kept as the system has them.
// NOLINTBEGIN(readability-identifier-naming)
// NOLINTBEGIN(modernize-use-using)
// NOLINTBEGIN(bugprone-reserved-identifier)

// ---- Basic types ----------------------------------------------------------

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef unsigned short ATOM;
typedef uintptr_t UINT_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef uint32_t COLORREF;

struct HWND__;
struct HINSTANCE__;
struct HMENU__;
struct HICON__;
struct HBRUSH__;
struct HHOOK__;
typedef HWND__* HWND;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef HMENU__* HMENU;
typedef HICON__* HICON;
typedef HICON HCURSOR;
typedef HBRUSH__* HBRUSH;
typedef HHOOK__* HHOOK;

#define WINAPI
#define CALLBACK

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define MAX_PATH 260

#define MAKEWORD(low, high) \
  ((WORD)(((BYTE)((low)&0xff)) | ((WORD)((BYTE)((high)&0xff))) << 8))
#define MAKELONG(low, high) \
  ((LONG)(((WORD)((low)&0xffff)) | ((DWORD)((WORD)((high)&0xffff))) << 16))
#define LOWORD(l) ((WORD)(((uintptr_t)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((uintptr_t)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((uintptr_t)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((uintptr_t)(w)) >> 8) & 0xff))

// ---- Windows and messages ---------------------------------------------------

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

// What WM_CREATE carries in lParam.
struct CREATESTRUCTA {
  void* lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};

struct POINT {
  int32_t x;
  int32_t y;
};

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_USER 0x0400
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define WM_APP 0x8000

// GetQueueStatus classes.
#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_ALLPOSTMESSAGE 0x0100
#define QS_RAWINPUT 0x0400
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS \
  (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_ALLEVENTS | QS_SENDMESSAGE)

#define USER_TIMER_MINIMUM 0x0000000Au
#define USER_TIMER_MAXIMUM 0x7FFFFFFFu

#define WS_POPUP 0x80000000u
#define WS_MINIMIZE 0x20000000u
#define WS_EX_TOOLWINDOW 0x00000080u

#define HWND_MESSAGE ((HWND)(intptr_t)-3)

#define MB_OK 0x00000000u
#define MB_YESNO 0x00000004u
#define MB_ICONQUESTION 0x00000020u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u

#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

// Registers a window class for this process. Returns 0 when a class of that
// name (letter case ignored) is already registered for the instance.
ATOM RegisterClassA(const WNDCLASSA* windowClass);
// Fails while windows of the class still exist.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);

// Creates a window of a registered class; sends WM_CREATE (lParam: the
// CREATESTRUCTA) before returning, and gives null when that returns -1.
// Window handles are small, unique, never reused numbers (like Windows'),
// positive as 32-bit signed numbers.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName,
                     DWORD style, int x, int y, int width, int height,
                     HWND parent, HMENU menu, HINSTANCE instance, void* param);
// Sends WM_DESTROY, then forgets the window; later messages to it are dropped.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Calls the window procedure at once, on the calling (GUI) thread. Returns 0
// for a window that does not exist.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a message for the GUI thread. Safe to call from any thread. FALSE
// for a window that does not exist; a null window posts a thread message.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Waits for the next message (of `window` and within the range, when
// given). Returns FALSE for WM_QUIT, which PostQuitMessage requests once the
// messages posted before it have been taken.
BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax);
// Takes (PM_REMOVE) or copies (PM_NOREMOVE) the first queued message that
// matches the filter, without waiting; FALSE when there is none. A requested
// quit is returned as WM_QUIT only when the filter admits WM_QUIT.
BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax,
                  UINT removeFlags);
BOOL TranslateMessage(const MSG* message);
// Calls the window procedure; a WM_TIMER whose lParam names a timer
// procedure calls that instead (also for a thread timer, whose window is
// null).
LRESULT DispatchMessageA(const MSG* message);
void PostQuitMessage(int exitCode);

// The message queue keeps Windows' order. GetMessageA and PeekMessageA take,
// of what matches the filter: posted messages (PostMessageA and every socket
// notification, in the order they were posted), then a requested quit, then
// input (platform/desktop_agent.h), then WM_PAINT for a window with an
// invalid area, then WM_TIMER for a timer that is due. WM_PAINT and WM_TIMER
// are made when taken, never queued: a window has at most one WM_PAINT and a
// timer at most one WM_TIMER waiting, however long they waited.

typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

// Starts or restarts timer `id` of `window` (GUI thread), due every `elapse`
// milliseconds (clamped to USER_TIMER_MINIMUM..USER_TIMER_MAXIMUM), counted
// again from when its WM_TIMER is taken. A null window makes a thread timer
// with a new id (or restarts `id` when it is such a timer). WM_TIMER carries
// the id in wParam and `procedure` in lParam. Returns the id (1 for id 0 of
// a window), 0 on failure.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
// Stops the timer and drops its waiting WM_TIMER. FALSE when there is none.
BOOL KillTimer(HWND window, UINT_PTR id);

// HIWORD: the classes (QS_*) of `flags` that the queue holds now (QS_TIMER:
// a timer is due; QS_PAINT: a window is invalid). LOWORD: those that arrived
// since the last GetQueueStatus, GetMessageA or PeekMessageA; this call
// forgets the ones asked about.
DWORD GetQueueStatus(UINT flags);

// Hooks: WH_GETMESSAGE only, on the calling (GUI) thread. Each time
// GetMessageA or PeekMessageA is about to return a message, the newest hook's
// procedure is called with HC_ACTION, the PM_REMOVE flag of the call in
// wParam and the MSG in lParam, before the message is dispatched; it passes
// the call on with CallNextHookEx. `module` and `threadId` are not looked
// at (threadId 0 and GetCurrentThreadId() both mean this thread).
#define WH_GETMESSAGE 3
#define HC_ACTION 0
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);
HHOOK SetWindowsHookExA(int idHook, HOOKPROC procedure, HINSTANCE module,
                        DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// Marks the window's area invalid (any rectangle counts as all of it), so
// that WM_PAINT comes when nothing else waits. DefWindowProcA's WM_PAINT
// and ValidateRect make it valid again.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
// Milliseconds since an arbitrary start, as MSG.time counts them.
DWORD GetTickCount();

// Modal: runs a nested message loop until the desktop-user agent answers.
// Returns IDOK, IDYES or IDNO, or 0 when no agent can show the box.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// ---- Dialogs: enough to find and end an open message box -------------------
//
// Each open message box is a window of class "#32770" (registered by the
// layer) titled with its caption and owned by its MessageBoxA's owner. The
// layer keeps titles and owners of message boxes only: its other windows
// have no text and no owner here.

typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);
typedef intptr_t INT_PTR;

#define GW_OWNER 4

// The calling thread's id (the GUI thread's, where windows live).
DWORD GetCurrentThreadId();
// Calls `procedure` for each open message box of thread `threadId`, newest
// first (as Windows lists the topmost first), until it returns FALSE. The
// layer's other windows are message-only windows, which are not listed.
// FALSE when no window was listed.
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC procedure, LPARAM context);
// GW_OWNER only: a message box's owner, else null.
HWND GetWindow(HWND window, UINT command);
// Copies the window's title, cut to size - 1 characters and NUL-terminated;
// returns its length (0 for a window without one).
int GetWindowTextA(HWND window, LPSTR text, int size);
// The window's class name, copied as GetWindowTextA copies; 0 for no window.
int GetClassNameA(HWND window, LPSTR name, int size);
// Ends open message box `dialog`: its MessageBoxA returns `result` once the
// boxes opened after it have returned, and the desktop-user agent is told it
// is gone (platform/desktop_agent.h). FALSE for a window that is no open box
// or a box already answered or ended.
BOOL EndDialog(HWND dialog, INT_PTR result);

// The path of a loaded module (as given to dlopen); a null module names the
// executable. Returns the length copied, NUL-terminated; a path that does not
// fit is cut to size - 1 characters and `size` is returned. 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

// ---- Windows Sockets 1.1 ----------------------------------------------------

typedef uintptr_t SOCKET;

#define INVALID_SOCKET ((SOCKET)(~(SOCKET)0))
#define SOCKET_ERROR (-1)

// Winsock values; the layer translates them to the host system's.
#define AF_INET 2
#define SOCK_STREAM 1
#define IPPROTO_TCP 6
#define SOL_SOCKET 0xffff
#define SO_KEEPALIVE 0x0008
// Winsock's value, the complement of SO_REUSEADDR (4). Linux already keeps
// other sockets off a port one listens on, so the layer only records it.
#define SO_EXCLUSIVEADDRUSE ((int)(~0x0004))
#define TCP_NODELAY 0x0001
#define INADDR_ANY ((uint32_t)0x00000000)
#define INADDR_LOOPBACK ((uint32_t)0x7f000001)

#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_OOB 0x04
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20

#define WSAMAKESELECTREPLY(event, error) MAKELONG(event, error)
#define WSAGETSELECTEVENT(lParam) LOWORD(lParam)
#define WSAGETSELECTERROR(lParam) HIWORD(lParam)

#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEMSGSIZE 10040
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTUNREACH 10065
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
};

struct in_addr {
  uint32_t s_addr;  // 32 bits, as in Winsock (the system's u_long is wider)
};

struct sockaddr {
  u_short sa_family;
  char sa_data[14];
};

struct sockaddr_in {
  short sin_family;
  u_short sin_port;
  in_addr sin_addr;
  char sin_zero[8];
};

struct hostent {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;
};
#define h_addr h_addr_list[0]

int WSAStartup(WORD versionRequested, WSADATA* data);
int WSAGetLastError();

SOCKET socket(int family, int type, int protocol);
int bind(SOCKET s, const sockaddr* address, int length);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* address, int* length);
// Waits until the connection is made or refused (for tools and tests).
int connect(SOCKET s, const sockaddr* address, int length);
int getsockname(SOCKET s, sockaddr* address, int* length);
int getpeername(SOCKET s, sockaddr* address, int* length);
// Supports SOL_SOCKET/SO_KEEPALIVE, SOL_SOCKET/SO_EXCLUSIVEADDRUSE (before
// bind only, else WSAEINVAL, as on Windows) and IPPROTO_TCP/TCP_NODELAY;
// other options fail with WSAENOPROTOOPT, other levels with WSAEINVAL.
int setsockopt(SOCKET s, int level, int option, const char* value, int length);
// Makes the socket non-blocking and posts `message` to `window` for `events`
// (wParam: the socket; lParam: WSAMAKESELECTREPLY(event, error)). Replaces an
// earlier registration and re-enables every notification; events 0 stops
// them.
int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events);
// Flags must be 0. recv returns 0 at the peer's orderly close; with nothing
// to read, or no room to send, the call fails with WSAEWOULDBLOCK.
int recv(SOCKET s, char* buffer, int length, int flags);
int send(SOCKET s, const char* buffer, int length, int flags);
int closesocket(SOCKET s);
// Resolves a name or dotted address (IPv4); null and "" name this machine.
// Null with WSAHOST_NOT_FOUND for an unknown name. The result lives until the
// calling thread's next call.
hostent* gethostbyname(const char* name);
u_short htons(u_short value);
u_short ntohs(u_short value);
uint32_t htonl(uint32_t value);
uint32_t ntohl(uint32_t value);

// ---- Processes, their users, and the owners of TCP connections -----------
//
// Enough of kernel32, advapi32 and iphlpapi to tell whether the process at
// the other end of a loopback connection runs as the same user as this one.
// The Linux layer's TCP tables differ from Windows' where that is cheaper:
//  - the PID class holds one row for each connection of this process: the
//    row of its other end (whose local side is our peer), looked up in the
//    kernel by its four endpoints once per socket, instead of every
//    connection of the machine. It cannot name the process that owns that
//    end without searching every process's descriptors, so it names its
//    account: dwOwningPid is kOwnerAccountFlag | uid, which OpenProcess
//    opens as a stand-in process whose token's user is that account;
//  - the MODULE class holds the same rows with the real pid that holds the
//    other end, found by a walk over every process's descriptors that a
//    worker thread of the layer begins at accept; the call waits for a walk
//    not yet ended a quarter of a second at most, and names 0 after that.
// A connection whose other end has gone (reset before the accept, say) has
// no row. OpenProcess of a real pid gives the account that runs that
// process.

typedef void* HANDLE;
typedef void* PSID;
typedef DWORD* PDWORD;
typedef unsigned long ULONG;

#define ERROR_SUCCESS 0L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define NO_ERROR 0L

#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u
#define TOKEN_QUERY 0x0008u

// Only what the Linux layer fills in.
enum TOKEN_INFORMATION_CLASS { TokenUser = 1 };
enum TCP_TABLE_CLASS {
  TCP_TABLE_OWNER_PID_CONNECTIONS = 4,
  TCP_TABLE_OWNER_MODULE_CONNECTIONS = 7,
};

struct SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
};
struct TOKEN_USER {
  SID_AND_ATTRIBUTES User;
};

#define MIB_TCP_STATE_ESTAB 5

struct MIB_TCPROW_OWNER_PID {
  DWORD dwState;
  DWORD dwLocalAddr;   // network byte order
  DWORD dwLocalPort;   // network byte order, in the low 16 bits
  DWORD dwRemoteAddr;  // network byte order
  DWORD dwRemotePort;  // network byte order, in the low 16 bits
  DWORD dwOwningPid;
};
struct MIB_TCPTABLE_OWNER_PID {
  DWORD dwNumEntries;
  MIB_TCPROW_OWNER_PID table[1];
};

union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  int64_t QuadPart;
};
#define TCPIP_OWNING_MODULE_SIZE 16

// The Linux layer fills in the first six fields (liCreateTimestamp and
// OwningModuleInfo are zero); dwOwningPid is the real pid, or 0 where the
// holder of the socket cannot be seen.
struct MIB_TCPROW_OWNER_MODULE {
  DWORD dwState;
  DWORD dwLocalAddr;
  DWORD dwLocalPort;
  DWORD dwRemoteAddr;
  DWORD dwRemotePort;
  DWORD dwOwningPid;
  LARGE_INTEGER liCreateTimestamp;
  uint64_t OwningModuleInfo[TCPIP_OWNING_MODULE_SIZE];
};
struct MIB_TCPTABLE_OWNER_MODULE {
  DWORD dwNumEntries;
  MIB_TCPROW_OWNER_MODULE table[1];
};

// The Linux layer's account ids in dwOwningPid (above any real pid).
constexpr DWORD kOwnerAccountFlag = 0x80000000u;

DWORD GetLastError();
// The Linux layer loads no DLLs: no module of that name is loaded (null),
// and so no procedure of one is found.
HMODULE GetModuleHandleA(LPCSTR moduleName);
typedef intptr_t(WINAPI* FARPROC)();
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// A pseudo handle that needs no closing.
HANDLE GetCurrentProcess();
// Null (GetLastError: ERROR_INVALID_PARAMETER) when there is no such
// process.
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
// TokenUser only: a TOKEN_USER followed by its SID. FALSE with
// ERROR_INSUFFICIENT_BUFFER, and the size needed in *returned, when `size`
// is too small.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass,
                         void* buffer, DWORD size, DWORD* returned);
BOOL EqualSid(PSID first, PSID second);
BOOL CloseHandle(HANDLE handle);
// AF_INET only, and the two classes above (rows in no particular order;
// `order` is ignored; on Linux as described above).
// ERROR_INSUFFICIENT_BUFFER, with the size needed in *size, when the table does
// not fit.
DWORD GetExtendedTcpTable(void* table, DWORD* size, BOOL order, ULONG family,
                          TCP_TABLE_CLASS tableClass, ULONG reserved);

// NOLINTEND(bugprone-reserved-identifier)
// NOLINTEND(modernize-use-using)
// NOLINTEND(readability-identifier-naming)

#endif  // _WIN32

namespace platform {

// The plugin's one clock. Both functions read the same source, so that a
// duration measured by one agrees with the other.
//
// nowMicros: microseconds since an arbitrary start, never going back, for
// measuring durations (the turns' budget of 8 ms): fine enough for it on
// every system, where GetTickCount moves in steps of 10 to 16 ms on Windows
// (Windows: QueryPerformanceCounter; Linux: the monotonic clock, the one the
// layer's GetTickCount, MSG.time and timers read). Only differences of two
// readings mean anything.
uint64_t nowMicros();

// tickCount: the same clock in milliseconds, moved by a fixed offset, the
// one the plugin reads for every deadline (grace, prompt expiry, soft output
// bound, prompt rate). It starts where GetTickCount + offset stands at the
// first reading and wraps like GetTickCount every 2^32 ms (49.7 days of
// uptime). Ticks are compared only by unsigned difference
// (`now - since >= limit`), never by order. The offset is 0 but where the
// stand-in host or a test sets it, to run the deadlines across the wrap:
// on Windows it is read once, at the first call, from the environment
// variable kTickOffsetVariable (decimal; blackbox.exe --tick-start sets it
// before it loads the plugin); on Linux it is set by setTickOffset.
DWORD tickCount();

constexpr char kTickOffsetVariable[] = "QUAYPORT_TICK_OFFSET";

#ifndef _WIN32
// Moves tickCount() by `offset` from now on (the host's --tick-start, tests).
// GUI thread only.
void setTickOffset(DWORD offset);

// Moves the whole clock on by `micros` at once, as if that much time had
// passed: nowMicros, tickCount, GetTickCount, MSG.time and the layer's
// timers alike. For tests, which then need not sleep. GUI thread only.
void moveClockOn(uint64_t micros);

// The Linux layer's answers about one connection of its own, where Windows
// has only the whole tables of GetExtendedTcpTable: each costs the same
// whatever the number of connections of the process or the machine.
// GUI thread only.
//
// The row the PID class holds for the other end of `connection` (its
// account in dwOwningPid, as described there); false when the class holds
// none for it (not a connection this layer accepted or made, or its other
// end had gone when the layer looked, at the accept).
bool peerAccountRow(SOCKET connection, MIB_TCPROW_OWNER_PID* row);

// The pid the MODULE class names for the other end of `connection`, 0 when
// it names none. Never waits: 0 also while the walk that names it, begun at
// the accept, has not ended (peerProcessPending).
DWORD peerProcessId(SOCKET connection);

// True while the walk that names the process at the other end of
// `connection` has not ended.
bool peerProcessPending(SOCKET connection);

// After each walk that names processes from now on, `message` is posted to
// `window` (wParam and lParam 0), from the layer's worker thread; a null
// `window` posts nothing more.
void postWhenPeersNamed(HWND window, UINT message);
#endif

}  // namespace platform

#endif  // QUAYPORT_PLATFORM_PLATFORM_H_
