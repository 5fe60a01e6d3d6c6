/*
 * Builds request bytes that align smuggled commands with the plugin's reads, supplies the target's
 * settings, and checks afterwards for any effect on the host.
 */
#include "tests/e2e/web_page_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace e2e {

std::string nulPadded(std::string_view text) {
  std::string chunk(text);
  chunk.resize(kTextBytes, '\0');
  return chunk;
}

std::vector<std::string> smuggledCommands(const std::string& writtenFile) {
  return {"AUTHORIZE demo",
          "WriteString(\"" + writtenFile + "\", \"k\", \"v\")",
          "@Quayport.Listen False"};
}

std::string pathCarrying(const std::vector<std::string>& commands) {
  std::string path = "/";
  // The slash, 1018 fillers and the four bytes of "GET " make 1023, so the first command opens the
  // second read.
  path.append(kTextBytes - path.size() - std::strlen("GET "), 'p');
  for (std::string command : commands) {
    // Replacing one character by one keeps the length, so padding to 1023 aligns the next command
    // too.
    for (char& c : command) c = c == '"' ? '\'' : c == ' ' ? '/' : c;
    command.resize(kTextBytes, '/');
    path += command;
  }
  return path;
}

HostOptions pageTargetOptions(bool requireAuth) {
  HostOptions options;
  options.rcLines = {"Quayport.port: {port}", "Quayport.auth.demo: 1",
                     requireAuth ? "Quayport.requireAuth: true"
                                 : "Quayport.requireAuth: false"};
  return options;
}

// Looks only at the present state, so call it after the plugin has consumed the page's texts.
void expectNothingRan(HostProcess& host, const std::string& writtenFile) {
  EXPECT_TRUE(host.callsContaining("WriteString").empty());
  EXPECT_TRUE(host.callsContaining("Broadcast").empty());
  EXPECT_FALSE(std::filesystem::exists(writtenFile));
  EXPECT_TRUE(acceptsOn(host.port()));
}

}  // namespace e2e
