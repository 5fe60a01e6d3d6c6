// A module for the tests to load and name; it only has to exist.
extern "C" int platformTestModuleMarker() { return 42; }
