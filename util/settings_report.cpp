// settings: the settings in force, each with where its value came from,
// and warnings for values the tool never reads.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "dictionary/xml/xml_document.h"
#include "host/filter_settings.h"
#include "platform/platform.h"
#include "util/command_line.h"
#include "util/commands.h"
#include "util/json_writer.h"
#include "util/text.h"

namespace util {

namespace {

// The values of the filter key that the tool reads or writes.
constexpr const char* kNotificationNames[] = {"Bayesian-Reload", "Bayesian-Save"};

// A value outside the listed origins shows as a bare "default".
const char* originText(SettingOrigin origin) {
  switch (origin) {
    case SettingOrigin::Registry:
      return "registry";
    case SettingOrigin::KeyMissing:
      return "default: the key is missing";
    case SettingOrigin::ValueMissing:
      return "default: the value is missing";
    case SettingOrigin::WrongSize:
      return "default: the value is of the wrong size";
    case SettingOrigin::Empty:
      return "default: the value is empty";
    case SettingOrigin::Unreadable:
      return "default: the value cannot be read";
  }
  return "default";
}

// One row of the report. value and defaultValue are already text, so the JSON and plain-text
// output treat numbers and decimals alike.
struct Setting {
  const char* name;
  const char* key;
  std::string value;
  std::string defaultValue;
  SettingOrigin origin;
};

std::string number(long value) { return std::to_string(value); }

// %g gives the shortest usual form; 0.0005 prints as "0.0005", matching the default text given in
// runSettings.
std::string decimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Letters folded to lower case, for comparing names as the registry does.
std::string folded(const std::string& text) {
  // Folds each byte with std::tolower through unsigned char, so bytes above 0x7F do not reach
  // tolower as negative values.
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Edits that turn one name into the other, ignoring letter case.
size_t editDistance(const std::string& a, const std::string& b) {
  // Levenshtein distance kept in a single row. diagonal holds the previous row's value at j-1
  // before it is overwritten. For example, "bayesian-sve" against "Bayesian-Save" is 1.
  const std::string x = folded(a);
  const std::string y = folded(b);
  std::vector<size_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// Only the filter key's values are listed; the XML version lives under the store key and is not
// compared.
std::vector<std::string> knownNames() {
  return {kProcessHtmlName,      kCalculationModeName, kPurgeSignificanceName,
          kMinimumTokenCountName, kTrainingModeName,    kNotificationNames[0],
          kNotificationNames[1]};
}

// The names of every value of the key at path, in the key's order.
std::vector<std::string> valueNames(const char* path, bool* keyFound) {
  // Returns an empty list, with *keyFound false, when the key cannot be opened for querying.
  std::vector<std::string> names;
  platform::RegKey key = nullptr;
  *keyFound = platform::env().regOpenKey(platform::RegHive::LocalMachine, path,
                                         platform::kKeyQueryValue, &key) == 0;
  if (!*keyFound) return names;
  for (uint32_t index = 0;; ++index) {
    char name[16384];
    uint32_t size = sizeof name;
    // size goes in as the buffer's capacity and comes back as the name's length, which is used to
    // build the string. Enumeration stops at the first index that returns nonzero.
    if (platform::env().regEnumValue(key, index, name, &size) != 0) break;
    names.emplace_back(name, size);
  }
  // Reached only after a successful open, so a key is closed only when one was opened.
  platform::env().regCloseKey(key);
  return names;
}

// The filter key's path as it would be written without "Wow6432Node\".
std::string withoutWow(const char* path) {
  std::string text = path;
  const std::string wow = "Wow6432Node\\";
  const size_t at = text.find(wow);
  // Only the first occurrence is removed; a path without it is returned unchanged.
  if (at != std::string::npos) text.erase(at, wow.size());
  return text;
}

// Reads each setting through the same readers the filter uses. The second argument of each row is
// the key it lives under, and the fourth is the default shown next to it.
int runSettings(const Invocation& invocation) {
  std::vector<Setting> settings;
  SettingOrigin origin;
  int32_t dword = readProcessHtml(&origin);
  settings.push_back({kProcessHtmlName, kFilterKey, number(dword), "1", origin});
  dword = readCalculationMode(&origin);
  settings.push_back({kCalculationModeName, kFilterKey, number(dword), "2", origin});
  const double significance = readPurgeSignificance(&origin);
  settings.push_back({kPurgeSignificanceName, kFilterKey, decimal(significance), "0.0005", origin});
  dword = readMinimumTokenCount(&origin);
  settings.push_back({kMinimumTokenCountName, kFilterKey, number(dword), "2", origin});
  dword = readTrainingMode(&origin);
  settings.push_back({kTrainingModeName, kFilterKey, number(dword), "0", origin});
  const int version = readXmlVersion(&origin);
  settings.push_back({kXmlVersionName, kStoreKey, number(version), "3", origin});

  std::vector<std::string> warnings;
  bool filterKeyFound = false;
  const std::vector<std::string> names = valueNames(kFilterKey, &filterKeyFound);
  const std::vector<std::string> known = knownNames();
  for (const std::string& name : names) {
    bool read = false;
    // Name comparison ignores case, so "bayesian-save" counts as read.
    for (const std::string& k : known) read = read || folded(k) == folded(name);
    if (read) continue;
    const std::string* nearest = nullptr;
    size_t nearestDistance = 0;
    for (const std::string& k : known) {
      const size_t distance = editDistance(name, k);
      // The strict < keeps the first of equally near names. known is never empty, so nearest is
      // always set before it is dereferenced.
      if (nearest == nullptr || distance < nearestDistance) {
        nearest = &k;
        nearestDistance = distance;
      }
    }
    warnings.push_back("the value \"" + name + "\" under the filter key is not read; the " +
                       "nearest name read is \"" + *nearest + "\"");
  }
  const std::string plainFilterKey = withoutWow(kFilterKey);
  bool plainFound = false;
  const std::vector<std::string> plainNames = valueNames(plainFilterKey.c_str(), &plainFound);
  // Warns whenever the key without "Wow6432Node" exists, even when it has no values, and gives its
  // value count.
  if (plainFound) {
    warnings.push_back("the key \"" + plainFilterKey + "\" (" + number(static_cast<long>(plainNames.size())) +
                       " values) is not read: the settings are read under \"" + kFilterKey + "\"");
  }
  // A missing filter key gives one warning, and the value loop above has nothing to check.
  if (!filterKeyFound) {
    warnings.push_back(std::string("the filter key \"") + kFilterKey +
                       "\" is missing: every setting has its default");
  }

  const std::string location = platform::registryLocation();
  // With --json, a single object goes to stdout carrying the registry location, every setting row
  // and the warnings array.
  if (invocation.json()) {
    JsonWriter json(stdout);
    json.beginObject();
    json.field("registry", location);
    json.key("settings").beginArray();
    for (const Setting& setting : settings) {
      json.beginObject();
      json.field("name", setting.name);
      json.field("key", setting.key);
      json.field("value", setting.value);
      json.field("default", setting.defaultValue);
      json.field("fromRegistry", setting.origin == SettingOrigin::Registry);
      json.field("origin", originText(setting.origin));
      json.endObject();
    }
    json.endArray();
    json.key("warnings").beginArray();
    for (const std::string& warning : warnings) json.value(warning);
    json.endArray();
    json.endObject();
  } else {
    // Location and warnings pass through displayText so that control characters in them cannot
    // disturb the terminal.
    std::printf("Registry: %s\n", displayText(location).c_str());
    std::printf("Filter key: HKEY_LOCAL_MACHINE\\%s\n", kFilterKey);
    std::printf("Store key:  HKEY_LOCAL_MACHINE\\%s\n\n", kStoreKey);
    for (const Setting& setting : settings) {
      std::printf("%-30s %-10s %s\n", setting.name, setting.value.c_str(),
                  originText(setting.origin));
    }
    for (const std::string& warning : warnings) {
      // Each warning opens with a newline, so a blank line separates the settings from the first
      // warning, and the trailing newline below ends the last warning.
      std::printf("\nwarning: %s", displayText(warning).c_str());
    }
    if (!warnings.empty()) std::printf("\n");
  }
  // Warnings do not change the result; the command succeeds whenever it runs.
  return kSuccess;
}

}  // namespace

const CommandSpec& settingsCommand() {
  static const CommandSpec spec{
      "settings",
      "",
      "the settings in force and where each comes from",
      "Reads the settings as cvspamcmd does at start-up: the five Bayesian settings\n"
      "of the filter key and the XML component version of the store key, each with\n"
      "its value in force and where it came from (the registry value, or the\n"
      "default and why: the key or the value is missing, of the wrong size, empty or\n"
      "unreadable). Warns of each value under the filter key that the tool does not\n"
      "read, with the nearest name it does read, and of the filter key written\n"
      "without \"Wow6432Node\".\n",
      0,
      0,
      {{"--json", nullptr, "print one JSON object"}},
      runSettings};
  return spec;
}

}  // namespace util
