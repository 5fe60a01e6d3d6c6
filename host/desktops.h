// The host's desktops: names and the current one, and the record that
// GetDesktopInfo fills from them.
#ifndef QUAYPORT_HOST_DESKTOPS_H_
#define QUAYPORT_HOST_DESKTOPS_H_

#include <string>
#include <string_view>
#include <vector>

#include "api/host_api.h"

namespace quayhost {

inline constexpr char kDefaultDesktopNames[] =
    "Desktop 1,Desktop 2,Desktop 3,Desktop 4";

// "A,B,C" as names; the empty text is no names at all; other empty parts
// are empty names.
std::vector<std::string> splitDesktopNames(std::string_view list);

class Desktops {
 public:
  Desktops() { setNames(splitDesktopNames(kDefaultDesktopNames)); }
  // The name list points into this object.
  Desktops(const Desktops&) = delete;
  Desktops& operator=(const Desktops&) = delete;

  // Keeps the current desktop when it still exists, else makes it 0.
  void setNames(std::vector<std::string> names);
  // False when `index` names no desktop.
  bool setCurrent(int index);

  const std::vector<std::string>& names() const { return names_; }
  int current() const { return current_; }

  // Fills `info`: names cut to 31 bytes, the list owned by this object and
  // valid until the names change. No desktops: empty name, not current,
  // number 0, count 0, no list.
  void fill(DesktopInfo* info) const;

 private:
  std::vector<std::string> names_;
  std::vector<DesktopNameNode> nodes_;  // linked in order
  int current_ = 0;
};

}  // namespace quayhost

#endif  // QUAYPORT_HOST_DESKTOPS_H_
