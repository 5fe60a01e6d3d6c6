// The whole way of a received text: the plugin starts on the fake host over
// a scripted platform, and the input is a script of what the clients and the
// shell do. Every text then takes the event window's path: FD_READ, receive,
// the HTTP guard, the authorization gate, lookup, parsing, the handler, and
// the reply through the output queue.
//
// The script has one record a line; its first character says what happens,
// and the rest follows it without a blank:
//   >KTEXT   client K (a digit 0-7) sends TEXT (connecting first when it has
//            no open connection); then queued messages are dispatched
//   +KTEXT   the same, without dispatching: texts pile up for one read
//   fKTEXT   client K sends TEXT on a framed connection: queued messages are
//            dispatched; when the connection has not asked yet, it sends
//            Framing("NUL") and its NUL on its own first; then TEXT, and
//            queued messages are dispatched
//   xK       client K closes its end
//   wKN      client K read all it was sent; its socket now takes N bytes
//            more (no N: any number)
//   y n z    the open message box is answered yes / no / not at all (inside
//            a box, further records run in its modal loop)
//   r d      the shell sends BB_RECONFIGURE / BB_DESKTOPINFO
//   bTEXT    the shell broadcasts TEXT as a bro@m
//   sKEY: VALUE   a setting (e.g. "sQuayport.auth.demo: 1")
//   vVALUE   one more "Quayport.bind:" value
//   hTEXT    the host's version text
//   lN       at most N sockets may be open at once
//   tN       N milliseconds pass (no N: 1000): the plugin's housekeeping
//            timer fires when it falls due, so grace times, the soft output
//            bound and prompts run out; an overdue prompt's box is ended
//   cN       from now on each recv and send takes N microseconds of the
//            turns' budget (at most 100000), which the deadlines do not see
// TEXT is the rest of the line with the escapes \n \r \t \0 \\ and \xHH.
// Setting records before the first other record apply before the plugin
// starts; later ones at the next reconfiguration.
//
// What must hold, whatever the script:
//  - every text a client receives ends with its NUL and has at most 1023
//    characters; a connection that stays open never holds a cut text;
//  - an undecided or refused client receives nothing but "NOT AUTHORIZED";
//  - a connection whose first text begins with "GET " or "POST ", or whose
//    text holds a line starting with "Host:", is closed and receives nothing
//    more;
//  - flow control changes nothing a client receives: run again with every
//    socket taking all it is given, a connection that stays open receives
//    the same bytes, and one that the plugin closes a part of them from the
//    start (a text is never cut, dropped or reordered by a full socket);
//  - no call on a socket handle that is not open (a stale handle may name
//    another connection), no endless messages, a bounded nesting of modal
//    loops; at the end every socket is closed, the window is gone and
//    unregistered, and every menu call named a menu the host held;
//  - a framed connection's texts do not depend on how reads split them: run
//    again with every "f" text sent one byte per read, each connection
//    receives the same bytes and the host ends with the same settings writes
//    and menus (checked when every "f" text went to a framed connection and
//    no script text of it holds "Framing(", which could change the framing
//    inside a text);
//  - no crash, leak or undefined behaviour (ASan, UBSan, LeakSanitizer).
//
// With RECEIVE_PATH_TRACE set in the environment, what each connection
// received is printed at the end of each input (for reading a reproducer).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/entry_points.h"
#include "api/host_api.h"
#include "base/ascii.h"
#include "commands/command_client.h"
#include "net/client.h"
#include "tests/fuzz/scripted_platform.h"
#include "tests/unit/fake_host.h"

