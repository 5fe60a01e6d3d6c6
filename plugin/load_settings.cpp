// The plugin's settings: host flavour, the settings file and its keys,
// and the listeners configured there.
#include "plugin/load_settings.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "api/host_api.h"
#include "base/text.h"
#include "net/settings_table.h"
#include "plugin/listeners.h"
#include "plugin/runtime.h"

namespace quayport {
namespace {

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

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
  bool hostMovesCounter = hostFlavour() != FlavourOther;
  for (int i = 0; i < kMaxBindValues; ++i) {
    int32_t before = counter;
    const char* value = ReadValue(rcPath(), kBindSetting.key, &counter);
    if (value == nullptr) break;
    if (value[0] != 0) {
      listenerList().push_back(std::make_unique<bbListener>(value, false));
    }
    if (!hostMovesCounter) ++counter;
    if (hostMovesCounter && counter == before) break;
  }
}

// `setting` read from the settings file by its rule (net/settings_table.h).
int32_t readSetting(const Setting& setting) {
  int32_t value =
      setting.rule == SettingRule::kFlag
          ? (ReadBool(rcPath(), setting.key, setting.defaultValue != 0) ? 1 : 0)
          : ReadInt(rcPath(), setting.key, setting.defaultValue);
  return settingValue(setting, value);
}

bool readFlag(const Setting& setting) { return readSetting(setting) != 0; }

void readLimits() {
  ResourceLimits& limits = runtime().writableSettings().limits;
  limits.totalOutputBytes = kibBytes(readSetting(kOutputLimitSetting));
  limits.softOutputBytes = kibBytes(readSetting(kSoftOutputSetting));
  limits.softOutputMillis =
      secondsMillis(readSetting(kSoftOutputSecondsSetting));
  limits.pendingGraceMillis =
      secondsMillis(readSetting(kAuthorizeSecondsSetting));
  limits.maxPending = readSetting(kMaxPendingSetting);
  limits.promptsPerWindow = readSetting(kPromptsPerMinuteSetting);
  limits.promptMillis = secondsMillis(readSetting(kPromptSecondsSetting));
  limits.maxMenus = readSetting(kMaxMenusSetting);
  limits.maxMenuItems = readSetting(kMaxMenuItemsSetting);
  limits.allowOtherUsers = readFlag(kAllowOtherUsersSetting);
}

void createFallbackListener() {
  const Settings& read = settings();
  char endpoint[112];
  if (read.bindText[0] != 0) {
    std::snprintf(endpoint, sizeof(endpoint), "%s:%i", read.bindText,
                  static_cast<int>(read.port));
  } else if (read.localHostOnly) {
    std::snprintf(endpoint, sizeof(endpoint), "127.0.0.1:%i",
                  static_cast<int>(read.port));
  } else {
    std::snprintf(endpoint, sizeof(endpoint), ":%i",
                  static_cast<int>(read.port));
  }
  listenerList().push_back(std::make_unique<bbListener>(endpoint, false));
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
  Settings& written = runtime().writableSettings();
  std::string modulePath = modulePathOf(pluginInstance);
  std::string hostPath = modulePathOf(nullptr);
  if (modulePath.empty()) {
    written.rcPath[0] = 0;
  } else {
    resolveSettingsPath(modulePath.c_str(), hostPath.c_str(), written.rcPath,
                        sizeof(written.rcPath));
  }

  written.port = readSetting(kPortSetting);
  written.localHostOnly = readFlag(kLocalHostOnlySetting);
  written.requireAuth = readFlag(kRequireAuthSetting);
  written.listenOnStart = readFlag(kListenOnStartSetting);
  const char* bind = ReadString(rcPath(), kBindSetting.key, "");
  copyBounded(written.bindText, bind ? bind : "", sizeof(written.bindText));
  readLimits();

  createConfiguredListeners();
  if (listenerList().empty()) createFallbackListener();
}

}  // namespace quayport
