// ASCII letter case, the one notion of case in the whole tree: protocol
// names, settings keys, window classes and command words match without
// regard to it, and no locale may change what matches.
#ifndef QUAYPORT_BASE_ASCII_H_
#define QUAYPORT_BASE_ASCII_H_

namespace quayport {

// A to Z become a to z; every other byte stays.
constexpr char foldCase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The folded byte as an unsigned value, for ordering.
constexpr unsigned char foldedByte(char c) {
  return static_cast<unsigned char>(foldCase(c));
}

}  // namespace quayport

#endif  // QUAYPORT_BASE_ASCII_H_
