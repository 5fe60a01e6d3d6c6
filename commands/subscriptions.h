// Subscriptions: which host messages reach which clients. The list itself is
// CommandClient::subscriptions (commands/command_client.h: its constructor
// starts it as {BB_BROADCAST} when the client is accepted, and it goes with
// the client); only the two commands here change it, and notifySubscribers
// reads it to pick the recipients.
#ifndef QUAYPORT_COMMANDS_SUBSCRIPTIONS_H_
#define QUAYPORT_COMMANDS_SUBSCRIPTIONS_H_

#include <cstddef>
#include <cstdint>

#include "commands/outcome.h"
#include "net/client.h"

namespace quayport {

// Subscribe( and Unsubscribe(: add or remove the message named by the one
// string argument (BB_BROADCAST, BB_RECONFIGURE or BB_DESKTOPINFO, letter
// case ignored). Answer nothing; a name not accepted changes nothing and
// comes to Outcome::kBadArguments.
Outcome subscribeCommand(const char* text, bbClient& client);
Outcome unsubscribeCommand(const char* text, bbClient& client);

// Sends `count` bytes of `text` to every client that may receive
// notifications (mayReceiveNotifications, commands/dispatch.h) and is
// subscribed to `message` now, in list order. Sends never nest message
// handling, but a send may drop the client it sends to or another one (the
// output bounds, net/client.h's sendText): so the recipients are references
// of the fan-out's own, picked when the notification comes, and one dropped
// on the way is skipped.
// With many subscribers the sends go in slices (net/turns.h): what is left
// when the turn is over is sent later, before any later notification and
// before the socket work that waits, so each client's order holds.
void notifySubscribers(int32_t message, const char* text, size_t count);

}  // namespace quayport

#endif  // QUAYPORT_COMMANDS_SUBSCRIPTIONS_H_