namespace {

constexpr int kClients = 8;
constexpr size_t kTextLimit = 1023;
constexpr size_t kNone = SIZE_MAX;
constexpr int kModalDepthLimit = 8;
constexpr size_t kDescriptorLimitCap = 4096;
constexpr char kRefusal[] = "NOT AUTHORIZED";  // with its NUL: 15 bytes
const HINSTANCE kPluginInstance = reinterpret_cast<HINSTANCE>(0x400000);

struct Record {
  char op = 0;
  int client = 0;
  std::string text;
};

// What the target learns about one connection while the script runs.
struct ConnectionView {
  bool readOnce = false;
  // Received bytes when a text marked it as HTTP: a first text that began
  // with a request line, or one with a Host line. (Notifications sent before
  // that text was read are no reply to it.)
  size_t silentFrom = kNone;
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = quayport::foldCase(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string unescape(const char* begin, const char* end) {
  std::string out;
  for (const char* at = begin; at < end; ++at) {
    if (*at != '\\' || at + 1 == end) {
      out += *at;
      continue;
    }
    char kind = *++at;
    switch (kind) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '0':
        out += '\0';
        break;
      case '\\':
        out += '\\';
        break;
      case 'x':
        if (end - at > 2 && hexValue(at[1]) >= 0 && hexValue(at[2]) >= 0) {
          out += static_cast<char>(hexValue(at[1]) * 16 + hexValue(at[2]));
          at += 2;
        } else {
          out += "\\x";
        }
        break;
      default:
        out += '\\';
        out += kind;
        break;
    }
  }
  return out;
}

bool takesClient(char op) {
  return op == '>' || op == '+' || op == 'f' || op == 'x' || op == 'w';
}

// Whether `text` holds "framing(", letter case ignored.
bool holdsFramingName(const std::string& text) {
  static const char kName[] = "framing(";
  std::string folded;
  for (char c : text) folded += quayport::foldCase(c);
  return folded.find(kName) != std::string::npos;
}

bool isSetup(char op) {
  return op == 's' || op == 'v' || op == 'h' || op == 'l';
}

bool isAnswer(char op) { return op == 'y' || op == 'n' || op == 'z'; }

constexpr size_t kDefaultPassMillis = 1000;
constexpr size_t kMostMicrosPerCall = 100000;

size_t parseCount(const std::string& text, size_t none) {
  if (text.empty()) return none;
  size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = std::min<size_t>(value * 10 + static_cast<size_t>(c - '0'),
                             size_t{1} << 30);
  }
  return value;
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool lineStartsWithHost(const std::string& text, size_t at) {
  static const char kHost[] = "host:";
  for (size_t i = 0; kHost[i] != 0; ++i) {
    if (at + i >= text.size() || quayport::foldCase(text[at + i]) != kHost[i]) {
      return false;
    }
  }
  return true;
}

// A line starting with "Host:", at the start or after a line feed.
bool holdsHostLine(const std::string& text) {
  if (lineStartsWithHost(text, 0)) return true;
  for (size_t at = text.find('\n'); at != std::string::npos;
       at = text.find('\n', at + 1)) {
    if (lineStartsWithHost(text, at + 1)) return true;
  }
  return false;
}

bool isPermitted(quayport::AuthState state) {
  return state != quayport::AuthPending && state != quayport::AuthDenied;
}

// What one run of a script left with the peers and the host.
struct Outcome {
  std::vector<std::string> streams;  // by connection number
  std::vector<bool> closedByPlugin;
  std::vector<size_t> closedAs;     // scripted::Peer::closedAs
  std::vector<int> clients;         // the script's client of each connection
  std::vector<std::string> writes;  // the host's settings writes, in order
  size_t liveMenus = 0;
  // Every "f" text went to a framed connection, and no text sent on a
  // connection that had one held "Framing(".
  bool splitComparable = true;
};

// How a run treats flow control and framed texts.
enum class Mode {
  kWhole,        // every socket takes all it is given; texts sent whole
  kFlowControl,  // "w" records limit what the sockets take
  kSplit,        // as kWhole, but "f" texts are sent one byte per read
};

class Run {
 public:
  // Without flow control, every socket takes all it is given ("w" records
  // are ignored).
  Run(const uint8_t* data, size_t size, Mode mode)
      : at_(reinterpret_cast<const char*>(data)),
        end_(reinterpret_cast<const char*>(data) + size),
        flowControl_(mode == Mode::kFlowControl),
        split_(mode == Mode::kSplit) {}

