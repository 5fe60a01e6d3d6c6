// A host that keeps its state in memory, for unit tests of plugin pieces.
#ifndef QUAYPORT_TESTS_UNIT_FAKE_HOST_H_
#define QUAYPORT_TESTS_UNIT_FAKE_HOST_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fakehost {

// Orders settings keys as the shell matches them: ASCII letter case ignored,
// so a key read as "quayport.port:" finds one stored as "Quayport.Port:".
// The fold is the fake's own, not the plugin's, so a test does not lean on
// the code it tests.
struct KeyLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// Settings by key, letter case ignored (the file is ignored); writes store
// into them as the host's settings file would, a write under another
// spelling of a key replacing its value. ReadBool takes "true" and "false"
// in any letter case and gives the default for any other value. `bindValues`
// answers ReadValue for "Quayport.bind:" with a counter that moves like the
// flavour's host does. Menus and items are distinct handles; a call that
// passes a menu the host does not hold (never made, or deleted) is counted in
// `badMenuCalls`. Handles lie above 4 GiB where pointers are 64 bits wide, so
// a handle the plugin cut to 32 bits comes back as a bad menu call.
struct State {
  std::string version = "bbLean 1.17";
  std::map<std::string, std::string, KeyLess> settings;
  std::vector<std::string> bindValues;
  bool counterIsLineIndex = true;  // Lean and ZeroDot hosts move the counter
  std::set<std::string> existingFiles;
  std::vector<std::string> writes;
  std::set<uintptr_t> liveMenus;
  uintptr_t nextHandle = static_cast<uintptr_t>(
      (sizeof(uintptr_t) > 4 ? uint64_t{1} << 32 : 0) + 0x1000);
  int badMenuCalls = 0;
};

State& state();
void reset();

}  // namespace fakehost

#endif  // QUAYPORT_TESTS_UNIT_FAKE_HOST_H_
