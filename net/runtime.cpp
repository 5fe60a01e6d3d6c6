/*
 * Holds a non-owning pointer to the one runtime and forwards the free accessors to it, so they may
 * be called only between install and uninstall.
 */
#include "net/runtime.h"

#include "base/require.h"

namespace quayport {

namespace {

// The one runtime, owned by plugin/ (startRuntime).
NetRuntime* installedRuntime = nullptr;

}  // namespace

NetRuntime& NetRuntime::current() {
  QUAYPORT_REQUIRE(installedRuntime != nullptr);
  return *installedRuntime;
}

bool NetRuntime::exists() { return installedRuntime != nullptr; }

void NetRuntime::install(NetRuntime* made) {
  // A second runtime needs uninstall first, or it would silently replace one still in use.
  QUAYPORT_REQUIRE(installedRuntime == nullptr);
  installedRuntime = made;
}

void NetRuntime::uninstall() { installedRuntime = nullptr; }

const Settings& settings() { return netRuntime().settings(); }

HostFlavour hostFlavour() { return netRuntime().hostFlavour(); }

HWND eventWindow() { return netRuntime().eventWindow(); }

}  // namespace quayport
