#include "dictionary/remote_dictionary.h"

#include <cstdio>

#include "message/text_search.h"
#include "platform/platform.h"
#include "winservices/com.h"

namespace {

// Filled by the remote stub's start of Windows Sockets.
winservices::WsaData socketsStartup;

bool selectsRemotePath(const char* path) { return findNoCase(path, "HTTP://", -1, -1) != nullptr; }

// No entries and no totals come in: the dictionary stays as the load's
// reset left it.
int loadRemote(TokenDictionary&, const char*) { return openRemoteDictionary(); }

// Nothing is written anywhere.
int saveRemote(TokenDictionary&, const char*) { return closeRemoteDictionary(); }

// Nothing is ever loaded, so nothing is left out.
bool visitNoRowsLeftOut(const TokenDictionary&, LoadedRowVisitor, void*) { return true; }

// Nothing is written here, so nothing here is refused.
const char* refusesNoRow(const DictionaryEntry&) { return nullptr; }

}  // namespace

const DictionaryFormat kRemoteFormat = {
    "remote",
    selectsRemotePath,
    /*hasLocalFile=*/false,
    loadRemote,
    saveRemote,
    visitNoRowsLeftOut,
    refusesNoRow,
};

int openRemoteDictionary() {
  std::printf("Initiating Shared Dictionary Service with Remote Corvistane Content Analysis Service\n");
  winservices::wsaStartup(0x0101, &socketsStartup);
  std::printf("Opened Session Corvistane Content Analysis Service\n");
  return 0;
}

int closeRemoteDictionary() {
  std::printf("Closing Session Corvistane Content Analysis Service\n");
  winservices::wsaCleanup();
  std::printf("Closed Session Corvistane Content Analysis Service\n");
  return 0;
}
