// HeadlessBrowser: Chromium spawned in a process group of its own.
#include "tests/e2e/headless_browser.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace e2e {
namespace {

constexpr int kTermTimeoutMs = 5000;
constexpr int kPollMs = 10;

std::string onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// What Chromium needs to run headless and quiet here: no GPU, a fresh
// profile, and no sandbox when we are root (it refuses to start as root with
// one). It must reach nothing but loopback: its own background traffic is
// turned off, every host name but 127.0.0.1 fails to resolve, and whatever is
// left goes to a proxy on a loopback port nothing listens on (loopback itself
// never goes through a proxy).
std::vector<std::string> chromiumArguments(const std::string& url,
                                           const std::string& profileDir) {
  std::vector<std::string> words = {
      chromiumPath(),
      "--headless",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-domain-reliability",
      "--disable-sync",
      "--disable-extensions",
      "--no-pings",
      "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
      "--proxy-server=http://127.0.0.1:9",
      "--user-data-dir=" + profileDir,
  };
  if (geteuid() == 0) words.push_back("--no-sandbox");
  words.push_back(url);
  return words;
}

}  // namespace

std::string chromiumPath() {
  const char* configured = std::getenv("QUAY_CHROMIUM");
  if (configured != nullptr && *configured != '\0') return configured;
  for (const char* name : {"chromium", "chromium-browser"}) {
    std::string found = onPath(name);
    if (!found.empty()) return found;
  }
  return "";
}

HeadlessBrowser::~HeadlessBrowser() { stop(); }

bool HeadlessBrowser::start(const std::string& url, const std::string& workDir,
                            std::string* error) {
  std::string profileDir = workDir + "/profile";
  std::error_code made;
  std::filesystem::create_directories(profileDir, made);
  if (made) {
    *error = "cannot make " + profileDir + ": " + made.message();
    return false;
  }
  logPath_ = workDir + "/chromium.log";
  std::vector<std::string> words = chromiumArguments(url, profileDir);
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  int rc = posix_spawn(&pid_, pointers[0], &actions, &attributes,
                       pointers.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    *error = "cannot start " + words[0] + ": " + std::strerror(rc);
    return false;
  }
  return true;
}

void HeadlessBrowser::stop() {
  if (pid_ <= 0) return;
  // The group's id is the browser's pid: it and every helper it started.
  // The browser is reaped last, so that the id cannot be taken by another
  // process while it is used here.
  kill(-pid_, SIGTERM);
  waitExit(kTermTimeoutMs);
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Waits until the browser has exited, leaving it unreaped.
bool HeadlessBrowser::waitExit(int timeoutMs) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info,
               WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == pid_) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

std::string HeadlessBrowser::logTail(size_t bytes) const {
  std::ifstream in(logPath_, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

}  // namespace e2e
