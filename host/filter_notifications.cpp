#include "host/filter_notifications.h"

#include "host/filter_settings.h"
#include "winservices/registry.h"

int setDwordValue(const char* keyPath, const char* valueName, int32_t value) {
  return writeDwordValue(keyPath, valueName, value) == 0 ? 1 : 0;
}

long writeDwordValue(const char* keyPath, const char* valueName, int32_t value) {
  return winservices::registry().writeDword(keyPath, valueName, static_cast<uint32_t>(value));
}

int notifyReload() {
  setDwordValue(kFilterKey, "Bayesian-Reload", 1);
  return 1;
}
