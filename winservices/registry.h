// The machine's settings store: the registry's HKEY_LOCAL_MACHINE hive.
//
// Four things are asked of it: read a DWORD, read a string, list the values
// of a key, write a DWORD. They rest on three operations (read a value's raw
// bytes, list, write a value) that a test's substitute may take over: the
// entry points hand the machine's (Default()) to the code that reads the
// settings, and a test hands in its own.
// The POSIX side keeps every hive in registry.reg in the host folder, in the
// registry editor's export format; the Windows side calls advapi32.
//
// Results are Windows error numbers, as the registry gives them: 0, 2 for a
// key or value that does not exist, 5 for a registry that may not be read
// or written, 234 for a value larger than the caller takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace winservices {

// Value types.
constexpr uint32_t kRegNone = 0;
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
constexpr uint32_t kRegMultiSz = 7;
constexpr uint32_t kRegQword = 11;

// What a read found: whether the key opened, and then whether the value
// could be read. A key that does not exist is told from a value that does
// not exist by the step that failed.
struct RegistryRead {
  long keyResult = 0;    // 0, 2 or 3 when the key does not exist, or another error number
  long valueResult = 0;  // 0, 2 when the value does not exist, 234 too large, or another
  bool ok() const { return keyResult == 0 && valueResult == 0; }
};

class Registry {
 public:
  virtual ~Registry() = default;

  // The machine's registry, which lives as long as the process.
  static Registry* Default();

  // Reads the value name (null or "": the key's default value) of the key
  // at keyPath: its type and its raw data bytes, as RegQueryValueExA gives
  // them (a REG_SZ "5" is the bytes 35 00, a REG_DWORD four little-endian
  // bytes). A value of more than maxSize bytes is not read (234); type and
  // data may be null.
  virtual RegistryRead readValue(const char* keyPath, const char* name, size_t maxSize,
                                 uint32_t* type, std::string* data) = 0;
  // The names of the values of the key at keyPath, in the key's own order.
  virtual RegistryRead listValues(const char* keyPath, std::vector<std::string>* names) = 0;
  // Creates the key at keyPath and every missing key above it, and stores a
  // value there; every other key and value is kept. 0 or an error number
  // (5 when the registry may not be written).
  virtual long writeValue(const char* keyPath, const char* name, uint32_t type,
                          const std::string& data) = 0;

  // A value of up to four raw bytes of any type, taken as a little-endian
  // number; a larger one does not fit (234). type may be null.
  RegistryRead readDword(const char* keyPath, const char* name, uint32_t* value,
                         uint32_t* type = nullptr);
  // A value of at most maxSize bytes, cut at its first NUL; a larger one
  // does not fit (234). *text is empty for a value without data.
  RegistryRead readString(const char* keyPath, const char* name, size_t maxSize,
                          std::string* text, uint32_t* type = nullptr);
  // Stores a REG_DWORD value.
  long writeDword(const char* keyPath, const char* name, uint32_t value);
};

// Where the registry the settings come from is kept, for a person to read:
// the host folder's registry.reg on POSIX, the machine's registry on
// Windows.
std::string registryLocation();

// What became of the registry the settings are read from, for a report of
// where each setting came from: whether the values it holds could be read
// at all. The registry is read for the answer if no call has read it yet.
struct RegistryCondition {
  enum class State {
    Read,          // read; a value it lacks is missing indeed
    NoFolder,      // the folder that would hold it does not exist
    Damaged,       // it cannot be understood and is ignored as a whole
    Unreadable,    // it cannot be read (access denied, not a regular file)
  };
  State state = State::Read;
  // Damaged: the 1-based line of the fault (0 when it is the file as a
  // whole, as for one that is too large).
  int line = 0;
  // Damaged and Unreadable: why, for a person to read.
  std::string reason;
  // The folder was named by the person running the tool rather than
  // taken by default (CVSPAM_HOST_DIR on POSIX), so its absence is a
  // fault; a default folder that does not exist only means nothing was
  // ever set.
  bool chosen = false;
};
RegistryCondition registryCondition();

#ifndef _WIN32
// Makes this process forget what it read of registry.reg, so that the next
// call reads the file again, as the first call of a new process does. For
// the tests and the fuzz targets, which change the file between calls that
// stand for separate runs of the tool.
void forgetRegistryFile();
#endif

}  // namespace winservices
