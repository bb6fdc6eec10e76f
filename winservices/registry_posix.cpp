// Registry of the POSIX stand-in: every hive in one file, registry.reg in the
// host folder, in the registry editor's export format.
//
// A process reads and parses the file once, in time linear in its size, the
// first time a call needs it; later opens and queries use what it read. A
// change takes the exclusive lock on registry.reg.lock, reads the file again
// under it, and writes the whole registry as a save writes a file: a new
// temporary file renamed over registry.reg, which keeps its owner, group and
// permissions and follows a symbolic link. Writers never lose each other's
// changes and readers never see a half-written file. A registry.reg that is
// not a regular file (a FIFO, a device) is refused at once and reported,
// and every setting then takes its default. The file and the lock are reached
// through the operating system's environment directly: an environment put
// in its place by a test sees no file call of the registry's.
//
// In memory, key paths, value names and the text of string values written
// as "..." are kept in UTF-8, so nothing the file holds is lost when it is
// written back; callers see them in the ANSI code page (Windows-1252). Other
// values are kept as the raw bytes the file gives for them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "winservices/host_folder.h"
#include "winservices/registry.h"
#include "winservices/unicode.h"

namespace winservices {

using namespace platform;  // last-error codes and the files of the environment

namespace {

constexpr long kPosixErrorBadDb = 1009;  // ERROR_BADDB: the registry file is damaged
constexpr size_t kPosixLargestRegistry = 256u << 20;
constexpr const char* kPosixHeader5 = "Windows Registry Editor Version 5.00";
constexpr const char* kPosixHeader4 = "REGEDIT4";

struct PosixRegValue {
  std::string name;  // UTF-8; empty for the default value
  uint32_t type = kRegNone;
  bool quoted = false;  // a "..." string: its text is in text, else bytes
  std::string text;
  std::string bytes;
  bool removed = false;  // deleted by a later "name"=- line
};

struct PosixRegKey {
  std::string path;  // UTF-8, canonical hive name first
  std::vector<PosixRegValue> values;  // in the order the file gives them
  // Folded name: index in values, once values holds kPosixIndexedValues
  // (a key of a few values is searched one by one, which spares most keys
  // of a large file an index of their own).
  std::unordered_map<std::string, size_t> valueIndex;
  bool removed = false;  // deleted by a later [-KEY] line
};

constexpr size_t kPosixIndexedValues = 16;
constexpr size_t kPosixNoValue = static_cast<size_t>(-1);

struct PosixHives {
  std::vector<PosixRegKey> keys;  // in the order the file names them
  // Folded path: index in keys, for every key not removed. Ordered, so that
  // the keys below a key follow it as one run.
  std::map<std::string, size_t> index;
};

enum class PosixLoad { Loaded, Missing, Unreadable, Damaged };

// Why a file that was not loaded was left aside, as it was reported.
struct PosixFault {
  int line = 0;  // Damaged: the line of the fault
  std::string reason;
};

char posixFoldChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool posixSameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (posixFoldChar(a[i]) != posixFoldChar(b[i])) return false;
  }
  return true;
}

// Key paths and value names compare without regard to ASCII letter case.
std::string posixFold(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) c = posixFoldChar(c);
  return folded;
}

bool posixStartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The canonical name of a hive as a .reg file may spell it, or "".
std::string posixCanonicalHive(std::string_view name) {
  static const char* const kHives[][2] = {
      {"HKEY_LOCAL_MACHINE", "HKLM"}, {"HKEY_CURRENT_USER", "HKCU"},
      {"HKEY_CLASSES_ROOT", "HKCR"},  {"HKEY_USERS", "HKU"},
      {"HKEY_CURRENT_CONFIG", "HKCC"}, {"HKEY_PERFORMANCE_DATA", ""},
      {"HKEY_DYN_DATA", ""}};
  for (const auto& hive : kHives) {
    if (posixSameName(name, hive[0]) || (hive[1][0] != '\0' && posixSameName(name, hive[1]))) {
      return hive[0];
    }
  }
  return "";
}

// A key path with its hive made canonical and no trailing separator; "" when
// the hive is unknown.
std::string posixCanonicalPath(const std::string& path) {
  const size_t slash = path.find('\\');
  const std::string hive = posixCanonicalHive(std::string_view(path).substr(0, slash));
  if (hive.empty()) return "";
  std::string rest = slash == std::string::npos ? "" : path.substr(slash + 1);
  while (!rest.empty() && rest.back() == '\\') rest.pop_back();
  return rest.empty() ? hive : hive + "\\" + rest;
}

