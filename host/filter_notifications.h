// Notifies the mail server's filter agent through DWORD values under its
// key of the registry given.
#pragma once

#include <cstdint>

#include "winservices/registry.h"

// Creates the key under HKEY_LOCAL_MACHINE (and every missing key on its path) and writes value as a
// REG_DWORD. 1 when written, 0 on any failure.
int setDwordValue(winservices::Registry& registry, const char* keyPath, const char* valueName,
                  int32_t value);
// The same, returning 0 when written, else the error code of the call that
// failed (as a registry call returns it).
long writeDwordValue(winservices::Registry& registry, const char* keyPath, const char* valueName,
                     int32_t value);

// Sets "Bayesian-Reload" to 1. Returns 1.
int notifyReload(winservices::Registry& registry);
