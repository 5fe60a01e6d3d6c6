// A host that keeps its state in memory, for unit tests of plugin pieces.
#ifndef QUAYPORT_TESTS_UNIT_FAKE_HOST_H_
#define QUAYPORT_TESTS_UNIT_FAKE_HOST_H_

#include <map>
#include <set>
#include <string>
#include <vector>

namespace fakehost {

// Settings by key (the file is ignored); `bindValues` answers ReadValue for
// "Quayport.bind:" with a counter that moves like the flavour's host does.
struct State {
  std::string version = "bbLean 1.17";
  std::map<std::string, std::string> settings;
  std::vector<std::string> bindValues;
  bool counterIsLineIndex = true;  // Lean and ZeroDot hosts move the counter
  std::set<std::string> existingFiles;
  std::vector<std::string> writes;
};

State& state();
void reset();

}  // namespace fakehost

#endif  // QUAYPORT_TESTS_UNIT_FAKE_HOST_H_