const PosixRegKey* posixFindKey(const PosixHives& registry, const std::string& path) {
  const auto found = registry.index.find(posixFold(path));
  return found == registry.index.end() ? nullptr : &registry.keys[found->second];
}

// The key of that path, added at the end when the registry lacks it.
PosixRegKey& posixAddKey(PosixHives& registry, const std::string& path) {
  const auto added = registry.index.emplace(posixFold(path), registry.keys.size());
  if (added.second) {
    registry.keys.emplace_back();
    registry.keys.back().path = path;
  }
  return registry.keys[added.first->second];
}

// Removes a key and every key below it.
void posixRemoveKeyTree(PosixHives& registry, const std::string& path) {
  const std::string folded = posixFold(path);
  const auto exact = registry.index.find(folded);
  if (exact != registry.index.end()) {
    registry.keys[exact->second].removed = true;
    registry.index.erase(exact);
  }
  const std::string below = folded + "\\";
  auto next = registry.index.lower_bound(below);
  while (next != registry.index.end() && posixStartsWith(next->first, below)) {
    registry.keys[next->second].removed = true;
    next = registry.index.erase(next);
  }
}

// A key exists when the file names it or names a key below it, as importing
// such a file creates every key on the way.
bool posixKeyExists(const PosixHives& registry, const std::string& path) {
  if (path.find('\\') == std::string::npos) return true;  // a hive
  const std::string folded = posixFold(path);
  if (registry.index.count(folded) != 0) return true;
  const std::string below = folded + "\\";
  const auto next = registry.index.lower_bound(below);
  return next != registry.index.end() && posixStartsWith(next->first, below);
}

// The index in key.values of the value of that name, or kPosixNoValue.
size_t posixValuePosition(const PosixRegKey& key, const std::string& name) {
  if (key.values.size() < kPosixIndexedValues) {
    for (size_t i = 0; i < key.values.size(); ++i) {
      if (!key.values[i].removed && posixSameName(key.values[i].name, name)) return i;
    }
    return kPosixNoValue;
  }
  const auto found = key.valueIndex.find(posixFold(name));
  return found == key.valueIndex.end() ? kPosixNoValue : found->second;
}

const PosixRegValue* posixFindValue(const PosixRegKey& key, const std::string& name) {
  const size_t position = posixValuePosition(key, name);
  return position == kPosixNoValue ? nullptr : &key.values[position];
}

// Stores value in key: in place of a value of the same name, else at the
// end.
void posixPutValue(PosixRegKey& key, PosixRegValue value) {
  const size_t position = posixValuePosition(key, value.name);
  if (position != kPosixNoValue) {
    key.values[position] = std::move(value);
    return;
  }
  key.values.push_back(std::move(value));
  if (key.values.size() > kPosixIndexedValues) {
    key.valueIndex.emplace(posixFold(key.values.back().name), key.values.size() - 1);
  } else if (key.values.size() == kPosixIndexedValues) {
    for (size_t i = 0; i < key.values.size(); ++i) {
      if (!key.values[i].removed) key.valueIndex.emplace(posixFold(key.values[i].name), i);
    }
  }
}

void posixRemoveValue(PosixRegKey& key, const std::string& name) {
  const size_t position = posixValuePosition(key, name);
  if (position == kPosixNoValue) return;
  key.values[position].removed = true;
  key.valueIndex.erase(posixFold(name));
}

// ---------------------------------------------------------------------------
// Reading the file.

// The file's text in UTF-8, whatever encoding it came in.
std::string posixDecodeFile(const std::string& raw) {
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF &&
      static_cast<unsigned char>(raw[1]) == 0xFE) {
    // UTF-16LE; an odd last byte is no unit and is dropped.
    std::u16string units((raw.size() - 2) / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
      units[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 + 2 * i]) |
                                       (static_cast<unsigned char>(raw[3 + 2 * i]) << 8));
    }
    return utf16ToUtf8(units.data(), units.size());
  }
  if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) return raw.substr(3);
  // Without a byte-order mark: UTF-8 when the whole file is well-formed
  // UTF-8, else the ANSI code page.
  if (isValidUtf8(raw)) return raw;
  return ansiToUtf8(raw);
}

