#include "dictionary/remote_dictionary.h"

#include "base/text_search.h"
#include "platform/platform.h"
#include "winservices/com.h"

namespace {

// Filled by the remote stub's start of Windows Sockets.
winservices::WsaData socketsStartup;

bool selectsRemotePath(const char* path) { return findNoCase(path, "HTTP://", -1, -1) != nullptr; }

// No entries and no totals come in: the dictionary stays as the load's
// reset left it.
base::LoadResult loadRemote(TokenDictionary&, const char*, base::Reporter& reporter) {
  openRemoteDictionary(reporter);
  base::LoadResult result;
  result.format = kRemoteFormat.name;
  reporter.loadFinished(result);
  return result;
}

// Nothing is written anywhere.
base::SaveResult saveRemote(TokenDictionary&, const char*, base::Reporter& reporter) {
  closeRemoteDictionary(reporter);
  return base::SaveResult{};
}

// Nothing is ever loaded, so nothing is left out.
bool visitNoRowsLeftOut(const TokenDictionary&, LoadedRowVisitor, void*, base::Reporter&) {
  return true;
}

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

int openRemoteDictionary(base::Reporter& reporter) {
  reporter.info("Initiating Shared Dictionary Service with Remote Corvistane Content Analysis Service");
  winservices::wsaStartup(0x0101, &socketsStartup);
  reporter.info("Opened Session Corvistane Content Analysis Service");
  return 0;
}

int closeRemoteDictionary(base::Reporter& reporter) {
  reporter.info("Closing Session Corvistane Content Analysis Service");
  winservices::wsaCleanup();
  reporter.info("Closed Session Corvistane Content Analysis Service");
  return 0;
}
