/*
 * Lists a folder once into a FolderSearch and hands out its entries one at a time through an
 * index, passing over directories and dot-names. openFolderSearch or openMessageSearch creates the
 * search and returns its first entry through an out parameter. nextMessageEntry walks the rest,
 * and closeFolderSearch deletes the search. countMessageFiles counts from the same listing without
 * moving the index.
 */
#include "scoring/folder_search.h"

#include <cstdio>
#include <string>

namespace {

// The search and its pattern, without a word when the pattern does not fit.
// A listing that broke off part way is searched as far as it came.
FolderSearch* startSearch(platform::Env& env, const char* folder, platform::FindData* first,
                          bool* fits) {
  char pattern[kFolderPathSize];
  *fits = buildFolderPath(pattern, sizeof pattern, folder, "*.*");
  // The pattern is built only to test that the folder's paths fit; the listing itself is asked for
  // by folder name.
  if (!*fits) return nullptr;
  auto* search = new FolderSearch;
  search->listed = env.listFolder(folder, platform::FindDetail::FolderOrFile, &search->entries);
  // An empty listing, including one that broke off before its first entry, gives no search, so
  // callers treat the folder as unsearchable.
  if (search->entries.empty()) {
    delete search;
    return nullptr;
  }
  *first = search->entries[0];
  // Entry 0 is handed back through *first, so the walk resumes at index 1.
  search->next = 1;
  return search;
}

}  // namespace

bool isSkippedEntry(uint32_t attributes, const char* name) {
  return attributes == platform::kAttrDirectory || name[0] == '.';
}

bool buildFolderPath(char* destination, int size, const char* folder, const char* name) {
  if (size <= 0) return false;
  const int length = std::snprintf(destination, static_cast<size_t>(size),
                                   "%s" CVSPAM_PATH_SEPARATOR "%s", folder, name);
  // snprintf returns the length it would have written, and a length equal to size means the NUL
  // did not fit. With size 8 and a one-character separator, folder "ab" and name "cdefg" need 9
  // bytes, so the path is refused.
  if (length < 0 || length >= size) {
    destination[0] = '\0';
    return false;
  }
  return true;
}

const char* printableName(const char* name, char* shown, int size) {
  if (size <= 0) return shown;
  int length = 0;
  // At most size-1 bytes are copied, leaving room for the NUL; with size 4, "a\nbc" becomes "a?b".
  for (; length < size - 1 && name[length] != '\0'; ++length) {
    const unsigned char c = static_cast<unsigned char>(name[length]);
    shown[length] = c < 0x20 || c == 0x7F ? '?' : name[length];
  }
  shown[length] = '\0';
  return shown;
}

FolderSearch* openFolderSearch(platform::Env& env, const char* folder, platform::FindData* first,
                               base::Reporter& reporter) {
  bool fits = false;
  FolderSearch* search = startSearch(env, folder, first, &fits);
  if (!fits) reporter.error(std::string("Path too long, skipped: ") + folder);
  return search;
}

FolderSearch* openMessageSearch(platform::Env& env, const char* folder, platform::FindData* entry,
                                bool* more, base::Reporter& reporter) {
  FolderSearch* search = openFolderSearch(env, folder, entry, reporter);
  if (search == nullptr) return nullptr;
  *more = true;
  if (isSkippedEntry(entry->attributes, entry->fileName)) *more = nextMessageEntry(search, entry);
  return search;
}

bool nextMessageEntry(FolderSearch* search, platform::FindData* entry) {
  while (search->next < search->entries.size()) {
    *entry = search->entries[search->next++];
    if (!isSkippedEntry(entry->attributes, entry->fileName)) return true;
  }
  return false;
}

void closeFolderSearch(FolderSearch* search) { delete search; }

int32_t countMessageFiles(platform::Env& env, const char* folder) {
  platform::FindData entry;
  bool fits = false;
  FolderSearch* search = startSearch(env, folder, &entry, &fits);
  // A search that is null, because the path did not fit or the listing was empty, counts as 0
  // here.
  const int32_t count = countMessageFiles(search);
  closeFolderSearch(search);
  return count;
}

int32_t countMessageFiles(const FolderSearch* search) {
  if (search == nullptr) return 0;
  int32_t count = 0;
  for (size_t i = 0; i < search->entries.size(); ++i) {
    if (!isSkippedEntry(search->entries.attributes(i), search->entries.name(i))) ++count;
  }
  return count;
}