std::string_view posixTrim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) {
    --end;
  }
  return text.substr(begin, end - begin);
}

// Reads a "..." string starting at text[*position] (the opening quote).
bool posixParseQuoted(std::string_view text, size_t* position, std::string* out) {
  out->clear();
  size_t i = *position + 1;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      *position = i + 1;
      return true;
    }
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
      *out += text[i + 1];
      i += 2;
      continue;
    }
    *out += c;
    ++i;
  }
  return false;
}

int posixHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "00,1f, a0": bytes of one or two hex digits separated by commas.
bool posixParseHexList(std::string_view list, std::string* bytes) {
  bytes->clear();
  size_t i = 0;
  for (;;) {
    while (i < list.size() && (list[i] == ' ' || list[i] == '\t')) ++i;
    if (i == list.size()) return true;
    int value = 0;
    int digits = 0;
    while (i < list.size() && posixHexDigit(list[i]) >= 0 && digits < 2) {
      value = value * 16 + posixHexDigit(list[i++]);
      ++digits;
    }
    if (digits == 0) return false;
    *bytes += static_cast<char>(value);
    while (i < list.size() && (list[i] == ' ' || list[i] == '\t')) ++i;
    if (i == list.size()) return true;
    if (list[i] != ',') return false;
    ++i;
  }
}

bool posixStartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && posixSameName(text.substr(0, prefix.size()), prefix);
}

// Parses the decoded file. False with the 1-based line and a reason when a
// line cannot be understood.
bool posixParse(const std::string& text, PosixHives* registry, int* errorLine,
                std::string* reason) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(std::string_view(text).substr(start));
      break;
    }
    lines.push_back(std::string_view(text).substr(start, end - start));
    start = end + 1;
  }
  const auto fail = [&](size_t index, const char* why) {
    *errorLine = static_cast<int>(index + 1);
    *reason = why;
    return false;
  };
  const std::string_view header = posixTrim(lines[0]);
  if (header != kPosixHeader5 && header != kPosixHeader4) {
    return fail(0, "not a registry file (the first line must be \"Windows Registry Editor "
                   "Version 5.00\" or \"REGEDIT4\")");
  }
  PosixRegKey* current = nullptr;
  bool skippingDeletedKey = false;
  for (size_t index = 1; index < lines.size(); ++index) {
    const std::string_view line = posixTrim(lines[index]);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.rfind(']');
      if (close == std::string_view::npos || !posixTrim(line.substr(close + 1)).empty()) {
        return fail(index, "a key line must end with ']'");
      }
      std::string name(line.substr(1, close - 1));
      const bool deletion = !name.empty() && name[0] == '-';
      if (deletion) name.erase(0, 1);
      const std::string path = posixCanonicalPath(name);
      if (path.empty()) return fail(index, "unknown registry hive");
      if (deletion) {
        // "[-KEY]" removes the key and everything below it.
        posixRemoveKeyTree(*registry, path);
        current = nullptr;
        skippingDeletedKey = true;
        continue;
      }
      current = &posixAddKey(*registry, path);
      skippingDeletedKey = false;
      continue;
    }
    if (line[0] != '"' && line[0] != '@') return fail(index, "unrecognised line");
    if (current == nullptr && !skippingDeletedKey) {
      return fail(index, "a value before the first key");
    }
    PosixRegValue value;
    size_t position = 0;
    if (line[0] == '@') {
      position = 1;
    } else if (!posixParseQuoted(line, &position, &value.name)) {
      return fail(index, "unterminated value name");
    }
    while (position < line.size() && (line[position] == ' ' || line[position] == '\t')) {
      ++position;
    }
    if (position == line.size() || line[position] != '=') return fail(index, "'=' expected");
    const std::string_view data = posixTrim(line.substr(position + 1));
    bool remove = false;
    if (!data.empty() && data[0] == '"') {
      size_t end = 0;
      if (!posixParseQuoted(data, &end, &value.text)) return fail(index, "unterminated string");
      if (!posixTrim(data.substr(end)).empty()) return fail(index, "text after the string");
      value.type = kRegSz;
      value.quoted = true;
    } else if (data == "-") {
      remove = true;
    } else if (posixStartsWithNoCase(data, "dword:")) {
      const std::string_view digits = posixTrim(data.substr(6));
      if (digits.empty() || digits.size() > 8) return fail(index, "a dword needs 1 to 8 hex digits");
      uint32_t number = 0;
      for (char c : digits) {
        if (posixHexDigit(c) < 0) return fail(index, "a dword needs 1 to 8 hex digits");
        number = number * 16 + static_cast<uint32_t>(posixHexDigit(c));
      }
      value.type = kRegDword;
      for (int shift = 0; shift < 32; shift += 8) {
        value.bytes += static_cast<char>((number >> shift) & 0xFF);
      }
    } else if (posixStartsWithNoCase(data, "hex")) {
      const size_t colon = data.find(':');
      if (colon == std::string_view::npos) return fail(index, "':' expected after hex");
      const std::string_view kind = data.substr(3, colon - 3);
      if (kind.empty()) {
        value.type = kRegBinary;
      } else {
        if (kind.size() < 3 || kind.front() != '(' || kind.back() != ')' || kind.size() > 10) {
          return fail(index, "hex(N) expected");
        }
        uint32_t type = 0;
        for (size_t k = 1; k + 1 < kind.size(); ++k) {
          if (posixHexDigit(kind[k]) < 0) return fail(index, "hex(N) expected");
          type = type * 16 + static_cast<uint32_t>(posixHexDigit(kind[k]));
        }
        value.type = type;
      }
      std::string list(data.substr(colon + 1));
      // A trailing backslash continues the list on the next line.
      while (!list.empty() && list.back() == '\\') {
        list.pop_back();
        if (index + 1 >= lines.size()) break;
        list += posixTrim(lines[++index]);
      }
      if (!posixParseHexList(list, &value.bytes)) return fail(index, "bad hex byte list");
    } else {
      return fail(index, "unknown kind of value data");
    }
    if (current == nullptr) continue;  // a value of a deleted key
    if (remove) {
      posixRemoveValue(*current, value.name);
    } else {
      posixPutValue(*current, std::move(value));
    }
  }
  return true;
}