  // Runs the script and checks what must hold; with `unblocked`, the outcome
  // of the same script without flow control, also that flow control changed
  // nothing a client receives: a connection still open received the same
  // bytes, one the plugin closed received a part of them from the start.
  Outcome execute(const Outcome* unblocked) {
    fakehost::reset();
    scripted::Observer observer;
    observer.onRead = [this](size_t id, const std::string& bytes) {
      onRead(id, bytes);
    };
    observer.onSend = [this](size_t, SOCKET s, const std::string& bytes) {
      onSend(s, bytes);
    };
    observer.modalLoop = [this](UINT type) { return modalLoop(type); };
    scripted::reset(observer);

    Record record;
    while (next(record)) apply(record);
    startOnce();
    drainOutput();
    if (std::getenv("RECEIVE_PATH_TRACE")) trace();
    checkStreams();
    Outcome outcome = collect();
    outcome.splitComparable = splitComparable();
    if (unblocked && flowControl_) compare(outcome, *unblocked);
    if (unblocked && split_) compareSplit(outcome, *unblocked);
    endPlugin(kPluginInstance);
    checkEnd();
    scripted::reset(scripted::Observer());
    return outcome;
  }

 private:
  bool next(Record& record) {
    if (at_ >= end_) return false;
    const char* lineEnd = std::find(at_, end_, '\n');
    record.op = *at_;
    const char* text = at_ + 1;
    record.client = 0;
    if (takesClient(record.op) && text < lineEnd) {
      record.client = (*text - '0') & (kClients - 1);
      ++text;
    }
    record.text = unescape(std::min(text, lineEnd), lineEnd);
    at_ = lineEnd < end_ ? lineEnd + 1 : end_;
    return true;
  }

  void startOnce() {
    if (started_) return;
    started_ = true;
    beginPlugin(kPluginInstance);
    scripted::pump();
  }

  void applySetting(const Record& record) {
    fakehost::State& host = fakehost::state();
    switch (record.op) {
      case 's': {
        size_t colon = record.text.find(':');
        size_t keyEnd =
            colon == std::string::npos ? record.text.size() : colon + 1;
        size_t valueAt = record.text.find_first_not_of(' ', keyEnd);
        host.settings[record.text.substr(0, keyEnd)] =
            valueAt == std::string::npos ? "" : record.text.substr(valueAt);
        break;
      }
      case 'v':
        host.bindValues.push_back(record.text);
        break;
      case 'h':
        host.version = record.text;
        break;
      case 'l':
        scripted::setDescriptorLimit(
            std::min(parseCount(record.text, 0), kDescriptorLimitCap));
        break;
    }
  }

  // The open connection of client `index`, connecting one when there is
  // none. False when the connection is refused.
  bool connectionOf(int index, size_t& id) {
    if (hasConnection_[index]) {
      const scripted::Peer& far = scripted::peer(connection_[index]);
      if (!far.pluginClosed && !far.peerClosed) {
        id = connection_[index];
        return true;
      }
    }
    if (!scripted::connectPeer(id)) return false;
    views_.resize(scripted::peerCount());
    sentBy_.resize(scripted::peerCount());
    hasConnection_[index] = true;
    clientOf_.resize(scripted::peerCount());
    clientOf_[id] = index;
    connection_[index] = id;
    return true;
  }

