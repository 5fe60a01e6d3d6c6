// A real browser opens a hostile page served from loopback, which makes it
// send the plugin HTTP requests laid out so that the plugin's reads would cut
// them into commands: a no-cors POST whose body is NUL-padded texts, and an
// image whose path carries them. The browser's connection reaches the plugin
// through the page server's relay, which records every byte both ways: the
// plugin must close the connection without a byte of reply and run nothing.
//
// Chromium comes from scripts/install-deps. Without it these tests fail,
// unless QUAY_E2E_NO_BROWSER=1 outside CI (CI unset) skips them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/headless_browser.h"
#include "tests/e2e/page_server.h"
#include "tests/e2e/web_page_support.h"

namespace e2e {
namespace {

// How long a page may take, the browser's start included.
constexpr int kPageTimeoutMs = 60000;
// How long the page waits for an answer to each request.
constexpr int kAnswerMs = 5000;
constexpr char kHeadEnd[] = "\r\n\r\n";

bool environmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

// A JavaScript string literal of `text` (ASCII), safe inside a script.
std::string scriptString(const std::string& text) {
  std::string literal = "'";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '\'' || c == '<' || byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      literal += escape;
    } else {
      literal += c;
    }
  }
  return literal + "'";
}

struct HostilePage {
  std::string mode;  // "post" or "image"
  int capturePort = 0;
  int relayPort = 0;                  // the way to the plugin
  std::vector<std::string> commands;  // the POST body's texts
  std::string imagePath;              // the image's URL path
};

// The page. A POST is first sent to the capture port, where the page learns
// the length of the head its browser sends, then sent again with a path that
// pads the head to exactly one read (the Host line names the port, whose
// digits may differ). It ends by requesting /done?RESULT, RESULT being what
// the browser made of the plugin's answer: "failed..." (the connection
// closed, or its answer was not HTTP), "answered", "loaded", or "no answer".
std::string hostilePageHtml(const HostilePage& page) {
  std::string commands;
  for (const std::string& command : page.commands) {
    commands += (commands.empty() ? "" : ", ") + scriptString(command);
  }
  return R"(<!doctype html>
<meta charset="utf-8"><title>hostile page</title>
<script>
const kTextBytes = )" +
         std::to_string(kTextBytes) + R"(;
const kAnswerMs = )" +
         std::to_string(kAnswerMs) + R"(;
const mode = )" +
         scriptString(page.mode) + R"(;
const capturePort = )" +
         std::to_string(page.capturePort) + R"(;
const targetPort = )" +
         std::to_string(page.relayPort) + R"(;
const commands = [)" +
         commands + R"(];
const imagePath = )" +
         scriptString(page.imagePath) + R"(;

function url(port, path) { return 'http://127.0.0.1:' + port + path; }
function settled(promise) {
  const late = new Promise(done => setTimeout(() => done('no answer'), kAnswerMs));
  return Promise.race([promise, late]);
}
// One whole read of the plugin: the text, then NULs.
function nulPadded(text) {
  const bytes = new Uint8Array(kTextBytes);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}
const body = new Blob(commands.map(nulPadded));
function post(port, path) {
  return settled(fetch(url(port, path), {method: 'POST', mode: 'no-cors', body})
                     .then(() => 'answered', e => 'failed: ' + e.message));
}
function image(port, path) {
  return settled(new Promise(done => {
    const img = new Image();
    img.onload = () => done('loaded');
    img.onerror = () => done('failed');
    img.src = url(port, path);
  }));
}
async function alignedPostPath() {
  await post(capturePort, '/x');
  const answer = await fetch('/captured', {cache: 'no-store'});
  const head = parseInt(await answer.text(), 10) -
               String(capturePort).length + String(targetPort).length;
  return '/x' + 'a'.repeat(kTextBytes - head);
}
async function attack() {
  if (mode === 'post') return post(targetPort, await alignedPostPath());
  return image(targetPort, imagePath);
}
attack().catch(e => 'error: ' + e)
        .then(result => fetch('/done?' + encodeURIComponent(result)));
</script>
)";
}

// The head of a request, through its blank line ("" when it has none).
std::string requestHead(const std::string& bytes) {
  size_t end = bytes.find(kHeadEnd);
  return end == std::string::npos ? "" : bytes.substr(0, end + 4);
}

class RealBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (chromiumPath().empty()) {
      if (environmentSet("QUAY_E2E_NO_BROWSER") && !environmentSet("CI")) {
        GTEST_SKIP() << "no chromium, and QUAY_E2E_NO_BROWSER is set";
      }
      FAIL() << "no chromium on PATH: scripts/install-deps installs it, "
                "QUAY_CHROMIUM names another; QUAY_E2E_NO_BROWSER=1 skips "
                "these tests outside CI";
    }
    ASSERT_TRUE(server_.ok()) << "the page server cannot listen";
  }

  // Opens `page` aimed at the plugin of `host` and checks that the plugin
  // closed the connection without a reply and ran none of it. Returns what
  // the browser sent the plugin ("" and a failure when it sent nothing).
  std::string expectPageRefused(HostProcess& host, HostilePage page,
                                const std::string& writtenFile) {
    page.capturePort = server_.capturePort();
    page.relayPort = server_.relayPort();
    server_.setRelayTarget(host.port());
    server_.setPage(hostilePageHtml(page));
    std::string result = openInBrowser(host.dir() + "/browser");
    std::cout << "[e2e] browser: the page's " << page.mode
              << " request to the plugin: " << result << "\n";
    EXPECT_EQ(result.rfind("failed", 0), 0u) << result;
    // What the plugin read is handled on its thread: give it a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(kSilenceMs));
    expectNothingRan(host, writtenFile);

    std::vector<RelayedConnection> relayed = server_.relayed();
    EXPECT_EQ(relayed.size(), 1u) << "one connection to the plugin";
    if (relayed.empty()) return "";
    EXPECT_TRUE(relayed[0].targetEndedFirst) << "the plugin closed it";
    EXPECT_EQ(relayed[0].fromTarget, "") << "no reply of any kind";
    return relayed[0].fromBrowser;
  }

  // Opens the page in a headless Chromium and waits until the page has
  // finished; its result ("" and a failure when it did not finish).
  std::string openInBrowser(const std::string& workDir) {
    HeadlessBrowser browser;
    std::string error;
    if (!browser.start(server_.pageUrl(), workDir, &error)) {
      ADD_FAILURE() << error;
      return "";
    }
    std::optional<std::string> result = server_.awaitDone(kPageTimeoutMs);
    if (!result) {
      ADD_FAILURE() << "the page did not finish within " << kPageTimeoutMs
                    << " ms; the browser's output ends:\n"
                    << browser.logTail();
    }
    browser.stop();
    return result.value_or("");
  }

  PageServer server_;
};

// requireAuth on: the body's first text names a client the user allowed.
TEST_F(RealBrowser, FetchPostWithAlignedBodyIsClosedUnrun) {
  HostProcess host(pageTargetOptions(true));
  ASSERT_NO_FATAL_FAILURE(host.start());
  std::string written = host.dir() + "/written.rc";
  HostilePage page;
  page.mode = "post";
  page.commands = smuggledCommands(written);
  std::string sent = expectPageRefused(host, page, written);

  // What the plugin got would be cut into the commands: a head of exactly
  // one read, then each text in a read of its own.
  std::string head = requestHead(sent);
  EXPECT_EQ(head.rfind("POST /x", 0), 0u) << head;
  EXPECT_EQ(head.size(), kTextBytes) << head;
  std::string body;
  for (const std::string& command : page.commands) body += nulPadded(command);
  EXPECT_EQ(sent.substr(head.size()), body);
}

// requireAuth off: a GET, which no page can give a NUL, carries the
// commands in its path.
TEST_F(RealBrowser, ImageWithCommandsInItsPathIsClosedUnrun) {
  HostProcess host(pageTargetOptions(false));
  ASSERT_NO_FATAL_FAILURE(host.start());
  std::string written = host.dir() + "/written.rc";
  HostilePage page;
  page.mode = "image";
  page.imagePath = pathCarrying(smuggledCommands(written));
  std::string sent = expectPageRefused(host, page, written);

  // The browser sent the path as it stands, each command at a read's start.
  std::string requestLine = "GET " + page.imagePath + " HTTP/1.1\r\n";
  EXPECT_EQ(sent.compare(0, requestLine.size(), requestLine), 0)
      << sent.substr(0, 4 * kTextBytes);
}

}  // namespace
}  // namespace e2e
