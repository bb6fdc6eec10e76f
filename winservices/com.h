// COM and Windows Sockets as the entry points start and end them. The POSIX
// side keeps COM's per-thread count, which the XML DOM stand-in asks before
// it makes a document, and has nothing to start for sockets.
#pragma once

#include <cstdint>

namespace winservices {

constexpr uint32_t kCoInitMultithreaded = 0;
constexpr int32_t kSOk = 0;
constexpr int32_t kSFalse = 1;

// Joins the calling thread to the multithreaded apartment (CoInitializeEx).
// Each successful call must be matched by coUninitialize.
int32_t coInitializeEx(void* reserved, uint32_t concurrencyModel);
// Leaves COM on the calling thread (CoUninitialize).
void coUninitialize();
// True while COM is initialised on the calling thread.
bool comInitialized();

struct WsaData {
  uint16_t version;
  uint16_t highVersion;
  char description[257];
  char systemStatus[129];
};

// Starts Windows Sockets (WSAStartup). 0 on success.
int wsaStartup(uint16_t versionRequested, WsaData* data);
// Ends Windows Sockets (WSACleanup). 0 on success.
int wsaCleanup();

}  // namespace winservices
