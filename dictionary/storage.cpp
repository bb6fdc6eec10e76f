#include "dictionary/storage.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// The longest name a folder entry may have, in bytes: 255 on the file
// systems of Linux, and never more bytes than the 255 characters of NTFS.
constexpr size_t kLongestName = 255;

// 64-bit FNV-1a: the same in every process and on every platform. It names
// side files already on disk, so it stays FNV-1a rather than the SipHash of
// token_table.h: another hash would leave the side files of every dictionary
// with a shortened name behind under names no run looks for.
uint64_t nameHash(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

}  // namespace

std::string hiddenSiblingPath(const char* path, const char* suffix) {
  const std::string whole = path;
  // The name starts after the last separator; Windows also takes "/" and
  // the colon of a drive ("C:words.txt").
  size_t start = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    const char c = whole[i];
    if (c == '/' || c == platform::kPathSeparator ||
        (platform::kPathSeparator == '\\' && c == ':')) {
      start = i + 1;
    }
  }
  const std::string folder = whole.substr(0, start);
  const std::string name = whole.substr(start);
  const size_t suffixLength = std::strlen(suffix);
  // A name of the longest length is always a shortened one, so that no
  // dictionary's own name gives the name another's shortening gave.
  if (1 + name.size() + suffixLength < kLongestName) return folder + "." + name + suffix;
  char hash[24];
  std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(nameHash(name)));
  const size_t hashLength = std::strlen(hash);
  size_t keep = kLongestName - 1 - hashLength - suffixLength;
  // Not in the middle of a character of UTF-8; the bytes left out are made
  // up with '~'.
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  const std::string fill(kLongestName - 1 - hashLength - suffixLength - keep, '~');
  return folder + "." + name.substr(0, keep) + fill + hash + suffix;
}

std::string sideFilePath(const char* path, SideFile kind, int number) {
  switch (kind) {
    case SideFile::Lock:
      return hiddenSiblingPath(path, ".lock");
    case SideFile::Cleanse:
      return hiddenSiblingPath(path, ".cleanse");
    case SideFile::Digests:
      return hiddenSiblingPath(path, ".digests");
    case SideFile::Backup:
      return hiddenSiblingPath(path, ("." + std::to_string(number)).c_str());
    case SideFile::BackupDigests:
      return hiddenSiblingPath(path, ("." + std::to_string(number) + "~digests").c_str());
    case SideFile::Learned:
      return hiddenSiblingPath(path, ".learned");
    case SideFile::BackupLearned:
      return hiddenSiblingPath(path, ("." + std::to_string(number) + "~learned").c_str());
  }
  return std::string();
}

void removeAbandonedSideFiles(platform::Env& env, const char* path, base::Reporter& reporter) {
  if (!dictionaryFormatOf(path).hasLocalFile) return;
  std::vector<std::string> targets = {path, sideFilePath(path, SideFile::Cleanse),
                                      sideFilePath(path, SideFile::Digests),
                                      sideFilePath(path, SideFile::Learned)};
  for (int number = 1; number <= kMostBackups; ++number) {
    targets.push_back(sideFilePath(path, SideFile::Backup, number));
    targets.push_back(sideFilePath(path, SideFile::BackupDigests, number));
    targets.push_back(sideFilePath(path, SideFile::BackupLearned, number));
  }
  std::vector<const char*> names;
  for (const std::string& target : targets) names.push_back(target.c_str());
  std::vector<std::string> removed;
  env.removeAbandonedFiles(names.data(), names.size(), &removed);
  for (const std::string& file : removed) {
    reporter.warning("Removed " + file + ", left by a run that was stopped");
  }
}

base::LoadResult loadDictionary(TokenDictionary& dictionary, base::Reporter& reporter,
                                const char* file) {
  // What an earlier load left in memory goes first: a dictionary is loaded
  // into an empty table.
  freeDictionaryMemory(dictionary);
  if (!resetDictionary(dictionary)) reporter.error(kNoMemoryLine);
  return dictionaryFormatOf(dictionary.dictionaryPath).load(dictionary, file, reporter);
}

bool visitRowsLeftOut(const TokenDictionary& dictionary, LoadedRowVisitor visit, void* context,
                      base::Reporter& reporter) {
  return dictionaryFormatOf(dictionary.dictionaryPath)
      .visitRowsLeftOut(dictionary, visit, context, reporter);
}

base::SaveResult saveDictionary(TokenDictionary& dictionary, base::Reporter& reporter,
                                const char* file) {
  const DictionaryFormat& format = dictionaryFormatOf(dictionary.dictionaryPath);
  // Such a file may be a dictionary in a form this tool cannot read, or no
  // dictionary at all; either way what the command holds is not all of it,
  // and writing it there would lose the rest.
  if (dictionary.unreadableFile != 0 && format.hasLocalFile) {
    const std::string reason = std::string(dictionary.dictionaryPath) +
                               " was not read as a dictionary and is left as it was";
    reporter.error("Saving Dictionary Failed: " + reason);
    return base::SaveResult{base::Status::InvalidArgument(reason)};
  }
  return format.save(dictionary, file, reporter);
}

base::SaveResult releaseDictionary(TokenDictionary& dictionary, int32_t trainingMode,
                                   base::Reporter& reporter, const char* file) {
  base::SaveResult saved;
  if (trainingMode == 1) {
    reporter.info("Saving Dictionary...");
    saved = saveDictionary(dictionary, reporter, file);
    reporter.info("Dictionary Saved.");
  }
  reporter.info("Releasing Dictionary...");
  freeDictionaryMemory(dictionary);
  reporter.info("Dictionary Released.");
  return saved;
}
