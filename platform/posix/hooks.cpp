// SetWindowsHookExA, UnhookWindowsHookEx and CallNextHookEx for
// WH_GETMESSAGE: a chain of procedures, newest first, each passing the call
// on to the one after it.
#include "platform/posix/hooks.h"

#include <algorithm>
#include <vector>

namespace platform::posix {
namespace {

struct Hook {
  HHOOK handle;
  HOOKPROC procedure;
};

std::vector<Hook>& chain() {  // newest first
  static std::vector<Hook>* const hooks = new std::vector<Hook>;
  return *hooks;
}

uintptr_t lastHandle = 0;

}  // namespace

void runGetMessageHooks(MSG* message, bool removed) {
  if (chain().empty()) return;
  Hook first = chain().front();
  first.procedure(HC_ACTION, removed ? PM_REMOVE : PM_NOREMOVE,
                  reinterpret_cast<LPARAM>(message));
}

}  // namespace platform::posix

using platform::posix::chain;

HHOOK SetWindowsHookExA(int idHook, HOOKPROC procedure, HINSTANCE, DWORD) {
  if (idHook != WH_GETMESSAGE || procedure == nullptr) return nullptr;
  HHOOK handle = reinterpret_cast<HHOOK>(++platform::posix::lastHandle);
  chain().insert(chain().begin(), {handle, procedure});
  return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  auto found = std::find_if(chain().begin(), chain().end(),
                            [hook](const auto& h) { return h.handle == hook; });
  if (found == chain().end()) return FALSE;
  chain().erase(found);
  return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  auto found = std::find_if(chain().begin(), chain().end(),
                            [hook](const auto& h) { return h.handle == hook; });
  if (found == chain().end() || ++found == chain().end()) return 0;
  HOOKPROC next = found->procedure;
  return next(code, wParam, lParam);
}