  void apply(const Record& record) {
    if (isSetup(record.op)) {
      applySetting(record);
      return;
    }
    startOnce();
    size_t id;
    switch (record.op) {
      case '>':
      case '+':
        if (!connectionOf(record.client, id)) break;
        scripted::peerSends(id, record.text);
        sentBy_[id].script += record.text;
        if (record.op == '+') return;
        break;
      case 'f':
        if (!connectionOf(record.client, id)) break;
        sendFramed(id, record.text);
        break;
      case 'x':
        if (hasConnection_[record.client]) {
          scripted::peerCloses(connection_[record.client]);
        }
        break;
      case 'w':
        if (flowControl_ && hasConnection_[record.client]) {
          scripted::peerMakesRoom(
              connection_[record.client],
              parseCount(record.text, scripted::kUnlimitedRoom));
        }
        break;
      case 'r':
        scripted::hostSendsToRegistered(kBBReconfigure, 0, 0);
        break;
      case 'd':
        scripted::hostSendsToRegistered(kBBDesktopInfo, 0, 0);
        break;
      case 't':
        scripted::passTime(parseCount(record.text, kDefaultPassMillis));
        break;
      case 'c':
        scripted::workTakes(
            std::min(parseCount(record.text, 0), kMostMicrosPerCall));
        break;
      case 'b': {
        // As a bro@m arrives from another plugin: one text, cut at its NUL.
        std::string text = record.text.c_str();
        text.resize(std::min(text.size(), kTextLimit));
        SendMessageA(nullptr, kBBBroadcast, 0,
                     reinterpret_cast<LPARAM>(text.c_str()));
        break;
      }
      default:
        break;
    }
    scripted::pump();
  }

  // Client `id`'s framed text: asks for framing once, then sends the text
  // whole or, in a split run, one byte per read. A pump may run a modal
  // loop that connects more clients (sentBy_ grows): its entry is looked up
  // again after each.
  void sendFramed(size_t id, const std::string& text) {
    // What other clients piled up runs first, so that none of it falls
    // between the bytes of a split run (their effects on this client would
    // then come at other places of its stream).
    scripted::pump();
    sentBy_[id].script += text;
    sentBy_[id].framedText = true;
    if (!sentBy_[id].askedFraming) {
      sentBy_[id].askedFraming = true;
      scripted::peerSends(id, std::string("Framing(\"NUL\")") + '\0');
      scripted::pump();
    }
    quayport::ClientRef client =
        quayport::findClient(scripted::peer(id).handle);
    if (!client || !quayport::commandsOf(*client).framed)
      sentBy_[id].unframedText = true;
    if (!split_) {
      scripted::peerSends(id, text);
      return;
    }
    // A modal loop opened by one of the bytes runs later records before the
    // rest of this one is sent, so the stream itself differs from the
    // whole run's: such a run is not compared.
    int modalLoopsBefore = modalLoops_;
    for (char c : text) {
      scripted::peerSends(id, std::string(1, c));
      scripted::pump();
    }
    if (modalLoops_ != modalLoopsBefore) sentBy_[id].unframedText = true;
  }

  bool splitComparable() const {
    for (const Sent& sent : sentBy_) {
      if (!sent.framedText) continue;
      if (sent.unframedText || holdsFramingName(sent.script)) return false;
    }
    return true;
  }

  int modalLoop(UINT type) {
    ++modalLoops_;
    if (++modalDepth_ > kModalDepthLimit) {
      scripted::fail("modal loops nest deeper than " +
                     std::to_string(kModalDepthLimit));
    }
    scripted::pump();
    int answer = 0;
    Record record;
    // An overdue prompt's box is ended by the plugin: its loop returns.
    while (!scripted::innermostBoxEnded(&answer) && next(record)) {
      if (isAnswer(record.op)) {
        answer = answerFor(record.op, type);
        break;
      }
      apply(record);
    }
    --modalDepth_;
    return answer;
  }

  static int answerFor(char op, UINT type) {
    if (op == 'z') return 0;
    if ((type & MB_YESNO) != MB_YESNO) return IDOK;
    return op == 'y' ? IDYES : IDNO;
  }

