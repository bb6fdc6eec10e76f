// Registry over advapi32. A RegKey is the HKEY itself.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/windows_env.h"

namespace platform {

struct RegKeyRecord;

namespace {

RegKey windowsWrapKey(HKEY key) { return reinterpret_cast<RegKey>(key); }

HKEY windowsKeyOf(RegKey key) { return reinterpret_cast<HKEY>(key); }

// Maps a RegHive to its predefined root key. LocalMachine is the only case, and the return after
// the switch also gives HKEY_LOCAL_MACHINE for any other value, so every call yields a usable
// root.
HKEY windowsHive(RegHive hive) {
  switch (hive) {
    case RegHive::LocalMachine:
      return HKEY_LOCAL_MACHINE;
  }
  return HKEY_LOCAL_MACHINE;
}

}  // namespace

// Clears *key before the call, so a failed open leaves the caller a null key, which the other
// methods refuse with ERROR_INVALID_HANDLE. Returns the Win32 status itself, ERROR_SUCCESS on
// success.
long win32::WindowsEnv::regOpenKey(RegHive hive, const char* path, uint32_t access, RegKey* key) {
  if (key == nullptr) return ERROR_INVALID_PARAMETER;
  *key = nullptr;
  HKEY opened = nullptr;
  const LONG result =
      ::RegOpenKeyExA(windowsHive(hive), path, 0, static_cast<REGSAM>(access), &opened);
  if (result == ERROR_SUCCESS) *key = windowsWrapKey(opened);
  return result;
}

// Opens the key, or creates it and any missing parents when absent, as a non-volatile key that
// lasts across restarts. A failure leaves a null key, as in regOpenKey.
long win32::WindowsEnv::regCreateKey(RegHive hive, const char* path, uint32_t access, RegKey* key) {
  if (key == nullptr) return ERROR_INVALID_PARAMETER;
  *key = nullptr;
  HKEY created = nullptr;
  const LONG result =
      ::RegCreateKeyExA(windowsHive(hive), path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        static_cast<REGSAM>(access), nullptr, &created, nullptr);
  if (result == ERROR_SUCCESS) *key = windowsWrapKey(created);
  return result;
}

long win32::WindowsEnv::regQueryValue(RegKey key, const char* name, uint32_t* type, uint8_t* data,
                   uint32_t* size) {
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  DWORD valueType = REG_NONE;
  // *size goes in as the buffer's byte count and comes back as the value's. On ERROR_MORE_DATA the
  // needed size and type are still reported, so a caller can allocate and ask again: 16 in for a
  // 40-byte value gives 40 back. On other errors *type and *size are left as they were.
  DWORD dataSize = size != nullptr ? static_cast<DWORD>(*size) : 0;
  const LONG result = ::RegQueryValueExA(windowsKeyOf(key), name, nullptr,
                                         type != nullptr ? &valueType : nullptr, data,
                                         size != nullptr ? &dataSize : nullptr);
  if (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
    if (type != nullptr) *type = static_cast<uint32_t>(valueType);
    if (size != nullptr) *size = static_cast<uint32_t>(dataSize);
  }
  return result;
}

long win32::WindowsEnv::regSetValue(RegKey key, const char* name, uint32_t type, const uint8_t* data,
                 uint32_t size) {
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  return ::RegSetValueExA(windowsKeyOf(key), name, 0, static_cast<DWORD>(type), data,
                          static_cast<DWORD>(size));
}

// Fetches only the name at index, counting from 0. *nameSize goes in as the buffer's size in
// characters and comes back, on success only, as the name's length without its terminator.
long win32::WindowsEnv::regEnumValue(RegKey key, uint32_t index, char* name,
                                     uint32_t* nameSize) {
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  if (name == nullptr || nameSize == nullptr) return ERROR_INVALID_PARAMETER;
  DWORD size = static_cast<DWORD>(*nameSize);
  const LONG result =
      ::RegEnumValueA(windowsKeyOf(key), index, name, &size, nullptr, nullptr, nullptr, nullptr);
  if (result == ERROR_SUCCESS) *nameSize = static_cast<uint32_t>(size);
  return result;
}

long win32::WindowsEnv::regCloseKey(RegKey key) {
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  return ::RegCloseKey(windowsKeyOf(key));
}

}  // namespace platform
