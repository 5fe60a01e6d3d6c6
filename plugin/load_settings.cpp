// The plugin's settings: host flavour, the settings file and its keys,
// and the listeners configured there.
#include "plugin/load_settings.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "api/host_api.h"
#include "base/text.h"
#include "plugin/listeners.h"

namespace quayport {
namespace {

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

constexpr char kBindKey[] = "Quayport.bind:";
// A host whose ReadValue never says "no more" must not hang start-up.
// The backstop behind the counter check below.
constexpr int kMaxBindValues = 4096;
constexpr size_t kModulePathSize = 4096;

// The directory part of `path`, separator included ("" when none).
std::string directoryOf(const char* path) {
  const char* separator = std::strrchr(path, kPathSeparator);
  return separator ? std::string(path, separator + 1) : std::string();
}

// The module's file name with everything after its last dot replaced by
// "rc" (a name without a dot gets ".rc").
std::string settingsFileName(const char* modulePath) {
  const char* separator = std::strrchr(modulePath, kPathSeparator);
  std::string name = separator ? separator + 1 : modulePath;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name + ".rc";
  return name.substr(0, dot + 1) + "rc";
}

// The module's own path, or "" when it cannot be had whole.
std::string modulePathOf(HINSTANCE module) {
  char path[kModulePathSize];
  DWORD length = GetModuleFileNameA(module, path, sizeof(path));
  if (length == 0 || length >= sizeof(path) - 1) return std::string();
  return std::string(path, length);
}

void createConfiguredListeners() {
  int32_t counter = 0;
  // Lean and 0.x hosts move the counter past each value they find; under
  // those flavours a value that left it in place would come back forever
  // (the flavour may have been learnt from a message, not from the host's
  // version), so the loop stops there.
  bool hostMovesCounter = hostFlavour != FlavourOther;
  for (int i = 0; i < kMaxBindValues; ++i) {
    int32_t before = counter;
    const char* value = ReadValue(rcPath, kBindKey, &counter);
    if (value == nullptr) break;
    if (value[0] != 0) {
      listenerList.push_back(std::make_unique<bbListener>(value, false));
    }
    if (!hostMovesCounter) ++counter;
    if (hostMovesCounter && counter == before) break;
  }
}

// A whole number of at least 1 from the settings file, else `fallback`.
int positiveSetting(const char* key, int fallback) {
  int value = ReadInt(rcPath, key, fallback);
  return value >= 1 ? value : fallback;
}

DWORD millisSetting(const char* secondsKey, DWORD fallbackMillis) {
  constexpr int kMaxSeconds = 24 * 60 * 60;
  int seconds =
      positiveSetting(secondsKey, static_cast<int>(fallbackMillis / 1000));
  if (seconds > kMaxSeconds) seconds = kMaxSeconds;
  return static_cast<DWORD>(seconds) * 1000u;
}

// Quayport.promptSeconds: 0 means never; a negative value leaves the
// default.
DWORD promptMillisSetting(DWORD fallbackMillis) {
  int seconds = ReadInt(rcPath, "Quayport.promptSeconds:", -1);
  if (seconds < 0) return fallbackMillis;
  return seconds == 0 ? 0 : millisSetting("Quayport.promptSeconds:", 0);
}

size_t kibSetting(const char* key, size_t fallbackBytes) {
  constexpr int kMaxKiB = 1 << 21;  // 2 GiB
  int kib = positiveSetting(key, static_cast<int>(fallbackBytes >> 10));
  if (kib > kMaxKiB) kib = kMaxKiB;
  return static_cast<size_t>(kib) << 10;
}

void readLimits() {
  const ResourceLimits defaults;
  limits.totalOutputBytes =
      kibSetting("Quayport.outputLimitKiB:", defaults.totalOutputBytes);
  limits.softOutputBytes =
      kibSetting("Quayport.softOutputKiB:", defaults.softOutputBytes);
  limits.softOutputMillis =
      millisSetting("Quayport.softOutputSeconds:", defaults.softOutputMillis);
  limits.pendingGraceMillis =
      millisSetting("Quayport.authorizeSeconds:", defaults.pendingGraceMillis);
  limits.maxPending =
      positiveSetting("Quayport.maxPending:", defaults.maxPending);
  limits.promptsPerWindow =
      positiveSetting("Quayport.promptsPerMinute:", defaults.promptsPerWindow);
  limits.promptMillis = promptMillisSetting(defaults.promptMillis);
  limits.maxMenus = positiveSetting("Quayport.maxMenus:", defaults.maxMenus);
  limits.maxMenuItems =
      positiveSetting("Quayport.maxMenuItems:", defaults.maxMenuItems);
  limits.allowOtherUsers =
      ReadBool(rcPath, "Quayport.allowOtherUsers:", defaults.allowOtherUsers);
}

void createFallbackListener() {
  char endpoint[112];
  if (bindText[0] != 0) {
    std::snprintf(endpoint, sizeof(endpoint), "%s:%i", bindText,
                  static_cast<int>(port));
  } else if (localHostOnly) {
    std::snprintf(endpoint, sizeof(endpoint), "127.0.0.1:%i",
                  static_cast<int>(port));
  } else {
    std::snprintf(endpoint, sizeof(endpoint), ":%i", static_cast<int>(port));
  }
  listenerList.push_back(std::make_unique<bbListener>(endpoint, false));
}

}  // namespace

HostFlavour flavourFromVersion(const char* versionText) {
  const char* text = versionText ? versionText : "";
  char lean[7];
  copyBounded(lean, text, sizeof(lean));
  if (equalsIgnoreCase(lean, "bblean")) return FlavourLean;
  if (std::strncmp(text, "0.", 2) == 0) return FlavourZeroDot;
  return FlavourOther;
}

void resolveSettingsPath(const char* modulePath, const char* hostPath,
                         char* out, size_t size) {
  std::string fileName = settingsFileName(modulePath);
  std::string candidates[] = {directoryOf(modulePath) + fileName,
                              directoryOf(hostPath) + fileName};
  for (const std::string& candidate : candidates) {
    if (candidate.size() < size && FileExists(candidate.c_str())) {
      copyBounded(out, candidate.c_str(), size);
      return;
    }
  }
  const std::string& fallback = candidates[0];
  copyBounded(out, fallback.size() < size ? fallback.c_str() : "", size);
}

void loadSettings() {
  std::string modulePath = modulePathOf(pluginInstance);
  std::string hostPath = modulePathOf(nullptr);
  if (modulePath.empty()) {
    rcPath[0] = 0;
  } else {
    resolveSettingsPath(modulePath.c_str(), hostPath.c_str(), rcPath,
                        sizeof(rcPath));
  }

  port = ReadInt(rcPath, "Quayport.port:", 25225);
  localHostOnly = ReadBool(rcPath, "Quayport.localHostOnly:", true);
  requireAuth = ReadBool(rcPath, "Quayport.requireAuth:", true);
  listenOnStart = ReadBool(rcPath, "quayport.listenOnStart:", true);
  const char* bind = ReadString(rcPath, kBindKey, "");
  copyBounded(bindText, bind ? bind : "", sizeof(bindText));
  readLimits();

  createConfiguredListeners();
  if (listenerList.empty()) createFallbackListener();
}

}  // namespace quayport
