// COM and Windows Sockets over ole32 and ws2_32.
#include <winsock2.h>
#include <windows.h>
#include <objbase.h>

#include <cstdio>

#include "winservices/com.h"

namespace winservices {

namespace {

// How often COM was joined on this thread and not yet left. COM keeps its
// own count; this one answers comInitialized() without asking COM, which
// has no call that tells an explicit join from the implicit apartment.
thread_local int windowsComInitCount = 0;

void windowsCopyText(char* destination, size_t size, const char* text) {
  std::snprintf(destination, size, "%s", text);
}

}  // namespace

int32_t coInitializeEx(void* reserved, uint32_t concurrencyModel) {
  const HRESULT result = ::CoInitializeEx(reserved, static_cast<DWORD>(concurrencyModel));
  if (SUCCEEDED(result)) ++windowsComInitCount;
  return static_cast<int32_t>(result);
}

void coUninitialize() {
  if (windowsComInitCount == 0) return;
  --windowsComInitCount;
  ::CoUninitialize();
}

bool comInitialized() { return windowsComInitCount > 0; }

int wsaStartup(uint16_t versionRequested, WsaData* data) {
  if (data == nullptr) return WSAEFAULT;
  WSADATA windowsData;
  const int result = ::WSAStartup(versionRequested, &windowsData);
  if (result != 0) return result;
  data->version = windowsData.wVersion;
  data->highVersion = windowsData.wHighVersion;
  windowsCopyText(data->description, sizeof data->description, windowsData.szDescription);
  windowsCopyText(data->systemStatus, sizeof data->systemStatus, windowsData.szSystemStatus);
  return 0;
}

int wsaCleanup() { return ::WSACleanup(); }

}  // namespace winservices
