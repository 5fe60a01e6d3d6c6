#include "protocol/http_guard.h"

#include <cstring>

#include "base/text.h"

namespace quayport {

namespace {

// The request methods of HTTP/1.1 and its common extensions; each is followed
// by a blank on a request line. Methods are case-sensitive.
const char* const kRequestMethods[] = {
    "GET ",     "POST ",  "HEAD ",    "PUT ",   "DELETE ",
    "OPTIONS ", "PATCH ", "CONNECT ", "TRACE ",
};

constexpr char kHostHeader[] = "host:";

bool beginsWithRequestLine(const char* text) {
  for (const char* method : kRequestMethods) {
    if (std::strncmp(text, method, std::strlen(method)) == 0) return true;
  }
  return false;
}

bool holdsHostLine(const char* text) {
  for (const char* line = text; line != nullptr;) {
    if (startsWithIgnoreCase(line, kHostHeader)) return true;
    line = std::strpbrk(line, "\r\n");
    if (line != nullptr) ++line;
  }
  return false;
}

}  // namespace

bool looksLikeHttp(const char* text, bool firstText) {
  return (firstText && beginsWithRequestLine(text)) || holdsHostLine(text);
}

}  // namespace quayport
