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
  bbString file{false};
  bbString key{false};
};

}  // namespace

void readBoolCommand(const char* text, bbClient& client) {
  FileAndKey at;
  bbBool fallback(true);
  if (!parseArguments(text, {&at.file, &at.key, &fallback})) return;
  bool value = ReadBool(at.file.text, at.key.text, fallback.flag);
  sendText(client, value ? "1" : "0");
}

void readIntCommand(const char* text, bbClient& client) {
  FileAndKey at;
  bbInt fallback(true);
  if (!parseArguments(text, {&at.file, &at.key, &fallback})) return;
  sendText(client,
           decimalReply(ReadInt(at.file.text, at.key.text, fallback.number)));
}

void readStringCommand(const char* text, bbClient& client) {
  FileAndKey at;
  bbString fallback(true);
  if (!parseArguments(text, {&at.file, &at.key, &fallback})) return;
  sendText(client,
           quotedReply(ReadString(at.file.text, at.key.text, fallback.text)));
}

void readColorCommand(const char* text, bbClient& client) {
  FileAndKey at;
  bbString fallback(true);
  if (!parseArguments(text, {&at.file, &at.key, &fallback})) return;
  // The colour value is a 32-bit number, answered as the signed value it is.
  COLORREF colour = ReadColor(at.file.text, at.key.text, fallback.text);
  sendText(client, decimalReply(static_cast<int32_t>(colour)));
}

void readValueCommand(const char* text, bbClient& client) {
  FileAndKey at;
  bbLong position(true);
  if (!parseArguments(text, {&at.file, &at.key, &position})) return;
  int32_t* cursor = position.number == -1 ? nullptr : &position.number;
  const char* value = ReadValue(at.file.text, at.key.text, cursor);
  sendText(client, valueReply(value, position.number));
}

void writeBoolCommand(const char* text, bbClient&) {
  FileAndKey at;
  bbBool value(true);
  if (!parseArguments(text, {&at.file, &at.key, &value})) return;
  WriteBool(at.file.text, at.key.text, value.flag);
}

void writeIntCommand(const char* text, bbClient&) {
  FileAndKey at;
  bbInt value(true);
  if (!parseArguments(text, {&at.file, &at.key, &value})) return;
  WriteInt(at.file.text, at.key.text, value.number);
}

void writeStringCommand(const char* text, bbClient&) {
  FileAndKey at;
  bbString value(true);
  if (!parseArguments(text, {&at.file, &at.key, &value})) return;
  WriteString(at.file.text, at.key.text, value.text);
}

void writeColorCommand(const char* text, bbClient&) {
  FileAndKey at;
  bbInt value(true);
  if (!parseArguments(text, {&at.file, &at.key, &value})) return;
  WriteColor(at.file.text, at.key.text, static_cast<COLORREF>(value.number));
}

}  // namespace quayport
