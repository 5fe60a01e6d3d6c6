// Commands that read and write keyed values in settings files through the
// host. File names, keys and values pass to the host unchanged.
#include <string>

#include "api/host_api.h"
#include "commands/commands.h"
#include "protocol/args.h"
#include "protocol/reply.h"

namespace quayport {

namespace {

// The file and key that open every settings command.
struct FileAndKey {
  // The flag is false for an argument that others follow and true for the last one; each command
  // below adds its own last argument after these two.
  bbString file{false};
  bbString key{false};
};

}  // namespace

Outcome readBoolCommand(const char* text, bbClient& client) {
  FileAndKey at;
  bbBool fallback(true);
  if (!parseArguments(text, {&at.file, &at.key, &fallback}))
    return Outcome::kBadArguments;
  // The parsed fallback goes to the host with the file and key, so the choice between a stored
  // value and the fallback is left to ReadBool; the reply is 1 or 0 either way.
  bool value = ReadBool(at.file.text, at.key.text, fallback.flag);
  sendText(client, value ? "1" : "0");
  return Outcome::kReplied;
}

Outcome readIntCommand(const char* text, bbClient& client) {
  FileAndKey at;
  bbInt fallback(true);
  if (!parseArguments(text, {&at.file, &at.key, &fallback}))
    return Outcome::kBadArguments;
  sendText(client,
           decimalReply(ReadInt(at.file.text, at.key.text, fallback.number)));
  return Outcome::kReplied;
}

Outcome readStringCommand(const char* text, bbClient& client) {
  FileAndKey at;
  bbString fallback(true);
  if (!parseArguments(text, {&at.file, &at.key, &fallback}))
    return Outcome::kBadArguments;
  sendText(client,
           quotedReply(ReadString(at.file.text, at.key.text, fallback.text)));
  return Outcome::kReplied;
}

// The fallback colour is taken as text and handed on unparsed, whereas writeColorCommand takes its
// colour as a number.
Outcome readColorCommand(const char* text, bbClient& client) {
  FileAndKey at;
  bbString fallback(true);
  if (!parseArguments(text, {&at.file, &at.key, &fallback}))
    return Outcome::kBadArguments;
  // The colour value is a 32-bit number, answered as the signed value it is.
  COLORREF colour = ReadColor(at.file.text, at.key.text, fallback.text);
  // Values with the top bit set come out negative: 0xFFFFFFFF is answered as -1.
  sendText(client, decimalReply(static_cast<int32_t>(colour)));
  return Outcome::kReplied;
}

Outcome readValueCommand(const char* text, bbClient& client) {
  FileAndKey at;
  bbLong position(true);
  if (!parseArguments(text, {&at.file, &at.key, &position}))
    return Outcome::kBadArguments;
  // A position of -1 becomes a null cursor. Any other value is passed by address, so whatever
  // ReadValue stores through the pointer lands in position.number, which the reply then carries.
  // The call must therefore finish before valueReply reads the number. With -1 the host has no
  // pointer to write through, and the reply gets -1 unchanged.
  int32_t* cursor = position.number == -1 ? nullptr : &position.number;
  const char* value = ReadValue(at.file.text, at.key.text, cursor);
  sendText(client, valueReply(value, position.number));
  return Outcome::kReplied;
}

// The client stays unnamed because a write sends nothing itself; kDone leaves any reply to framed
// mode.
Outcome writeBoolCommand(const char* text, bbClient&) {
  FileAndKey at;
  bbBool value(true);
  if (!parseArguments(text, {&at.file, &at.key, &value}))
    return Outcome::kBadArguments;
  WriteBool(at.file.text, at.key.text, value.flag);
  return Outcome::kDone;
}

Outcome writeIntCommand(const char* text, bbClient&) {
  FileAndKey at;
  bbInt value(true);
  if (!parseArguments(text, {&at.file, &at.key, &value}))
    return Outcome::kBadArguments;
  WriteInt(at.file.text, at.key.text, value.number);
  return Outcome::kDone;
}

Outcome writeStringCommand(const char* text, bbClient&) {
  FileAndKey at;
  bbString value(true);
  if (!parseArguments(text, {&at.file, &at.key, &value}))
    return Outcome::kBadArguments;
  WriteString(at.file.text, at.key.text, value.text);
  return Outcome::kDone;
}

Outcome writeColorCommand(const char* text, bbClient&) {
  FileAndKey at;
  bbInt value(true);
  if (!parseArguments(text, {&at.file, &at.key, &value}))
    return Outcome::kBadArguments;
  // The cast undoes the signed answer of readColorCommand: -1 becomes 0xFFFFFFFF again, so a
  // number read there can be written back as it is.
  WriteColor(at.file.text, at.key.text, static_cast<COLORREF>(value.number));
  return Outcome::kDone;
}

}  // namespace quayport