// A fault of the file is reported once per process: the report is the
// platform's, on standard error, and the tool goes on with defaults.
void posixReportOnce(const std::string& message) {
  static std::mutex reportedLock;
  static std::set<std::string> reported;
  std::lock_guard<std::mutex> hold(reportedLock);
  if (!reported.insert(message).second) return;
  std::fputs(message.c_str(), stderr);
  std::fflush(stderr);
}

void posixReportDamage(const std::string& path, int line, const std::string& reason,
                       PosixFault* fault) {
  fault->line = line;
  fault->reason = reason;
  posixReportOnce("registry.reg line " + std::to_string(line) + ": " + reason + "; " + path +
                  " is ignored\n");
}

void posixReportUnreadable(const std::string& path, long error, PosixFault* fault) {
  std::string reason;
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    reason = "it is not a regular file";
  } else if (error == kErrorAccessDenied) {
    reason = "access denied";
  } else {
    reason = "error " + std::to_string(error);
  }
  fault->reason = reason;
  posixReportOnce("registry.reg cannot be read (" + reason + "); " + path + " is ignored\n");
}

std::string posixRegistryPath(const std::string& folder) { return folder + "/registry.reg"; }

using PosixRegistryPtr = std::shared_ptr<const PosixHives>;

// Reads and parses registry.reg of the host folder through env's own files.
// A file that is missing or damaged gives an empty registry; *error
// receives the Windows error number of an unreadable one. Damaged and
// unreadable files are reported, and *fault says why. A file that is read
// leaves the last-error code as it was.
PosixLoad posixReadFile(Env& env, const std::string& folder,
                        PosixRegistryPtr* registry, long* error, PosixFault* fault) {
  static const PosixRegistryPtr kEmpty = std::make_shared<const PosixHives>();
  *registry = kEmpty;
  *error = 0;
  const uint32_t lastError = getLastError();
  const std::string path = posixRegistryPath(folder);
  std::unique_ptr<SequentialFile> file;
  if (!env.openSequentialFile(path.c_str(), &file).ok()) {
    *error = static_cast<long>(getLastError());
    if (*error != kErrorFileNotFound && *error != kErrorPathNotFound) {
      posixReportUnreadable(path, *error, fault);
      return PosixLoad::Unreadable;
    }
    setLastError(lastError);
    return PosixLoad::Missing;
  }
  std::string raw;
  char buffer[65536];
  for (;;) {
    size_t got = 0;
    if (!file->read(buffer, sizeof buffer, &got).ok()) {
      *error = static_cast<long>(getLastError());
      posixReportUnreadable(path, *error, fault);
      return PosixLoad::Unreadable;
    }
    if (got == 0) break;
    raw.append(buffer, got);
    if (raw.size() > kPosixLargestRegistry) {
      posixReportDamage(path, 1, "the file is too large", fault);
      return PosixLoad::Damaged;
    }
  }
  if (raw.empty()) return PosixLoad::Loaded;
  auto fresh = std::make_shared<PosixHives>();
  int line = 0;
  std::string reason;
  if (!posixParse(posixDecodeFile(raw), fresh.get(), &line, &reason)) {
    posixReportDamage(path, line, reason, fault);
    return PosixLoad::Damaged;
  }
  *registry = std::move(fresh);
  return PosixLoad::Loaded;
}

