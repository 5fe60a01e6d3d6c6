// quayhost: a stand-in for the desktop shell. Loads the plugin module,
// serves its host calls, and gives the desktop user an operator console and
// an optional loopback control endpoint.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "api/entry_points.h"
#include "host/console.h"
#include "host/console_output.h"
#include "host/control_endpoint.h"
#include "host/desktop_user.h"
#include "host/host_state.h"
#include "host/main_window.h"
#include "host/operator.h"
#include "host/options.h"
#include "host/shell_activity.h"
#include "host/system.h"

namespace quayhost {
namespace {

constexpr int kExitUsage = 2;
constexpr std::chrono::milliseconds kOutputDrainPatience{5000};
#ifdef _WIN32
constexpr char kDefaultModuleName[] = "Quayport.dll";
#else
constexpr char kDefaultModuleName[] = "Quayport.so";
#endif

// Callers append a file name straight to the result, so they rely on it ending in a path
// separator.
std::string executableDirectory() {
  char path[4096] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  return sys::directoryOf(path);
}

struct Module {
  void* handle = nullptr;
  BeginPluginFn begin = nullptr;
  EndPluginFn end = nullptr;
};

// Fills in the handle and both entry points, or returns false. After false the caller has nothing
// to unload: either no module was loaded, or one lacking an export was unloaded here, although
// `handle` then still holds its old value.
bool loadPlugin(const Options& options, Module* module) {
  std::string path = options.pluginPath.empty()
                         ? executableDirectory() + kDefaultModuleName
                         : options.pluginPath;
  path = sys::absolutePath(path);
  std::string error;
  module->handle = sys::loadModule(path, &error);
  if (!module->handle) {
    std::fprintf(stderr, "quayhost: cannot load plugin %s: %s\n", path.c_str(),
                 error.c_str());
    return false;
  }
  module->begin = reinterpret_cast<BeginPluginFn>(
      sys::moduleSymbol(module->handle, "beginPlugin"));
  module->end = reinterpret_cast<EndPluginFn>(
      sys::moduleSymbol(module->handle, "endPlugin"));
  if (!module->begin || !module->end) {
    std::fprintf(stderr,
                 "quayhost: %s does not export beginPlugin and endPlugin\n",
                 path.c_str());
    sys::unloadModule(module->handle);
    return false;
  }
  return true;
}

// Runs before beginPlugin is called, so the plugin finds the texts already set. Without a desktops
// option the names already in the state stay.
void setUpHostTexts(const Options& options) {
  HostState& state = hostState();
  state.versionText = options.versionText;
  state.osText = sys::systemDescription();
  state.styleText = executableDirectory() + "styles/Default";
  if (options.desktops) state.desktops.setNames(*options.desktops);
}

bool openControl(const Options& options, ControlEndpoint* control) {
  WSADATA data;
  // Winsock calls fail until WSAStartup has run, so it comes before the endpoint is opened.
  WSAStartup(MAKEWORD(1, 1), &data);
  std::string error;
  if (!control->open(*options.control, hostState().mainWindow,
                     kControlSocketMessage, &error)) {
    std::fprintf(stderr, "quayhost: cannot open control endpoint %s:%u: %s\n",
                 options.control->host.c_str(), options.control->port,
                 error.c_str());
    return false;
  }
  printText("quayhost: control on " + options.control->host + ":" +
            std::to_string(control->port()) + "\n");
  return true;
}

// Runs messages until WM_QUIT reaches this, the outermost, loop.
void runMessageLoop() {
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// Starts the plugin's clock at --tick-start: set before the module is
// loaded, so that it reads its clock with the offset from the first look.
void startPluginClock(const Options& options) {
  if (!options.tickStart) return;
  DWORD offset = *options.tickStart - GetTickCount();
  hostState().tickOffset = offset;
  sys::setModuleTickOffset(offset);
}

int runHost(const Options& options) {
  if (!options.callLogPath.empty() &&
      !hostState().log.copyTo(options.callLogPath)) {
    std::fprintf(stderr, "quayhost: cannot open the call log %s\n",
                 options.callLogPath.c_str());
    return kExitUsage;
  }
  Module module;
  startPluginClock(options);
  if (!loadPlugin(options, &module)) return kExitUsage;
  setUpHostTexts(options);

  Console console;
  ControlEndpoint control(runOperatorLine);
  MainWindowHandlers handlers;
  handlers.onControlSocket = [&control](WPARAM wParam, LPARAM lParam) {
    control.onSocketMessage(wParam, lParam);
  };
  handlers.onConsoleInput = [&console] { console.onInput(); };
  handlers.onStop = [] { PostQuitMessage(0); };
  if (!createMainWindow(&handlers) || !createShellWindow()) {
    std::fprintf(stderr, "quayhost: cannot create the main window\n");
    destroyMainWindow();
    return kExitUsage;
  }
  if (options.control && !openControl(options, &control)) {
    destroyShellWindow();
    destroyMainWindow();
    return kExitUsage;
  }
  installDesktopUser(options.prompt.value_or(
      options.noConsole ? PromptPolicy::kNo : PromptPolicy::kAsk));
  HWND window = hostState().mainWindow;
  sys::StopSignalWatcher signals(
      [window](int) { PostMessageA(window, kStopMessage, 0, 0); });
  signals.start();
  if (!options.noConsole) console.start(window);

  HINSTANCE instance = reinterpret_cast<HINSTANCE>(module.handle);
  module.begin(instance);
  hostState().pluginStarted = true;
  printText("quayhost: plugin started\n");

  runMessageLoop();

  module.end(instance);
  hostState().pluginStarted = false;
  control.close();
  console.stop();
  signals.stop();
  removeDesktopUser();
  destroyShellWindow();
  destroyMainWindow();
  sys::unloadModule(module.handle);
  printText("quayhost: plugin stopped\n");
  return 0;
}

}  // namespace
}  // namespace quayhost

int main(int argc, char** argv) {
  using namespace quayhost;
  // Must come before runHost starts the signal watcher and the console: under POSIX a new thread
  // inherits the signal mask of the thread that creates it.
  sys::blockStopSignals();
  Options options;
  std::string error;
  if (!parseOptions(std::vector<std::string>(argv + 1, argv + argc), &options,
                    &error)) {
    std::fprintf(stderr, "quayhost: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(usageText(), stdout);
    return 0;
  }
  int status = runHost(options);
  // Whatever is queued goes out first; a stdout that nobody reads does not
  // keep the host from exiting, though.
  consoleOutput().drain(kOutputDrainPatience);
  return status;
}
