// The reads and writes built on the registry's operations.
#include "winservices/registry.h"

namespace winservices {

RegistryRead Registry::readDword(const char* keyPath, const char* name, uint32_t* value,
                                 uint32_t* type) {
  std::string data;
  const RegistryRead read = readValue(keyPath, name, 4, type, &data);
  if (!read.ok()) return read;
  uint32_t number = 0;
  // Bytes are taken from the last one down, so the first byte ends up lowest: data 01 02 gives
  // 0x0201, and data with no bytes gives 0. readValue's limit of 4 keeps a larger value out with
  // 234.
  for (size_t i = data.size(); i-- > 0;) {
    number = (number << 8) | static_cast<unsigned char>(data[i]);
  }
  *value = number;
  return read;
}

RegistryRead Registry::readString(const char* keyPath, const char* name, size_t maxSize,
                                  std::string* text, uint32_t* type) {
  std::string data;
  const RegistryRead read = readValue(keyPath, name, maxSize, type, &data);
  // Cleared before the result is checked, so *text is empty after any failed read.
  text->clear();
  if (!read.ok()) return read;
  // A value without a terminator ends with its data.
  *text = data.substr(0, data.find('\0'));
  return read;
}

long Registry::writeDword(const char* keyPath, const char* name, uint32_t value) {
  // Low byte first, the order readDword reads back.
  const char data[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                        static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
  return writeValue(keyPath, name, kRegDword, std::string(data, sizeof data));
}

}  // namespace winservices
