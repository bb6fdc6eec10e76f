// Registry over advapi32: HKEY_LOCAL_MACHINE of this machine.
#include <windows.h>

#include "winservices/registry.h"

namespace winservices {

namespace {

// Opens the key at path with the access asked for; 0 or an error number.
LONG windowsOpenKey(const char* path, REGSAM access, HKEY* key) {
  return ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, access, key);
}

class WindowsRegistry final : public Registry {
 public:
  RegistryRead readValue(const char* keyPath, const char* name, size_t maxSize,
                         uint32_t* type, std::string* data) override {
    RegistryRead read;
    HKEY key = nullptr;
    read.keyResult = windowsOpenKey(keyPath, KEY_QUERY_VALUE, &key);
    if (read.keyResult != ERROR_SUCCESS) return read;
    // The size first, then the data: a value larger than the caller takes
    // is never read.
    DWORD valueType = REG_NONE;
    DWORD size = 0;
    LONG result = ::RegQueryValueExA(key, name, nullptr, &valueType, nullptr, &size);
    if (result == ERROR_SUCCESS && size > maxSize) result = ERROR_MORE_DATA;
    std::string bytes;
    if (result == ERROR_SUCCESS && data != nullptr && size > 0) {
      bytes.resize(size);
      result = ::RegQueryValueExA(key, name, nullptr, &valueType,
                                  reinterpret_cast<BYTE*>(&bytes[0]), &size);
      if (result == ERROR_SUCCESS) bytes.resize(size);
    }
    ::RegCloseKey(key);
    if (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
      if (type != nullptr) *type = static_cast<uint32_t>(valueType);
    }
    read.valueResult = result;
    if (result == ERROR_SUCCESS && data != nullptr) *data = std::move(bytes);
    return read;
  }

  RegistryRead listValues(const char* keyPath, std::vector<std::string>* names) override {
    RegistryRead read;
    HKEY key = nullptr;
    read.keyResult = windowsOpenKey(keyPath, KEY_QUERY_VALUE, &key);
    if (read.keyResult != ERROR_SUCCESS) return read;
    for (DWORD index = 0;; ++index) {
      // A value name holds at most 16,383 characters.
      char name[16384];
      DWORD size = sizeof name;
      const LONG result =
          ::RegEnumValueA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
      if (result != ERROR_SUCCESS) break;
      names->emplace_back(name, size);
    }
    ::RegCloseKey(key);
    return read;
  }

  long writeValue(const char* keyPath, const char* name, uint32_t type,
                  const std::string& data) override {
    HKEY key = nullptr;
    LONG result = ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr,
                                    REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                                    nullptr);
    if (result != ERROR_SUCCESS) return result;
    result = ::RegSetValueExA(key, name, 0, static_cast<DWORD>(type),
                              reinterpret_cast<const BYTE*>(data.data()),
                              static_cast<DWORD>(data.size()));
    ::RegCloseKey(key);
    return result;
  }
};

}  // namespace

Registry* Registry::Default() {
  // Never destroyed: code that runs while static objects are torn down may
  // still reach it.
  static Registry* const instance = new WindowsRegistry;
  return instance;
}

std::string registryLocation() { return "the registry of this machine (HKEY_LOCAL_MACHINE)"; }

// The machine's registry is always there to be read: a key or value it
// lacks is reported by the query itself.
RegistryCondition registryCondition() { return RegistryCondition{}; }

}  // namespace winservices
