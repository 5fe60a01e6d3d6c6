// The plugin's own bro@ms: start, stop or toggle listening, drop clients.
#ifndef QUAYPORT_PLUGIN_BROAMS_H_
#define QUAYPORT_PLUGIN_BROAMS_H_

#include "protocol/prefix_table.h"

namespace quayport {

// Takes the whole bro@m text (host-owned, read only).
using BroamHandler = void (*)(const char* text);

// Runs the handler whose key prefixes `text`, letter case ignored, if any.
// The table is constant, so bro@ms run from the start.
void runBroam(const char* text);

void broamListen(const char* text);
void broamKillAll(const char* text);
void broamKill(const char* text);

}  // namespace quayport

#endif  // QUAYPORT_PLUGIN_BROAMS_H_
