#include "host/filter_settings.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/text_search.h"
#include "platform/platform.h"

FilterSettings filterSettings;

namespace {

constexpr int kStringSettingSize = 1024;

// Paths written for the 32-bit view of the registry name "Wow6432Node"
// after "Software"; a path given without it gets it here.
std::string toWow6432Path(const char* keyPath) {
  static const char kPlain[] = "Software\\Corvistane";
  static const char kWow[] = "Software\\Wow6432Node\\Corvistane";
  std::string path = keyPath;
  const char* found = findNoCase(keyPath, kPlain, -1, static_cast<int>(std::strlen(kPlain)));
  if (found != nullptr) path.replace(static_cast<size_t>(found - keyPath), std::strlen(kPlain), kWow);
  return path;
}

}  // namespace

namespace {

void setOrigin(SettingOrigin* origin, SettingOrigin value) {
  if (origin != nullptr) *origin = value;
}

// Why a value query that failed with result did not give a value.
SettingOrigin failedQueryOrigin(long result) {
  switch (result) {
    case platform::kErrorFileNotFound:
      return SettingOrigin::ValueMissing;
    case platform::kErrorMoreData:
      return SettingOrigin::WrongSize;
    default:
      return SettingOrigin::Unreadable;
  }
}

// Where a value that was read came from: Registry when its type is one of
// the two given, WrongType otherwise. Asks for the type only when an origin
// is wanted.
void setReadOrigin(SettingOrigin* origin, platform::RegKey key, const char* valueName,
                   uint32_t type, uint32_t otherType) {
  if (origin == nullptr) return;
  uint32_t found = platform::kRegNone;
  const bool typed =
      platform::env().regQueryValue(key, valueName, &found, nullptr, nullptr) == 0;
  *origin = typed && found != type && found != otherType ? SettingOrigin::WrongType
                                                         : SettingOrigin::Registry;
}

// Why a key that failed to open with result gave no value.
SettingOrigin openFailureOrigin(long result) {
  return result == platform::kErrorFileNotFound || result == platform::kErrorPathNotFound
             ? SettingOrigin::KeyMissing
             : SettingOrigin::Unreadable;
}

}  // namespace

int readSettingDword(const char* keyPath, const char* valueName, int32_t* out,
                     SettingOrigin* origin) {
  setOrigin(origin, SettingOrigin::KeyMissing);
  if (keyPath == nullptr || keyPath[0] == '\0') return 0;
  platform::RegKey key = nullptr;
  const long opened = platform::env().regOpenKey(platform::RegHive::LocalMachine, keyPath,
                                                 platform::kKeyQueryValue, &key);
  if (opened != 0) {
    setOrigin(origin, openFailureOrigin(opened));
    return 0;
  }
  // Up to four raw bytes of any type are taken as a little-endian integer;
  // a larger value does not fit and the query fails.
  uint8_t data[4] = {0, 0, 0, 0};
  uint32_t size = sizeof data;
  const long result = platform::env().regQueryValue(key, valueName, nullptr, data, &size);
  if (result == 0) setReadOrigin(origin, key, valueName, platform::kRegDword, platform::kRegDword);
  platform::env().regCloseKey(key);
  if (result != 0) {
    setOrigin(origin, failedQueryOrigin(result));
    return 0;
  }
  const uint32_t value = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                         (static_cast<uint32_t>(data[2]) << 16) |
                         (static_cast<uint32_t>(data[3]) << 24);
  *out = static_cast<int32_t>(value);
  return 1;
}

int readSettingString(const char* keyPath, const char* valueName, char* destination, int size,
                      SettingOrigin* origin) {
  setOrigin(origin, SettingOrigin::Unreadable);
  if (size <= 0) return 0;
  const std::string path = toWow6432Path(keyPath);
  char* buffer = static_cast<char*>(std::calloc(static_cast<size_t>(size) + 1, 1));
  if (buffer == nullptr) return 0;
  platform::RegKey key = nullptr;
  const long opened = platform::env().regOpenKey(platform::RegHive::LocalMachine, path.c_str(),
                                                 platform::kKeyQueryValue, &key);
  if (opened != 0) {
    setOrigin(origin, openFailureOrigin(opened));
    destination[0] = '\0';
    std::free(buffer);
    return 0;
  }
  uint32_t dataSize = static_cast<uint32_t>(size);
  const long result =
      platform::env().regQueryValue(key, valueName, nullptr, reinterpret_cast<uint8_t*>(buffer), &dataSize);
  if (result == 0 && dataSize != 0) {
    setReadOrigin(origin, key, valueName, platform::kRegSz, platform::kRegExpandSz);
  }
  platform::env().regCloseKey(key);
  if (result == 0 && dataSize != 0) {
    // A value without a terminator inside the buffer is cut to fit.
    const size_t length = strnlen(buffer, static_cast<size_t>(size) - 1);
    std::memcpy(destination, buffer, length);
    destination[length] = '\0';
    std::free(buffer);
    return 1;
  }
  setOrigin(origin, result == 0 ? SettingOrigin::Empty : failedQueryOrigin(result));
  destination[0] = '\0';
  std::free(buffer);
  return 0;
}

namespace {

// A DWORD value of the filter agent's key, or its default when it cannot be
// read.
int32_t readFilterDword(const char* name, int32_t defaultValue, SettingOrigin* origin) {
  int32_t value = defaultValue;
  return readSettingDword(kFilterKey, name, &value, origin) ? value : defaultValue;
}

}  // namespace

int32_t readProcessHtml(SettingOrigin* origin) {
  return readFilterDword(kProcessHtmlName, 1, origin);
}

int32_t readCalculationMode(SettingOrigin* origin) {
  return readFilterDword(kCalculationModeName, 2, origin);
}

double readPurgeSignificance(SettingOrigin* origin) {
  char text[kStringSettingSize];
  if (!readSettingString(kFilterKey, kPurgeSignificanceName, text, sizeof text, origin)) {
    return 0.0005;
  }
  return std::atof(text);
}

int32_t readMinimumTokenCount(SettingOrigin* origin) {
  return readFilterDword(kMinimumTokenCountName, 2, origin);
}

int32_t readTrainingMode(SettingOrigin* origin) {
  return readFilterDword(kTrainingModeName, 0, origin);
}

int loadFilterSettings() {
  filterSettings.processHtml = readProcessHtml();
  filterSettings.calculationMode = readCalculationMode();
  filterSettings.purgeSignificance = readPurgeSignificance();
  filterSettings.minimumTokenCount = readMinimumTokenCount();
  filterSettings.trainingMode = readTrainingMode();
  return 1;
}
