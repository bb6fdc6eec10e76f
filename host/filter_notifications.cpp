#include "host/filter_notifications.h"

#include "host/filter_settings.h"

int setDwordValue(platform::RegHive hive, const char* keyPath, const char* valueName,
                  int32_t value) {
  return writeDwordValue(hive, keyPath, valueName, value) == 0 ? 1 : 0;
}

long writeDwordValue(platform::RegHive hive, const char* keyPath, const char* valueName,
                     int32_t value) {
  platform::RegKey key = nullptr;
  const long opened = platform::env().regCreateKey(hive, keyPath, platform::kKeyAllAccess, &key);
  if (opened != 0) return opened;
  const uint32_t bits = static_cast<uint32_t>(value);
  const uint8_t data[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                           static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
  const long result = platform::env().regSetValue(key, valueName, platform::kRegDword, data, sizeof data);
  platform::env().regCloseKey(key);
  return result;
}

int notifyReload() {
  setDwordValue(platform::RegHive::LocalMachine, kFilterKey, "Bayesian-Reload", 1);
  return 1;
}
