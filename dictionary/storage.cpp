#include "dictionary/storage.h"

#include <cstdio>

#include "dictionary/text_dictionary.h"
#include "dictionary/xml/xml_dictionary.h"
#include "host/filter_settings.h"
#include "message/text_search.h"
#include "platform/platform.h"

namespace {

// Filled by the remote stub's start of Windows Sockets.
platform::WsaData socketsStartup;

}  // namespace

StorageKind storageKindOf(const char* path) {
  if (findNoCase(path, ".XML", -1, -1) != nullptr) return StorageKind::Xml;
  if (findNoCase(path, "HTTP://", -1, -1) != nullptr) return StorageKind::Remote;
  return StorageKind::Text;
}

int loadDictionary(TokenDictionary& dictionary) {
  resetDictionary(dictionary);
  switch (storageKindOf(dictionary.dictionaryPath)) {
    case StorageKind::Xml:
      loadXmlDictionary(dictionary);
      break;
    case StorageKind::Remote:
      openRemoteDictionary();
      break;
    case StorageKind::Text:
      loadTextDictionary(dictionary);
      break;
  }
  return 1;
}

bool isMissingFileError(uint32_t error) {
  return error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound;
}

bool visitRowsLeftOut(const TokenDictionary& dictionary, LoadedRowVisitor visit, void* context) {
  switch (storageKindOf(dictionary.dictionaryPath)) {
    case StorageKind::Xml:
      return visitXmlRowsLeftOut(dictionary, visit, context);
    case StorageKind::Remote:
      return true;  // nothing is ever loaded
    case StorageKind::Text:
      return visitTextRowsLeftOut(dictionary, visit, context);
  }
  return true;
}

int saveDictionary(TokenDictionary& dictionary) {
  const StorageKind kind = storageKindOf(dictionary.dictionaryPath);
  // Such a file may be a dictionary in a form this tool cannot read, or no
  // dictionary at all; either way what the command holds is not all of it,
  // and writing it there would lose the rest.
  if (dictionary.unreadableFile != 0 && kind != StorageKind::Remote) {
    std::printf("Saving Dictionary Failed: %s was not read as a dictionary and is left as it was\n",
                dictionary.dictionaryPath);
    return 1;
  }
  switch (kind) {
    case StorageKind::Xml:
      saveXmlDictionary(dictionary);
      break;
    case StorageKind::Remote:
      closeRemoteDictionary();
      break;
    case StorageKind::Text:
      saveTextDictionary(dictionary);
      break;
  }
  return 1;
}

int releaseDictionary(TokenDictionary& dictionary) {
  if (filterSettings.trainingMode == 1) {
    std::printf("Saving Dictionary...\n");
    saveDictionary(dictionary);
    std::printf("Dictionary Saved.\n");
  }
  std::printf("Releasing Dictionary...\n");
  freeDictionaryMemory(dictionary);
  std::printf("Dictionary Released.\n");
  return 1;
}

int openRemoteDictionary() {
  std::printf("Initiating Shared Dictionary Service with Remote Corvistane Content Analysis Service\n");
  platform::wsaStartup(0x0101, &socketsStartup);
  std::printf("Opened Session Corvistane Content Analysis Service\n");
  return 0;
}

int closeRemoteDictionary() {
  std::printf("Closing Session Corvistane Content Analysis Service\n");
  platform::wsaCleanup();
  std::printf("Closed Session Corvistane Content Analysis Service\n");
  return 0;
}
