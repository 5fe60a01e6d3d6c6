/*
 * Keeps the desktop names twice, as strings and as fixed-size linked nodes, so that fill can hand
 * out a ready list without allocating. setNames rebuilds both together and keeps current_ in
 * range. setCurrent refuses an index outside the names, so fill needs no check beyond the one for
 * an empty list.
 */
#include "host/desktops.h"

#include <cstring>

namespace quayhost {
namespace {

template <size_t kSize>
void copyCut(char (&target)[kSize], const std::string& text) {
  // One byte is kept for the terminator: a char[32] takes 31 bytes of a 40-byte text, and the
  // memset zeroes the rest.
  size_t length = text.size() < kSize - 1 ? text.size() : kSize - 1;
  std::memcpy(target, text.data(), length);
  std::memset(target + length, 0, kSize - length);
}

}  // namespace

std::vector<std::string> splitDesktopNames(std::string_view list) {
  std::vector<std::string> names;
  if (list.empty()) return names;
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) {
      names.emplace_back(list.substr(start));
      return names;
    }
    names.emplace_back(list.substr(start, comma - start));
    start = comma + 1;
  }
}

void Desktops::setNames(std::vector<std::string> names) {
  names_ = std::move(names);
  nodes_.assign(names_.size(), DesktopNameNode{});
  for (size_t i = 0; i < names_.size(); ++i) {
    copyCut(nodes_[i].name, names_[i]);
    // The links are addresses inside nodes_, so the vector gets its full size before this loop;
    // growing it afterwards would leave them dangling.
    nodes_[i].next = i + 1 < nodes_.size() ? &nodes_[i + 1] : nullptr;
  }
  if (current_ >= static_cast<int>(names_.size())) current_ = 0;
}

bool Desktops::setCurrent(int index) {
  if (index < 0 || index >= static_cast<int>(names_.size())) return false;
  current_ = index;
  return true;
}

void Desktops::fill(DesktopInfo* info) const {
  std::memset(info, 0, sizeof *info);
  if (names_.empty()) return;
  copyCut(info->name, names_[static_cast<size_t>(current_)]);
  info->isCurrent = true;
  info->number = current_;
  info->count = static_cast<int32_t>(names_.size());
  info->names = const_cast<DesktopNameNode*>(nodes_.data());
}

}  // namespace quayhost
