// The Bayesian settings shared with the mail server's filter agent, read
// from its registry key once at start-up.
#pragma once

#include <cstdint>

#include "winservices/registry.h"

// The filter agent's key under HKEY_LOCAL_MACHINE.
constexpr const char* kFilterKey =
    "SOFTWARE\\Wow6432Node\\Corvistane\\Corvistane\\Agents\\MTA\\Filters\\MTAFILTER";
// The key of the XML component's version setting.
constexpr const char* kStoreKey = "SOFTWARE\\Wow6432Node\\Corvistane\\Corvistane\\Providers\\Store";

// Read once by each program before its command runs, and handed to what
// needs them.
struct FilterSettings {
  int32_t processHtml = 1;
  int32_t calculationMode = 2;
  double purgeSignificance = 0.0005;
  int32_t minimumTokenCount = 2;
  int32_t trainingMode = 0;
};

// Reads the five settings in order from registry and stores them in
// settings. Returns 1.
int loadFilterSettings(winservices::Registry& registry, FilterSettings& settings);

// Where a setting's value came from: the registry value, or the default and
// why the value was not taken.
enum class SettingOrigin {
  Registry,      // the value was read
  WrongType,     // the value was read, but it is not of the setting's type:
                 // its bytes are taken all the same (a string "0" where a
                 // DWORD belongs reads as 48)
  KeyMissing,    // the key cannot be opened
  ValueMissing,  // the key has no value of that name
  WrongSize,     // the value is larger than the setting can hold
  Empty,         // a string value without text
  Unreadable,    // any other failure of the read
};

// 1 and the value in out when the DWORD value was read; 0 otherwise with
// out unchanged. Up to four raw bytes of any type are taken. origin, when
// given, says why, and whether the value was a DWORD: only then is the
// value's type asked for, so the reading itself is the same either way.
int readSettingDword(winservices::Registry& registry, const char* keyPath, const char* valueName,
                     int32_t* out, SettingOrigin* origin = nullptr);

// 1 and the text in destination when the string value was read; 0
// otherwise. Never writes more than size bytes. origin as for
// readSettingDword: a value that is not a string (REG_SZ or REG_EXPAND_SZ)
// is WrongType.
int readSettingString(winservices::Registry& registry, const char* keyPath, const char* valueName,
                      char* destination, int size, SettingOrigin* origin = nullptr);

// The registry value names of the five settings, in the order they are read.
constexpr const char* kProcessHtmlName = "Bayesian Process HTML";
constexpr const char* kCalculationModeName = "Bayesian Calculation Mode";
constexpr const char* kPurgeSignificanceName = "Bayesian Purge Significance";
constexpr const char* kMinimumTokenCountName = "Bayesian Minimum Token Count";
constexpr const char* kTrainingModeName = "Bayesian Training Mode";
// The XML component's version setting under kStoreKey.
constexpr const char* kXmlVersionName = "XML Version";

// The readers of the single settings: the value in registry, or the
// default.
int32_t readProcessHtml(winservices::Registry& registry, SettingOrigin* origin = nullptr);
int32_t readCalculationMode(winservices::Registry& registry, SettingOrigin* origin = nullptr);
double readPurgeSignificance(winservices::Registry& registry, SettingOrigin* origin = nullptr);
int32_t readMinimumTokenCount(winservices::Registry& registry, SettingOrigin* origin = nullptr);
int32_t readTrainingMode(winservices::Registry& registry, SettingOrigin* origin = nullptr);
