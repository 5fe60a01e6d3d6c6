// What a hostile web page makes a browser send to the plugin's port, shared
// by the raw-socket tests and the tests that drive a real browser: texts
// padded to the plugin's reads, the commands smuggled in, and the check that
// none of them ran.
#ifndef QUAYPORT_TESTS_E2E_WEB_PAGE_SUPPORT_H_
#define QUAYPORT_TESTS_E2E_WEB_PAGE_SUPPORT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {

// What the plugin reads at most at once: one text.
constexpr size_t kTextBytes = 1023;

// `text` padded with NULs to one whole read of the plugin.
// REQUIRES: text.size() <= kTextBytes.
std::string nulPadded(std::string_view text);

// The texts a hostile page smuggles in: an allowed name ("demo", allowed by
// pageTargetOptions), a settings write to `writtenFile` and the bro@m that
// stops every listener.
std::vector<std::string> smuggledCommands(const std::string& writtenFile);

// A URL path that, after "GET ", puts each command at the start of a read of
// its own: a path keeps ( ) , ' and @, and "@Quayport.Listen" takes "/" as
// its separator, so double quotes become single ones, blanks and padding "/".
// REQUIRES: each command is at most kTextBytes long.
std::string pathCarrying(const std::vector<std::string>& commands);

// Settings for the target of a page: the plugin on {port}, the name "demo"
// allowed, requireAuth as given.
HostOptions pageTargetOptions(bool requireAuth);

// Nothing of what a page sent ran: no settings write, no bro@m, no file
// `writtenFile`, and the plugin still accepts on its port.
void expectNothingRan(HostProcess& host, const std::string& writtenFile);

}  // namespace e2e

#endif  // QUAYPORT_TESTS_E2E_WEB_PAGE_SUPPORT_H_
