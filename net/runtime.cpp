#include "net/runtime.h"

namespace quayport {

NetRuntime* NetRuntime::current_ = nullptr;

void NetRuntime::install(NetRuntime* made) {
  QUAYPORT_REQUIRE(current_ == nullptr);
  current_ = made;
}

void NetRuntime::uninstall() { current_ = nullptr; }

const Settings& settings() { return netRuntime().settings(); }

HostFlavour hostFlavour() { return netRuntime().hostFlavour(); }

HWND eventWindow() { return netRuntime().eventWindow(); }

}  // namespace quayport
