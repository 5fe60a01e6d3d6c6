#include "platform/posix/sys_tcp_table.h"

#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

namespace platform::posix::sys {
namespace {

// The kernel's state numbers, used as bit positions in state masks: 1 << 6 and 1 << 10 make 0x440,
// and 0xfff without those bits is 0xbbf.
constexpr unsigned kLinuxEstablished = 1;
constexpr unsigned kLinuxTimeWait = 6;
constexpr unsigned kLinuxListen = 10;
// Every state but TIME_WAIT and LISTEN.
constexpr uint32_t kWantedStates =
    0xfff & ~((1u << kLinuxTimeWait) | (1u << kLinuxListen));

// Owns a descriptor and closes it on every return path. It may hold a negative value from a failed
// socket(), which is not closed; copying is barred so that no descriptor is closed twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Sent to the kernel byte for byte, so the header must come first with the request directly behind
// it.
struct DiagRequest {
  nlmsghdr header;
  inet_diag_req_v2 request;
};

DiagRequest diagRequest(uint16_t flags) {
  DiagRequest message{};
  message.header.nlmsg_len = sizeof(message);
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = kWantedStates;
  // Both halves say "no cookie"; any other value would make an exact lookup compare it with the
  // socket's own cookie and fail.
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return message;
}

bool sendRequest(int fd, const DiagRequest& message) {
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  return sendto(fd, &message, sizeof(message), 0,
                reinterpret_cast<sockaddr*>(&kernel),
                sizeof(kernel)) == static_cast<ssize_t>(sizeof(message));
}

void addConnection(const inet_diag_msg& diag,
                   std::vector<TcpConnection>* connections) {
  TcpConnection connection{};
  // An IPv4 address fills just the first of the four address words and stays in network order.
  // Ports are converted: bytes 00 50 become 80.
  connection.localAddress = diag.id.idiag_src[0];
  connection.localPort = ntohs(diag.id.idiag_sport);
  connection.remoteAddress = diag.id.idiag_dst[0];
  connection.remotePort = ntohs(diag.id.idiag_dport);
  connection.uid = diag.idiag_uid;
  connection.established = diag.idiag_state == kLinuxEstablished;
  connection.inode = diag.idiag_inode;
  connections->push_back(connection);
}

// 1 when the dump ended, 0 while more follows, -1 on failure. With a
// `sequence`, messages that answer another request are skipped.
int readDumpPart(int fd, std::vector<TcpConnection>* connections,
                 uint32_t sequence = 0) {
  alignas(nlmsghdr) char buffer[32768];
  ssize_t received = recv(fd, buffer, sizeof(buffer), 0);
  if (received <= 0) return -1;
  size_t length = static_cast<size_t>(received);
  size_t offset = 0;
  // Each message is aligned to NLMSG_ALIGNTO within the datagram.
  while (length - offset >= sizeof(nlmsghdr)) {
    auto* header = reinterpret_cast<nlmsghdr*>(buffer + offset);
    size_t size = header->nlmsg_len;
    if (size < sizeof(nlmsghdr) || size > length - offset) return -1;
    offset += NLMSG_ALIGN(size);
    if (offset > length) offset = length;
    if (sequence != 0 && header->nlmsg_seq != sequence) continue;
    if (header->nlmsg_type == NLMSG_DONE) return 1;
    if (header->nlmsg_type == NLMSG_ERROR) return -1;
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      continue;
    }
    addConnection(*static_cast<inet_diag_msg*>(NLMSG_DATA(header)),
                  connections);
  }
  return 0;
}

// The kernel's filter that lets through the sockets with one of `ports` at
// either end. The kernel runs it from the start, going on by an op's `yes`
// when its condition holds and by its `no` when not; a socket that reaches
// the end exactly is let through, one sent 4 bytes past it left out. Its
// check follows the `yes` steps, so those go forward op by op: each
// condition (with its operand, the port, in the next op's `no`) steps on to
// a jump to the end when it holds, and over that jump to the next condition
// when not; the last one's `no` leaves the socket out.
std::vector<inet_diag_bc_op> portFilter(const std::vector<uint16_t>& ports) {
  constexpr uint16_t kOp = sizeof(inet_diag_bc_op);
  constexpr uint16_t kStep = 3 * kOp;  // condition, operand, jump
  std::vector<inet_diag_bc_op> program;
  const auto length = static_cast<uint16_t>(ports.size() * 2 * kStep);
  for (uint16_t port : ports) {
    for (unsigned char code : {static_cast<unsigned char>(INET_DIAG_BC_S_EQ),
                               static_cast<unsigned char>(INET_DIAG_BC_D_EQ)}) {
      auto offset = static_cast<uint16_t>(program.size() * kOp);
      auto left = static_cast<uint16_t>(length - offset);
      inet_diag_bc_op condition{};
      condition.code = code;
      condition.yes = 2 * kOp;
      condition.no = left == kStep ? left + 4 : kStep;
      inet_diag_bc_op operand{};
      operand.no = port;
      inet_diag_bc_op jump{};
      jump.code = INET_DIAG_BC_JMP;
      jump.yes = kOp;
      jump.no = static_cast<uint16_t>(left - 2 * kOp);
      program.insert(program.end(), {condition, operand, jump});
    }
  }
  return program;
}

// A dump of the sockets in `states`, through `filter` when it is not empty.
bool listFromDiagnostics(uint32_t states,
                         const std::vector<inet_diag_bc_op>& filter,
                         std::vector<TcpConnection>* connections) {
  Descriptor fd(
      socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  DiagRequest head = diagRequest(NLM_F_DUMP);
  head.request.idiag_states = states;
  size_t filterBytes = filter.size() * sizeof(inet_diag_bc_op);
  size_t attribute = filter.empty() ? 0 : RTA_SPACE(filterBytes);
  std::vector<char> message(NLMSG_ALIGN(sizeof(head)) + attribute, 0);
  head.header.nlmsg_len = static_cast<uint32_t>(message.size());
  std::memcpy(message.data(), &head, sizeof(head));
  if (!filter.empty()) {
    auto* rta =
        reinterpret_cast<rtattr*>(message.data() + NLMSG_ALIGN(sizeof(head)));
    rta->rta_type = INET_DIAG_REQ_BYTECODE;
    rta->rta_len = static_cast<uint16_t>(RTA_LENGTH(filterBytes));
    std::memcpy(RTA_DATA(rta), filter.data(), filterBytes);
  }
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (fd.get() < 0 ||
      sendto(fd.get(), message.data(), message.size(), 0,
             reinterpret_cast<sockaddr*>(&kernel),
             sizeof(kernel)) != static_cast<ssize_t>(message.size())) {
    return false;
  }
  // Bounded: a dump ends; this only guards against a kernel that never says
  // so.
  constexpr int kMaxParts = 1 << 16;
  for (int part = 0; part < kMaxParts; ++part) {
    int status = readDumpPart(fd.get(), connections);
    if (status != 0) return status > 0;
  }
  return false;
}

bool listFromProc(std::vector<TcpConnection>* connections) {
  std::FILE* file = std::fopen("/proc/net/tcp", "re");
  if (!file) return false;
  char line[512];
  // The first line holds column titles. Reading it also proves the table readable, so a table
  // without connections still returns true.
  bool headerRead = std::fgets(line, sizeof line, file) != nullptr;
  while (headerRead && std::fgets(line, sizeof line, file)) {
    unsigned slot, localAddress, localPort, remoteAddress, remotePort, state;
    unsigned long txQueue, rxQueue, timerWhen, retransmits;
    unsigned timerActive, uid, timeouts;
    unsigned long long inode;
    // A row counts only if all 14 fields parse. State is hexadecimal: 0A is 10, a listener, whose
    // bit is not in the mask. Ports are printed in host order, so 0050 is 80 without ntohs.
    if (std::sscanf(line,
                    " %u: %8X:%4X %8X:%4X %2X %lX:%lX %X:%lX %lX %u %u %llu",
                    &slot, &localAddress, &localPort, &remoteAddress,
                    &remotePort, &state, &txQueue, &rxQueue, &timerActive,
                    &timerWhen, &retransmits, &uid, &timeouts, &inode) != 14 ||
        !(kWantedStates & (1u << state))) {
      continue;
    }
    // The addresses are the in-memory words, in network byte order already.
    connections->push_back(
        TcpConnection{localAddress, static_cast<uint16_t>(localPort),
                      remoteAddress, static_cast<uint16_t>(remotePort), uid,
                      state == kLinuxEstablished, inode});
  }
  std::fclose(file);
  return headerRead;
}

// Calls visit(name) for each entry of `directory` but "." and "..".
template <typename Visit>
void forEachEntry(const std::string& directory, Visit visit) {
  DIR* listing = opendir(directory.c_str());
  // A directory that cannot be opened is passed over, such as that of a process that has just
  // exited or belongs to another account.
  if (!listing) return;
  while (dirent* entry = readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    visit(entry->d_name);
  }
  closedir(listing);
}

// The socket for the questions about single connections, opened once: a
// question at every accept must not need a descriptor of its own (near the
// descriptor limit there would be none, and the peer could not be named).
int diagnosticsSocket() {
  static int fd = -1;
  if (fd < 0) {
    fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  }
  return fd;
}

}  // namespace

bool findTcpConnection(uint32_t localAddress, uint16_t localPort,
                       uint32_t remoteAddress, uint16_t remotePort,
                       TcpConnection* connection) {
  static uint32_t lastSequence = 0;
  int fd = diagnosticsSocket();
  DiagRequest message = diagRequest(0);
  if (++lastSequence == 0) ++lastSequence;  // 0 would match every answer
  message.header.nlmsg_seq = lastSequence;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_src[0] = localAddress;
  message.request.id.idiag_sport = htons(localPort);
  message.request.id.idiag_dst[0] = remoteAddress;
  message.request.id.idiag_dport = htons(remotePort);
  if (fd < 0 || !sendRequest(fd, message)) return false;
  std::vector<TcpConnection> found;
  // One answer, the connection or an error when there is none, maybe behind
  // the late answer to an earlier question that failed.
  constexpr int kMaxDatagrams = 8;
  for (int i = 0; i < kMaxDatagrams && found.empty(); ++i) {
    int status = readDumpPart(fd, &found, message.header.nlmsg_seq);
    if (status < 0 && found.empty()) return false;
  }
  if (found.empty()) return false;
  *connection = found.front();
  return true;
}

namespace {

// A process and how many descriptors it holds.
struct ProcessSize {
  uint32_t pid;
  off_t descriptors;
};

// Every process this one may inspect, those with the fewest descriptors
// first (among equals the newest): a connection just accepted is most often
// a client's, a small process, while the processes that hold thousands of
// sockets (browsers, servers) would make the walk long, and the walk ends
// once every inode is found. Linux gives a process's count of descriptors as
// the size of its /proc/PID/fd (since 6.2; 0 before, and then the newest
// come first), so the order costs one stat a process, not a listing.
std::vector<ProcessSize> walkOrder() {
  std::vector<ProcessSize> processes;
  forEachEntry("/proc", [&](const char* name) {
    if (name[0] < '0' || name[0] > '9') return;
    struct stat status {};
    std::string fds = std::string("/proc/") + name + "/fd";
    if (stat(fds.c_str(), &status) != 0) return;
    processes.push_back({static_cast<uint32_t>(std::strtoul(name, nullptr, 10)),
                         status.st_size});
  });
  std::sort(processes.begin(), processes.end(),
            [](const ProcessSize& a, const ProcessSize& b) {
              return a.descriptors != b.descriptors
                         ? a.descriptors < b.descriptors
                         : a.pid > b.pid;
            });
  return processes;
}

}  // namespace

std::vector<uint32_t> processesHolding(const std::vector<uint64_t>& inodes,
                                       const std::vector<uint32_t>& first) {
  std::unordered_map<uint64_t, uint32_t> holder;
  for (uint64_t inode : inodes) {
    if (inode != 0) holder.emplace(inode, 0);
  }
  size_t unfound = holder.size();
  // Looks at the descriptors of process `pid`; true once all are found.
  auto lookAt = [&](uint32_t pid) {
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    forEachEntry(fds, [&](const char* fd) {
      if (unfound == 0) return;
      char target[64];
      ssize_t length =
          readlink((fds + "/" + fd).c_str(), target, sizeof(target) - 1);
      if (length <= 0) return;
      target[length] = 0;
      unsigned long long inode = 0;
      if (std::sscanf(target, "socket:[%llu]", &inode) != 1) return;
      auto found = holder.find(inode);
      if (found != holder.end() && found->second == 0) {
        found->second = pid;
        --unfound;
      }
    });
    return unfound == 0;
  };
  bool done = unfound == 0;
  for (size_t i = 0; i < first.size() && !done; ++i) done = lookAt(first[i]);
  if (!done) {
    for (const ProcessSize& process : walkOrder()) {
      if (std::find(first.begin(), first.end(), process.pid) != first.end()) {
        continue;
      }
      if (lookAt(process.pid)) break;
    }
  }
  std::vector<uint32_t> pids;
  pids.reserve(inodes.size());
  for (uint64_t inode : inodes) {
    auto found = holder.find(inode);
    pids.push_back(found == holder.end() ? 0 : found->second);
  }
  return pids;
}

bool listTcpConnections(std::vector<TcpConnection>* connections) {
  connections->clear();
  if (listFromDiagnostics(kWantedStates, {}, connections)) return true;
  connections->clear();
  return listFromProc(connections);
}

bool listTcpListeners(std::vector<TcpConnection>* listeners) {
  listeners->clear();
  return listFromDiagnostics(1u << kLinuxListen, {}, listeners);
}

bool listTcpConnectionsAt(const std::vector<uint16_t>& ports,
                          std::vector<TcpConnection>* connections) {
  connections->clear();
  if (ports.empty()) return true;
  return listFromDiagnostics(kWantedStates, portFilter(ports), connections);
}

}  // namespace platform::posix::sys
