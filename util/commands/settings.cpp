// settings: the settings in force, each with where its value came from,
// and warnings for values the tool never reads.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dictionary/xml/xml_document.h"
#include "host/filter_settings.h"
#include "platform/platform.h"
#include "procedures/session.h"
#include "util/output.h"
#include "winservices/registry.h"
#include "util/command_line.h"
#include "util/commands.h"
#include "util/json_writer.h"
#include "util/text.h"

namespace util {

namespace {

// The values of the filter key that the tool reads or writes.
constexpr const char* kNotificationNames[] = {"Bayesian-Reload", "Bayesian-Save"};

// Gives the words shown for where a value came from. A value of the wrong type still reads
// "registry" here because its bytes are what is used. explainOrigin uses this text for the
// wrong-size case, and for the missing, empty and unreadable cases when the registry as a whole
// was read.
const char* originText(SettingOrigin origin) {
  switch (origin) {
    case SettingOrigin::Registry:
    case SettingOrigin::WrongType:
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
  // Reached only for a value outside the enumerators, since every listed case returns.
  return "default";
}

// One row of the report: what was read, where it came from and how that is explained. name and key
// point at the name and key constants that runSettings passes to add.
struct Setting {
  const char* name = nullptr;
  const char* key = nullptr;
  // value is the text of the value in force, and defaultValue is the default's text, fixed for
  // each setting in runSettings.
  std::string value;
  std::string defaultValue;
  SettingOrigin origin = SettingOrigin::Registry;
  bool dword = true;     // the setting is a DWORD; otherwise a string
  std::string whence;    // where the value came from, for a person to read
  // Starts true and is cleared only by explainOrigin; runSettings fails the command when any
  // setting ends with it false.
  bool asGiven = true;   // false: the value in force is not what the registry says
};

// Registry value types by number. Any number not listed gives nullptr, which registryValueText
// turns into "type N".
const char* typeName(uint32_t type) {
  switch (type) {
    case 0: return "REG_NONE";
    case 1: return "REG_SZ";
    case 2: return "REG_EXPAND_SZ";
    case 3: return "REG_BINARY";
    case 4: return "REG_DWORD";
    case 5: return "REG_DWORD_BIG_ENDIAN";
    case 7: return "REG_MULTI_SZ";
    case 11: return "REG_QWORD";
    default: return nullptr;
  }
}

// A registry value as the registry holds it, its type and its data, for a
// person to read: REG_SZ "0", REG_DWORD 1, REG_BINARY 01,00,00,00,00.
// *foundType receives its type.
std::string registryValueText(winservices::Registry& registry, const char* keyPath,
                              const char* valueName, uint32_t* foundType) {
  *foundType = winservices::kRegNone;
  uint32_t type = winservices::kRegNone;
  std::string value;
  const winservices::RegistryRead read =
      registry.readValue(keyPath, valueName, SIZE_MAX, &type, &value);
  // whole and the data pointer are taken before the read is checked, but they are used only once
  // the read succeeded. A value over 64 bytes gets size 0 and shows only its length, for example
  // "REG_BINARY of 200 bytes".
  const uint32_t whole = static_cast<uint32_t>(value.size());
  // At most the first 64 bytes are shown.
  const uint32_t size = whole <= 64 ? whole : 0;
  const auto* data = reinterpret_cast<const uint8_t*>(value.data());
  // On a failed read *foundType stays kRegNone, so explainOrigin's wrong-size text then adds the
  // type that belongs.
  if (!read.ok()) return "the value";
  *foundType = type;
  const char* name = typeName(type);
  std::string text = name != nullptr ? name : "type " + std::to_string(type);
  // A string is shown only when all of it is within the 64-byte limit. strnlen cuts it at its
  // first NUL, so a value stored with its terminator shows without it.
  if ((type == winservices::kRegSz || type == winservices::kRegExpandSz) && size == whole) {
    const auto* bytes = reinterpret_cast<const char*>(data);
    return text + " " + quotedToken(std::string(bytes, strnlen(bytes, size)));
  }
  // The DWORD is assembled little-endian byte by byte, so 01,00,00,00 reads as 1. A REG_DWORD of
  // any other length falls through to the hex listing or the byte count.
  if (type == winservices::kRegDword && size == 4 && whole == 4) {
    const uint32_t number = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                            (static_cast<uint32_t>(data[2]) << 16) |
                            (static_cast<uint32_t>(data[3]) << 24);
    return text + " " + std::to_string(number);
  }
  // Reached for values over 64 bytes and for empty values that are not strings, for example
  // "REG_DWORD of 0 bytes".
  if (size == 0) return text + " of " + std::to_string(whole) + " bytes";
  text += " ";
  // Lists at most the first 16 bytes as comma-separated hex pairs; pair has room for a comma, two
  // digits and the NUL.
  for (uint32_t i = 0; i < size && i < 16; ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%s%02x", i == 0 ? "" : ",", data[i]);
    text += pair;
  }
  // A longer value ends with its total size: 40 bytes list 16 pairs, then ",... (40 bytes)".
  if (whole > 16) text += ",... (" + std::to_string(whole) + " bytes)";
  return text;
}

// Why every setting has its default when the registry itself could not be
// used; empty when it could.
std::string registryFault(const winservices::RegistryCondition& condition) {
  // Turns the condition of the registry as a whole into the one explanation that every setting
  // shares. A damaged file names its line only when the line is positive.
  switch (condition.state) {
    case winservices::RegistryCondition::State::Read:
      return "";
    case winservices::RegistryCondition::State::NoFolder:
      return "default: the host folder does not exist";
    case winservices::RegistryCondition::State::Damaged:
      return "default: registry.reg is damaged (" +
             (condition.line > 0 ? "line " + std::to_string(condition.line) + ": " : std::string()) +
             condition.reason + ") and ignored";
    case winservices::RegistryCondition::State::Unreadable:
      return "default: registry.reg cannot be read (" + condition.reason + ")";
  }
  // Reached only for a state outside the enumerators.
  return "";
}

// Says where the setting's value came from, and whether it is what the
// registry says.
void explainOrigin(winservices::Registry& registry, Setting& setting,
                   const winservices::RegistryCondition& condition) {
  // Names the type the setting should have, for the wrong-type and wrong-size texts.
  const char* belongs = setting.dword ? "a DWORD" : "a string";
  uint32_t type = winservices::kRegNone;
  switch (setting.origin) {
    case SettingOrigin::Registry:
      setting.whence = "registry";
      return;
    case SettingOrigin::WrongType:
      // The reader takes the value's bytes whatever its type.
      setting.whence = "registry, of the wrong type: " +
                       registryValueText(registry, setting.key, setting.name, &type) + " where " +
                       belongs + " belongs; its bytes give " + setting.value +
                       ", which is used instead";
      // Compared as std::string so that the name's characters are compared, not the pointers. A
      // mode outside 0 to 2, as the bytes give it, gets the extra note.
      if (std::string(setting.name) == kCalculationModeName && setting.value != "0" &&
          setting.value != "1" && setting.value != "2") {
        setting.whence += " (scoring as mode 2)";
      }
      setting.asGiven = false;
      return;
    // Shows what the registry actually holds. The expected type is named only when the held type
    // differs, so a REG_DWORD of 2 bytes gives "default: the value is of the wrong size: REG_DWORD
    // 01,00".
    case SettingOrigin::WrongSize: {
      const std::string held = registryValueText(registry, setting.key, setting.name, &type);
      const bool rightType = setting.dword ? type == winservices::kRegDword
                                           : type == winservices::kRegSz || type == winservices::kRegExpandSz;
      setting.whence = std::string(originText(setting.origin)) + ": " + held;
      if (!rightType) setting.whence += std::string(" where ") + belongs + " belongs";
      setting.asGiven = false;
      return;
    }
    // The remaining origins are a missing key or value, or an empty or unreadable value; all are
    // defaults, explained by the registry's overall condition below.
    default:
      break;
  }
  const std::string fault = registryFault(condition);
  // When the registry was read, a default for a missing or empty value leaves asGiven true.
  if (fault.empty()) {
    setting.whence = originText(setting.origin);
    return;
  }
  // A fault in the registry as a whole replaces each setting's own reason, since every setting
  // then has its default for that one cause.
  setting.whence = fault;
  // A default host folder that does not exist only means that nothing was
  // ever set; any other fault hides what the registry was meant to say.
  setting.asGiven =
      condition.state == winservices::RegistryCondition::State::NoFolder && !condition.chosen;
}

std::string number(long value) { return std::to_string(value); }

// %g keeps six significant digits: 0.0005 prints as 0.0005, and 0.000123456789 as 0.000123457.
std::string decimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Letters folded to lower case, for comparing names as the registry does.
std::string folded(const std::string& text) {
  std::string out = text;
  // Goes through unsigned char so that bytes above 127 do not reach tolower as negative values.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Edits that turn one name into the other, ignoring letter case.
size_t editDistance(const std::string& a, const std::string& b) {
  // Levenshtein distance kept in one row. row[j] holds the distance from the first i letters of x
  // to the first j letters of y, and diagonal holds the previous row's row[j-1]. For example,
  // "mode" and "MODES" fold to strings one insertion apart, giving 1.
  const std::string x = folded(a);
  const std::string y = folded(b);
  std::vector<size_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      const size_t above = row[j];
      // The three choices are deletion, insertion, and a substitution that costs nothing when the
      // letters match.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// The names a value under the filter key may have without a warning: the five settings and the two
// notification names.
std::vector<std::string> knownNames() {
  return {kProcessHtmlName,      kCalculationModeName, kPurgeSignificanceName,
          kMinimumTokenCountName, kTrainingModeName,    kNotificationNames[0],
          kNotificationNames[1]};
}

// The names of every value of the key at path, in the key's order.
std::vector<std::string> valueNames(winservices::Registry& registry, const char* path,
                                    bool* keyFound) {
  std::vector<std::string> names;
  *keyFound = registry.listValues(path, &names).keyResult == 0;
  return names;
}

// The filter key's path as it would be written without "Wow6432Node\".
std::string withoutWow(const char* path) {
  // Removes only the first "Wow6432Node\"; a path without it comes back unchanged.
  std::string text = path;
  const std::string wow = "Wow6432Node\\";
  const size_t at = text.find(wow);
  if (at != std::string::npos) text.erase(at, wow.size());
  return text;
}

int runSettings(Session& session, const Invocation& invocation) {
  winservices::Registry& registry = *session.services.registry;
  std::vector<Setting> settings;
  // Each read call writes origin and add copies it, so every read must come directly before its
  // own add.
  SettingOrigin origin;
  const auto add = [&](const char* name, const char* key, const std::string& value,
                       const char* defaultValue, bool dword) {
    Setting setting;
    setting.name = name;
    setting.key = key;
    setting.value = value;
    setting.defaultValue = defaultValue;
    setting.origin = origin;
    setting.dword = dword;
    settings.push_back(setting);
  };
  // The order of reads here is also the order in which the settings are printed and written to
  // JSON.
  int32_t dword = readProcessHtml(registry, &origin);
  add(kProcessHtmlName, kFilterKey, number(dword), "1", true);
  dword = readCalculationMode(registry, &origin);
  add(kCalculationModeName, kFilterKey, number(dword), "2", true);
  const double significance = readPurgeSignificance(registry, &origin);
  add(kPurgeSignificanceName, kFilterKey, decimal(significance), "0.0005", false);
  dword = readMinimumTokenCount(registry, &origin);
  add(kMinimumTokenCountName, kFilterKey, number(dword), "2", true);
  dword = readTrainingMode(registry, &origin);
  add(kTrainingModeName, kFilterKey, number(dword), "0", true);
  // The XML version is read from the store key, not the filter key, and is treated as a string
  // setting when its origin is explained.
  const int version = readXmlVersion(registry, &origin);
  add(kXmlVersionName, kStoreKey, number(version), "3", false);

  // The overall condition is taken once, after all the reads, and explains every default.
  const winservices::RegistryCondition condition = winservices::registryCondition();
  bool allAsGiven = true;
  // allAsGiven ends false as soon as any one setting is not what the registry says.
  for (Setting& setting : settings) {
    explainOrigin(registry, setting, condition);
    allAsGiven = allAsGiven && setting.asGiven;
  }

  std::vector<std::string> warnings;
  bool filterKeyFound = false;
  const std::vector<std::string> names = valueNames(registry, kFilterKey, &filterKeyFound);
  const std::vector<std::string> known = knownNames();
  for (const std::string& name : names) {
    bool read = false;
    // A name that matches a known one apart from letter case is read, so it is not warned of.
    for (const std::string& k : known) read = read || folded(k) == folded(name);
    if (read) continue;
    const std::string* nearest = nullptr;
    size_t nearestDistance = 0;
    // The first known name at the smallest distance wins, since only a strictly smaller distance
    // replaces it. known is never empty, so nearest is set before it is dereferenced.
    for (const std::string& k : known) {
      const size_t distance = editDistance(name, k);
      if (nearest == nullptr || distance < nearestDistance) {
        nearest = &k;
        nearestDistance = distance;
      }
    }
    warnings.push_back("the value \"" + name + "\" under the filter key is not read; the " +
                       "nearest name read is \"" + *nearest + "\"");
  }
  // Lists the key again at its path without Wow6432Node; finding that key, with any number of
  // values, adds a warning.
  const std::string plainFilterKey = withoutWow(kFilterKey);
  bool plainFound = false;
  const std::vector<std::string> plainNames =
      valueNames(registry, plainFilterKey.c_str(), &plainFound);
  if (plainFound) {
    warnings.push_back("the key \"" + plainFilterKey + "\" (" + number(static_cast<long>(plainNames.size())) +
                       " values) is not read: the settings are read under \"" + kFilterKey + "\"");
  }
  // A missing filter key is warned of only when the registry was read; otherwise registryFault
  // already explains every default.
  if (!filterKeyFound && condition.state == winservices::RegistryCondition::State::Read) {
    warnings.push_back(std::string("the filter key \"") + kFilterKey +
                       "\" is missing: every setting has its default");
  }

  const std::string location = winservices::registryLocation();
  if (invocation.json()) {
    JsonWriter json(invocation.out);
    json.beginObject();
    json.field("registry", location);
    json.key("settings").beginArray();
    for (const Setting& setting : settings) {
      json.beginObject();
      json.field("name", setting.name);
      json.field("key", setting.key);
      json.field("value", setting.value);
      json.field("default", setting.defaultValue);
      // True also for a wrong-typed value, because its bytes are the value in force.
      json.field("fromRegistry", setting.origin == SettingOrigin::Registry ||
                                     setting.origin == SettingOrigin::WrongType);
      json.field("origin", setting.whence);
      json.field("asGiven", setting.asGiven);
      json.endObject();
    }
    json.endArray();
    json.key("warnings").beginArray();
    for (const std::string& warning : warnings) json.value(warning);
    json.endArray();
    json.endObject();
  } else {
    // Text output: one line per setting, with the name padded to 30 columns and the value to 10,
    // then where it came from. Each warning starts on a new line, and a single newline closes
    // them.
    outf(invocation.out, "Registry: %s\n", displayText(location).c_str());
    outf(invocation.out, "Filter key: HKEY_LOCAL_MACHINE\\%s\n", kFilterKey);
    outf(invocation.out, "Store key:  HKEY_LOCAL_MACHINE\\%s\n\n", kStoreKey);
    for (const Setting& setting : settings) {
      outf(invocation.out, "%-30s %-10s %s\n", setting.name, setting.value.c_str(),
           displayText(setting.whence).c_str());
    }
    for (const std::string& warning : warnings) {
      outf(invocation.out, "\nwarning: %s", displayText(warning).c_str());
    }
    if (!warnings.empty()) outf(invocation.out, "\n");
  }
  // Fails the command with a reason that lists each wrong-typed or wrong-sized setting, for
  // example "A is of the wrong type, B is of the wrong size".
  if (!allAsGiven) {
    std::string why;
    for (const Setting& setting : settings) {
      if (setting.asGiven) continue;
      // Any other setting that is not as given got its default from a registry fault. Only
      // explainOrigin's fault branch clears asGiven for these, so the text here always starts with
      // "default: ". That one cause replaces the list built so far and ends the loop.
      if (setting.origin != SettingOrigin::WrongType && setting.origin != SettingOrigin::WrongSize) {
        why = registryFault(condition).substr(std::strlen("default: "));
        break;
      }
      why += (why.empty() ? "" : ", ") + std::string(setting.name) +
             (setting.origin == SettingOrigin::WrongType ? " is of the wrong type"
                                                         : " is of the wrong size");
    }
    return report(kFailure, "settings in force are not what the registry says: " + why);
  }
  return kSuccess;
}

}  // namespace

// The spec is built on the first call, and every call returns the same object.
const CommandSpec& settingsCommand() {
  static const CommandSpec spec{
      "settings",
      "",
      "the settings in force and where each comes from",
      "Reads the settings as cvspamcmd does at start-up: the five Bayesian settings\n"
      "of the filter key and the XML component version of the store key, each with\n"
      "its value in force and where it came from (the registry value, or the\n"
      "default and why: the key or the value is missing, of the wrong size, empty or\n"
      "unreadable; the registry file is damaged, with its line, or cannot be read;\n"
      "the host folder does not exist). A value of the wrong type (a string where a\n"
      "DWORD belongs) is shown with the value its bytes give, which is the one used.\n"
      "Warns of each value under the filter key that the tool does not read, with\n"
      "the nearest name it does read, and of the filter key written without\n"
      "\"Wow6432Node\". The exit status is 1 when a setting in force is not what\n"
      "the registry says: a value of the wrong type or size, a damaged or unreadable\n"
      "registry file, or a host folder named by CVSPAM_HOST_DIR that does not exist.\n",
      0,
      0,
      {{"--json", nullptr, "print one JSON object"}},
      runSettings};
  return spec;
}

}  // namespace util
