/*
 * Writes DWORD values under registry keys for the filter agent; both the 1/0 form and the reload
 * signal go through writeDwordValue.
 */
#include "host/filter_notifications.h"

#include "host/filter_settings.h"
#include "winservices/registry.h"

int setDwordValue(winservices::Registry& registry, const char* keyPath, const char* valueName,
                  int32_t value) {
  return writeDwordValue(registry, keyPath, valueName, value) == 0 ? 1 : 0;
}

long writeDwordValue(winservices::Registry& registry, const char* keyPath, const char* valueName,
                     int32_t value) {
  // A negative value keeps its bits, so -1 is written as 0xFFFFFFFF.
  return registry.writeDword(keyPath, valueName, static_cast<uint32_t>(value));
}

int notifyReload(winservices::Registry& registry) {
  setDwordValue(registry, kFilterKey, "Bayesian-Reload", 1);
  return 1;
}
