#include "host/filter_settings.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/text_search.h"
#include "platform/platform.h"
#include "winservices/registry.h"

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

// Why a key that failed to open with result gave no value.
SettingOrigin openFailureOrigin(long result) {
  return result == platform::kErrorFileNotFound || result == platform::kErrorPathNotFound
             ? SettingOrigin::KeyMissing
             : SettingOrigin::Unreadable;
}

// Why a read that failed gave no value.
SettingOrigin failedReadOrigin(const winservices::RegistryRead& read) {
  return read.keyResult != 0 ? openFailureOrigin(read.keyResult)
                             : failedQueryOrigin(read.valueResult);
}

// Where a value that was read came from: Registry when its type is one of
// the two given, WrongType otherwise.
SettingOrigin readOrigin(uint32_t found, uint32_t type, uint32_t otherType) {
  return found != type && found != otherType ? SettingOrigin::WrongType : SettingOrigin::Registry;
}

}  // namespace

int readSettingDword(winservices::Registry& registry, const char* keyPath, const char* valueName,
                     int32_t* out, SettingOrigin* origin) {
  setOrigin(origin, SettingOrigin::KeyMissing);
  if (keyPath == nullptr || keyPath[0] == '\0') return 0;
  // Up to four raw bytes of any type are taken as a little-endian integer;
  // a larger value does not fit and the read fails.
  uint32_t value = 0;
  uint32_t type = winservices::kRegNone;
  const winservices::RegistryRead read = registry.readDword(keyPath, valueName, &value, &type);
  if (!read.ok()) {
    setOrigin(origin, failedReadOrigin(read));
    return 0;
  }
  setOrigin(origin, readOrigin(type, winservices::kRegDword, winservices::kRegDword));
  *out = static_cast<int32_t>(value);
  return 1;
}

int readSettingString(winservices::Registry& registry, const char* keyPath, const char* valueName,
                      char* destination, int size, SettingOrigin* origin) {
  setOrigin(origin, SettingOrigin::Unreadable);
  if (size <= 0) return 0;
  const std::string path = toWow6432Path(keyPath);
  std::string data;
  uint32_t type = winservices::kRegNone;
  const winservices::RegistryRead read =
      registry.readValue(path.c_str(), valueName, static_cast<size_t>(size), &type, &data);
  if (read.ok() && !data.empty()) {
    setOrigin(origin, readOrigin(type, winservices::kRegSz, winservices::kRegExpandSz));
    // A value without a terminator inside the buffer is cut to fit.
    const size_t length = strnlen(data.c_str(), static_cast<size_t>(size) - 1);
    std::memcpy(destination, data.data(), length);
    destination[length] = '\0';
    return 1;
  }
  setOrigin(origin, read.ok() ? SettingOrigin::Empty : failedReadOrigin(read));
  destination[0] = '\0';
  return 0;
}

namespace {

// A DWORD value of the filter agent's key, or its default when it cannot be
// read.
int32_t readFilterDword(winservices::Registry& registry, const char* name, int32_t defaultValue,
                        SettingOrigin* origin) {
  int32_t value = defaultValue;
  return readSettingDword(registry, kFilterKey, name, &value, origin) ? value : defaultValue;
}

}  // namespace

int32_t readProcessHtml(winservices::Registry& registry, SettingOrigin* origin) {
  return readFilterDword(registry, kProcessHtmlName, 1, origin);
}

int32_t readCalculationMode(winservices::Registry& registry, SettingOrigin* origin) {
  return readFilterDword(registry, kCalculationModeName, 2, origin);
}

double readPurgeSignificance(winservices::Registry& registry, SettingOrigin* origin) {
  char text[kStringSettingSize];
  if (!readSettingString(registry, kFilterKey, kPurgeSignificanceName, text, sizeof text, origin)) {
    return 0.0005;
  }
  return std::atof(text);
}

int32_t readMinimumTokenCount(winservices::Registry& registry, SettingOrigin* origin) {
  return readFilterDword(registry, kMinimumTokenCountName, 2, origin);
}

int32_t readTrainingMode(winservices::Registry& registry, SettingOrigin* origin) {
  return readFilterDword(registry, kTrainingModeName, 0, origin);
}

int loadFilterSettings(winservices::Registry& registry, FilterSettings& settings) {
  settings.processHtml = readProcessHtml(registry);
  settings.calculationMode = readCalculationMode(registry);
  settings.purgeSignificance = readPurgeSignificance(registry);
  settings.minimumTokenCount = readMinimumTokenCount(registry);
  settings.trainingMode = readTrainingMode(registry);
  return 1;
}