// What this process knows of the registry: registry.reg as the first call
// that needed it read it, or as this process last wrote it. The file is
// read and parsed once per process, as Windows loads a hive once: a later
// open or query costs no file access, however large the file. A write
// reads the file again under the writers' lock before it changes anything,
// so the values other processes wrote meanwhile are kept, and it leaves
// here what it wrote.
struct PosixKnownRegistry {
  std::mutex lock;
  bool known = false;
  std::string folder;  // the host folder it belongs to
  PosixLoad load = PosixLoad::Missing;
  long error = 0;
  PosixFault fault;
  PosixRegistryPtr registry;
};

PosixKnownRegistry& posixKnown() {
  static PosixKnownRegistry known;
  return known;
}

void posixRemember(const std::string& folder, PosixLoad load, long error, const PosixFault& fault,
                   const PosixRegistryPtr& registry) {
  PosixKnownRegistry& known = posixKnown();
  std::lock_guard<std::mutex> hold(known.lock);
  known.known = true;
  known.folder = folder;
  known.load = load;
  known.error = error;
  known.fault = fault;
  known.registry = registry;
}

// The registry of the host folder as this process knows it, read from the
// file the first time.
PosixLoad posixLoad(Env& env, const std::string& folder, PosixRegistryPtr* registry,
                    long* error, PosixFault* fault = nullptr) {
  {
    PosixKnownRegistry& known = posixKnown();
    std::lock_guard<std::mutex> hold(known.lock);
    if (known.known && known.folder == folder) {
      *registry = known.registry;
      *error = known.error;
      if (fault != nullptr) *fault = known.fault;
      return known.load;
    }
  }
  PosixFault found;
  const PosixLoad load = posixReadFile(env, folder, registry, error, &found);
  posixRemember(folder, load, *error, found, *registry);
  if (fault != nullptr) *fault = found;
  return load;
}

// ---------------------------------------------------------------------------
// Writing the file.

std::string posixEscape(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

void posixAppendHexList(std::string& out, const std::string& bytes, size_t lineLength) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
    lineLength += 2;
    if (i + 1 == bytes.size()) break;
    out += ',';
    ++lineLength;
    // Long lists go on over several lines, as the registry editor writes them.
    if (lineLength >= 77) {
      out += "\\\n  ";
      lineLength = 2;
    }
  }
}

std::string posixSerialise(const PosixHives& registry) {
  std::string out = std::string(kPosixHeader5) + "\n\n";
  for (const PosixRegKey& key : registry.keys) {
    if (key.removed) continue;
    out += "[" + key.path + "]\n";
    for (const PosixRegValue& value : key.values) {
      if (value.removed) continue;
      const size_t lineStart = out.size();
      out += value.name.empty() ? "@" : "\"" + posixEscape(value.name) + "\"";
      out += '=';
      if (value.quoted) {
        out += "\"" + posixEscape(value.text) + "\"";
      } else if (value.type == kRegDword && value.bytes.size() == 4) {
        uint32_t number = 0;
        for (int i = 3; i >= 0; --i) number = (number << 8) | static_cast<unsigned char>(value.bytes[i]);
        char digits[16];
        std::snprintf(digits, sizeof digits, "dword:%08x", number);
        out += digits;
      } else {
        char kind[24];
        if (value.type == kRegBinary) {
          std::snprintf(kind, sizeof kind, "hex:");
        } else {
          std::snprintf(kind, sizeof kind, "hex(%x):", static_cast<unsigned>(value.type));
        }
        out += kind;
        posixAppendHexList(out, value.bytes, out.size() - lineStart);
      }
      out += '\n';
    }
    out += '\n';
  }
  return out;
}

