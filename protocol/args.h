// Typed argument parsers: one object per command argument, run in order over
// a command text by parseArguments.
//
// The syntax is loose: each argument searches forward for what it needs (a
// quote, a separator, the closing parenthesis), so text between arguments is
// skipped. The only failures are a missing quote, separator or ")".
#ifndef QUAYPORT_PROTOCOL_ARGS_H_
#define QUAYPORT_PROTOCOL_ARGS_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace quayport {

class bbArg {
 public:
  // On success stores the value and returns where the next argument's search
  // begins (for the last argument, the position of the closing ")"); on
  // failure returns null and the value must not be read.
  virtual const char* parse(const char* position) = 0;
  bool last;

 protected:
  explicit bbArg(bool isLast) : last(isLast) {}
  // Objects are owned by the handler that made them, never deleted through a
  // bbArg pointer.
  ~bbArg() = default;

  // The continuation rule: from `from`, the position of the first ")" when
  // last, else the position just after the first ","; null when missing.
  const char* finish(const char* from) const;
};

class bbString : public bbArg {
 public:
  static constexpr size_t kCapacity = 1024;
  explicit bbString(bool isLast) : bbArg(isLast) { text[0] = 0; }
  const char* parse(const char* position) override;
  char text[kCapacity];
};

class bbInt : public bbArg {
 public:
  explicit bbInt(bool isLast) : bbArg(isLast) {}
  const char* parse(const char* position) override;
  int32_t number = 0;
};

// The platform's long integer is 32 bits wide where this protocol was born:
// a long argument reads exactly as an int one.
using bbLong = bbInt;

class bbBool : public bbArg {
 public:
  explicit bbBool(bool isLast) : bbArg(isLast) {}
  const char* parse(const char* position) override;
  bool flag = false;
};

// Runs the arguments in order from just after the first "(" of `text`.
// Returns false as soon as one fails (the rest are not parsed), or when the
// text holds no "(".
bool parseArguments(const char* text, std::initializer_list<bbArg*> list);

}  // namespace quayport

#endif  // QUAYPORT_PROTOCOL_ARGS_H_
