// Recognises HTTP arriving on a plugin connection.
//
// A web page can make the desktop user's browser connect to a loopback port
// and send bytes of the page's choosing: an HTTP request whose header block
// and body are padded so that the plugin's fixed-size reads cut them into
// valid command texts. No real client of the plugin sends a request line or a
// "Host:" header line, so a connection that does is closed before any of it
// runs.
#ifndef QUAYPORT_PROTOCOL_HTTP_GUARD_H_
#define QUAYPORT_PROTOCOL_HTTP_GUARD_H_

namespace quayport {

// True when `text` (one received text) marks its connection as HTTP: when it
// is the connection's first text and begins with a request method and a
// blank, or when any of its lines begins with "Host:" (letter case ignored).
bool looksLikeHttp(const char* text, bool firstText);

}  // namespace quayport

#endif  // QUAYPORT_PROTOCOL_HTTP_GUARD_H_
