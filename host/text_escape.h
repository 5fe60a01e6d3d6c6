// Texts in the operator language and the host-call log are written as C
// string literals, so that every byte a plugin passes is visible and a test
// can compare it exactly.
#ifndef QUAYPORT_HOST_TEXT_ESCAPE_H_
#define QUAYPORT_HOST_TEXT_ESCAPE_H_

#include <string>
#include <string_view>

namespace quayhost {

// `text` in double quotes, with \\, \", \r, \n, \t, and \xHH (two lower-case
// hex digits) for every other byte below 0x20 or above 0x7e.
std::string quoteText(std::string_view text);
// As above; a null pointer is written as `null` (no quotes).
std::string quoteText(const char* text);

// Decodes a literal written as quoteText writes it (\xHH also takes upper-case
// digits). `literal` must be the whole literal, quotes included. Fails with a
// message in `error` on a missing quote, a bad escape, text after the closing
// quote, or a NUL byte (a host text cannot hold one).
bool unquoteText(std::string_view literal, std::string* text,
                 std::string* error);

}  // namespace quayhost

#endif  // QUAYPORT_HOST_TEXT_ESCAPE_H_