// The last-error code a failed file call of the environment left, which
// every such call sets.
long posixFileError() {
  const uint32_t error = getLastError();
  return error != 0 ? static_cast<long>(error) : static_cast<long>(kErrorWriteFault);
}

// Writes the registry over registry.reg through a replacing file.
// Returns 0 or a Windows error number.
long posixWriteRegistry(const std::string& folder, const PosixHives& registry) {
  // A new registry.reg is readable by everyone and written only by its
  // owner, as the registry's machine-wide keys are.
  std::unique_ptr<ReplacingFile> file;
  if (!Env::Default()
           ->openReplacingFile(posixRegistryPath(folder).c_str(), &file, NewFileWriters::kOwnerOnly)
           .ok()) {
    return posixFileError();
  }
  const std::string text = posixSerialise(registry);
  if (!file->append(text.data(), text.size()).ok() || !file->commit().ok()) return posixFileError();
  return 0;
}

long posixErrorNumber(int error) { return static_cast<long>(windowsErrorFromErrno(error)); }

// Applies change to the registry as it is now, under the writers' lock, and
// writes the result back when change reports that it changed something.
// Returns 0 or a Windows error number.
long posixChangeRegistry(Env& env,
                         const std::function<bool(PosixHives&)>& change) {
  const std::string folder = posix::hostDirectory();
  const uint32_t made = posix::makeDirectories(env, folder);
  if (made != 0) return static_cast<long>(made);
  FileLock lock = nullptr;
  if (!env.lockFile((folder + "/registry.reg.lock").c_str(), &lock).ok()) return posixFileError();
  long result = 0;
  PosixRegistryPtr loaded;
  long error = 0;
  PosixFault fault;
  // The file as it is now, not as this process first read it.
  PosixLoad load = posixReadFile(env, folder, &loaded, &error, &fault);
  switch (load) {
    case PosixLoad::Unreadable:
      result = error;
      break;
    case PosixLoad::Damaged:
      // Writing would throw away whatever the damaged file holds.
      result = kPosixErrorBadDb;
      break;
    case PosixLoad::Missing:
    case PosixLoad::Loaded: {
      // The registry read may be shared with earlier reads: the change goes
      // into a copy.
      auto registry = std::make_shared<PosixHives>(*loaded);
      if (change(*registry)) {
        result = posixWriteRegistry(folder, *registry);
        if (result == 0) {
          load = PosixLoad::Loaded;
          loaded = std::move(registry);
        }
      } else if (faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0) {
        // Nothing to write, but a write would have been refused.
        result = posixErrorNumber(errno);
      }
      break;
    }
  }
  posixRemember(folder, load, error, fault, loaded);
  env.unlockFile(lock);
  return result;
}

// The full UTF-8 path of a key given by the caller in ANSI; "" when it holds
// a character that the file cannot hold.
std::string posixKeyPath(const char* path) {
  std::string full = "HKEY_LOCAL_MACHINE";
  const std::string rest = ansiToUtf8(path == nullptr ? "" : path);
  if (rest.find_first_of("\r\n") != std::string::npos) return "";
  if (!rest.empty()) full += "\\" + rest;
  while (full.back() == '\\') full.pop_back();
  return full;
}

long posixReturn(long result) {
  if (result != 0) setLastError(static_cast<uint32_t>(result));
  return result;
}

// The registry as this process knows it, and the key at path in it.
RegistryRead posixOpenKey(const char* path, PosixRegistryPtr* registry,
                          const PosixRegKey** found) {
  RegistryRead read;
  const std::string full = posixKeyPath(path);
  if (full.empty()) {
    read.keyResult = posixReturn(kErrorFileNotFound);
    return read;
  }
  long error = 0;
  if (posixLoad(*Env::Default(), posix::hostDirectory(), registry, &error) ==
      PosixLoad::Unreadable) {
    read.keyResult = posixReturn(kErrorAccessDenied);
    return read;
  }
  if (!posixKeyExists(**registry, full)) {
    read.keyResult = posixReturn(kErrorFileNotFound);
    return read;
  }
  // Null for a key that exists only for the keys below it: it has no values.
  *found = posixFindKey(**registry, full);
  return read;
}