  void onRead(size_t id, const std::string& bytes) {
    ConnectionView& view = views_[id];
    // Only read framing checks for HTTP: a framed connection began with
    // texts no browser sends.
    quayport::ClientRef client =
        quayport::findClient(scripted::peer(id).handle);
    if (client && quayport::commandsOf(*client).framed) {
      view.readOnce = true;
      return;
    }
    std::string text = bytes.c_str();  // a text ends at its first NUL
    bool firstText = !view.readOnce;
    view.readOnce = true;
    bool requestLine =
        firstText && (startsWith(text, "GET ") || startsWith(text, "POST "));
    if ((requestLine || holdsHostLine(text)) && view.silentFrom == kNone) {
      view.silentFrom = scripted::peer(id).received.size();
    }
  }

  void onSend(SOCKET s, const std::string& bytes) {
    quayport::ClientRef client = quayport::findClient(s);
    if (!client) {
      scripted::fail("send on socket " + std::to_string(s) +
                     ", which no listed client holds");
    }
    // Without flow control nothing is queued: each send is one whole text,
    // sent as it is made, so the client's state now is its state then.
    if (!flowControl_ && !isPermitted(client->authState) &&
        bytes != std::string(kRefusal, sizeof(kRefusal))) {
      scripted::fail(std::string("an unauthorized client got a reply: ") +
                     bytes.c_str());
    }
  }

  // Every reader reads again without limit, so all queued output is sent.
  void drainOutput() {
    for (size_t id = 0; id < scripted::peerCount(); ++id) {
      scripted::peerMakesRoom(id, scripted::kUnlimitedRoom);
    }
    scripted::pump();
  }

  void trace() const {
    for (size_t id = 0; id < scripted::peerCount(); ++id) {
      const scripted::Peer& far = scripted::peer(id);
      std::string shown;
      for (char c : far.received) {
        if (c == 0) {
          shown += "\\0";
        } else if (static_cast<unsigned char>(c) < 0x20) {
          shown += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) +
                   "0123456789abcdef"[c & 0xf];
        } else {
          shown += c;
        }
      }
      std::fprintf(stderr, "connection %zu%s: %s\n", id,
                   far.pluginClosed ? " (closed by the plugin)" : "",
                   shown.c_str());
    }
  }

  Outcome collect() const {
    Outcome outcome;
    outcome.clients = clientOf_;
    for (size_t id = 0; id < scripted::peerCount(); ++id) {
      outcome.streams.push_back(scripted::peer(id).received);
      outcome.closedByPlugin.push_back(scripted::peer(id).pluginClosed);
      outcome.closedAs.push_back(scripted::peer(id).closedAs);
    }
    outcome.writes = fakehost::state().writes;
    outcome.liveMenus = fakehost::state().liveMenus.size();
    return outcome;
  }

  // A run with framed texts split into one-byte reads against the same
  // script sent whole.
  static void compareSplit(const Outcome& split, const Outcome& whole) {
    if (!split.splitComparable || !whole.splitComparable) return;
    if (split.streams != whole.streams) {
      for (size_t id = 0; id < split.streams.size(); ++id) {
        if (id >= whole.streams.size() ||
            split.streams[id] != whole.streams[id]) {
          scripted::fail("connection " + std::to_string(id) +
                         ": split framed reads changed what it received");
        }
      }
      scripted::fail("split framed reads changed the number of connections");
    }
    if (split.closedByPlugin != whole.closedByPlugin) {
      scripted::fail("split framed reads changed which connections closed");
    }
    if (split.writes != whole.writes || split.liveMenus != whole.liveMenus) {
      scripted::fail("split framed reads changed what the host was asked");
    }
  }

