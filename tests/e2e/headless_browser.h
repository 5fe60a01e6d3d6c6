// A real Chromium, headless, opening one page: how tests see what a web page
// can make the desktop user's browser do.
//
// The browser comes from QUAY_CHROMIUM when set, else the first `chromium`
// or `chromium-browser` on PATH (scripts/install-deps installs Debian's).
#ifndef QUAYPORT_TESTS_E2E_HEADLESS_BROWSER_H_
#define QUAYPORT_TESTS_E2E_HEADLESS_BROWSER_H_

#include <sys/types.h>

#include <string>

namespace e2e {

// The browser executable; "" when there is none.
std::string chromiumPath();

class HeadlessBrowser {
 public:
  HeadlessBrowser() = default;
  ~HeadlessBrowser();  // stop()
  HeadlessBrowser(const HeadlessBrowser&) = delete;
  HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

  // Starts the browser on `url`, with a fresh profile in `workDir`/profile
  // and its output in `workDir`/chromium.log, in a process group of its own.
  // Returns false with *error set when it cannot start.
  // REQUIRES: not started, or stopped since.
  bool start(const std::string& url, const std::string& workDir,
             std::string* error);
  // Ends the browser and every helper process of it: SIGTERM to its group,
  // then SIGKILL when it has not exited within a few seconds.
  void stop();
  // The last `bytes` of the browser's output.
  std::string logTail(size_t bytes = 4000) const;

 private:
  bool waitExit(int timeoutMs);

  pid_t pid_ = -1;
  std::string logPath_;
};

}  // namespace e2e

#endif  // QUAYPORT_TESTS_E2E_HEADLESS_BROWSER_H_