class PosixRegistry final : public Registry {
 public:
  RegistryRead readValue(const char* keyPath, const char* name, size_t maxSize,
                         uint32_t* type, std::string* data) override {
    PosixRegistryPtr registry;
    const PosixRegKey* found = nullptr;
    RegistryRead read = posixOpenKey(keyPath, &registry, &found);
    if (!read.ok()) return read;
    const PosixRegValue* value =
        found == nullptr ? nullptr : posixFindValue(*found, ansiToUtf8(name == nullptr ? "" : name));
    if (value == nullptr) {
      read.valueResult = posixReturn(kErrorFileNotFound);
      return read;
    }
    // A "..." string reads as its ANSI text and terminator.
    std::string bytes = value->quoted ? utf8ToAnsi(value->text) + std::string(1, '\0') : value->bytes;
    if (type != nullptr) *type = value->type;
    if (bytes.size() > maxSize) {
      read.valueResult = posixReturn(kErrorMoreData);
      return read;
    }
    if (data != nullptr) *data = std::move(bytes);
    return read;
  }

  RegistryRead listValues(const char* keyPath, std::vector<std::string>* names) override {
    PosixRegistryPtr registry;
    const PosixRegKey* found = nullptr;
    const RegistryRead read = posixOpenKey(keyPath, &registry, &found);
    if (!read.ok() || found == nullptr) return read;
    for (const PosixRegValue& value : found->values) {
      if (!value.removed) names->push_back(utf8ToAnsi(value.name));
    }
    return read;
  }

  long writeValue(const char* keyPath, const char* name, uint32_t type,
                  const std::string& bytes) override {
    const std::string path = posixKeyPath(keyPath);
    if (path.empty()) return posixReturn(kErrorInvalidParameter);
    PosixRegValue value;
    value.name = ansiToUtf8(name == nullptr ? "" : name);
    if (value.name.find_first_of("\r\n") != std::string::npos) {
      return posixReturn(kErrorInvalidParameter);
    }
    value.type = type;
    // A string of one line with one terminator is written as "..."; anything
    // else keeps its exact bytes as a hex list.
    if (type == kRegSz && !bytes.empty() && bytes.back() == '\0' &&
        bytes.find_first_of(std::string("\r\n\0", 3)) == bytes.size() - 1) {
      value.quoted = true;
      value.text = ansiToUtf8(bytes.substr(0, bytes.size() - 1));
    } else {
      value.bytes = bytes;
    }
    return posixReturn(posixChangeRegistry(*Env::Default(), [&](PosixHives& registry) {
      PosixRegKey& target = posixAddKey(registry, path);
      const PosixRegValue* existing = posixFindValue(target, value.name);
      PosixRegValue stored = value;
      if (existing != nullptr) stored.name = existing->name;  // the spelling the file had
      posixPutValue(target, std::move(stored));
      return true;
    }));
  }
};

}  // namespace

Registry* Registry::Default() {
  // Never destroyed: code that runs while static objects are torn down may
  // still reach it.
  static Registry* const instance = new PosixRegistry;
  return instance;
}

std::string registryLocation() {
  return posix::hostDirectory() + "/registry.reg (the host folder: CVSPAM_HOST_DIR, or " +
         "/var/lib/cvspamcmd without it)";
}

RegistryCondition registryCondition() {
  Env& env = *Env::Default();
  const uint32_t lastError = getLastError();
  const std::string folder = posix::hostDirectory();
  PosixRegistryPtr registry;
  long error = 0;
  PosixFault fault;
  const PosixLoad load = posixLoad(env, folder, &registry, &error, &fault);
  RegistryCondition condition;
  condition.chosen = posix::hostDirectoryChosen();
  switch (load) {
    case PosixLoad::Loaded:
      break;
    case PosixLoad::Damaged:
      condition.state = RegistryCondition::State::Damaged;
      condition.line = fault.line;
      condition.reason = fault.reason;
      break;
    case PosixLoad::Unreadable:
      condition.state = RegistryCondition::State::Unreadable;
      condition.reason = fault.reason;
      break;
    case PosixLoad::Missing: {
      FileStat data{};
      if (!env.stat(folder.c_str(), &data).ok() ||
          (data.attributes & kAttrDirectory) == 0) {
        condition.state = RegistryCondition::State::NoFolder;
      }
      break;
    }
  }
  setLastError(lastError);
  return condition;
}

void forgetRegistryFile() {
  PosixKnownRegistry& known = posixKnown();
  std::lock_guard<std::mutex> hold(known.lock);
  known.known = false;
  known.registry.reset();
}

}  // namespace winservices