  static void compare(const Outcome& blocked, const Outcome& unblocked) {
    // The connections both runs opened for the same clients in turn.
    size_t common = 0;
    while (common < blocked.clients.size() &&
           common < unblocked.clients.size() &&
           blocked.clients[common] == unblocked.clients[common]) {
      ++common;
    }
    // A bound on full queues (the output limit; the soft bound, once time
    // passes) may close a connection here that the run without flow control
    // kept. From then on the runs may differ in anything (its client
    // connects again, say); what still holds is that the first connection
    // so closed received a part of the other run's bytes from the start.
    size_t dropped = common;
    for (size_t id = 0; id < common; ++id) {
      if (blocked.closedByPlugin[id] && !unblocked.closedByPlugin[id] &&
          (dropped == common ||
           blocked.closedAs[id] < blocked.closedAs[dropped])) {
        dropped = id;
      }
    }
    if (dropped == common &&
        (blocked.streams.size() != unblocked.streams.size() ||
         common != blocked.streams.size())) {
      scripted::fail("flow control changed the number of connections");
    }
    for (size_t id = 0; id < common; ++id) {
      if (dropped != common && id != dropped) continue;
      const std::string& got = blocked.streams[id];
      const std::string& whole = unblocked.streams[id];
      std::string where = "connection " + std::to_string(id) + ": ";
      if (!blocked.closedByPlugin[id] && got != whole) {
        scripted::fail(where + "flow control changed what it received");
      }
      if (whole.compare(0, got.size(), got) != 0) {
        scripted::fail(where + "flow control cut or reordered its texts");
      }
    }
  }

  void checkStreams() const {
    for (size_t id = 0; id < scripted::peerCount(); ++id) {
      checkStream(id, scripted::peer(id), views_[id]);
    }
  }

  static void checkStream(size_t id, const scripted::Peer& far,
                          const ConnectionView& view) {
    const std::string& stream = far.received;
    std::string where = "connection " + std::to_string(id) + ": ";
    size_t textStart = 0;
    for (size_t i = 0; i <= stream.size(); ++i) {
      if (i - textStart > kTextLimit) {
        scripted::fail(where + "a text of more than 1023 characters");
      }
      if (i < stream.size() && stream[i] == 0) textStart = i + 1;
    }
    if (!far.pluginClosed && textStart != stream.size()) {
      scripted::fail(where + "an open connection holds a cut text");
    }
    if (view.silentFrom != kNone &&
        (!far.pluginClosed || stream.size() != view.silentFrom)) {
      scripted::fail(where + "HTTP did not close it unanswered");
    }
  }

  static void checkEnd() {
    if (scripted::openSocketCount() != 0) {
      scripted::fail(std::to_string(scripted::openSocketCount()) +
                     " sockets open after endPlugin");
    }
    if (scripted::windowCount() != 0 ||
        scripted::registeredWindowCount() != 0) {
      scripted::fail("a window outlived endPlugin or stayed registered");
    }
    if (fakehost::state().badMenuCalls != 0) {
      scripted::fail("a menu call named a menu the host does not hold");
    }
  }

  const char* at_;
  const char* end_;
  const bool flowControl_;
  const bool split_;
  bool started_ = false;
  int modalDepth_ = 0;
  int modalLoops_ = 0;  // modal loops entered so far
  bool hasConnection_[kClients] = {};
  size_t connection_[kClients] = {};
  std::vector<ConnectionView> views_;
  std::vector<int> clientOf_;  // by connection number
  // What the script sent on each connection.
  struct Sent {
    std::string script;         // every text of the script's records
    bool askedFraming = false;  // the target sent Framing("NUL")
    bool framedText = false;    // an "f" record sent on it
    bool unframedText = false;  // one found it not framed, or a modal
                                // loop came between its bytes
  };
  std::vector<Sent> sentBy_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Outcome unblocked = Run(data, size, Mode::kWhole).execute(nullptr);
  Run(data, size, Mode::kFlowControl).execute(&unblocked);
  Run(data, size, Mode::kSplit).execute(&unblocked);
  return 0;
}
