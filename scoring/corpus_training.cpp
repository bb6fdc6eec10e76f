// Training from a spam folder and a ham folder, interleaved so that at every
// point of the run the two classes have been trained in about the ratio of
// the folders' sizes. Both folders are streamed through their searches, one
// message after the other, into one message record.
#include "scoring/corpus_training.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dictionary/pruning.h"
#include "message/message_reader.h"
#include "message/tokenizers.h"
#include "platform/platform.h"
#include "scoring/folder_search.h"

namespace {

// Where one side's message files come from, one listing name at a time: a
// folder's search, or a list of names in the folder.
class FileSource {
 public:
  virtual ~FileSource() = default;
  // The name of the next file, or null when there is none.
  virtual const char* next() = 0;
};

class SearchSource : public FileSource {
 public:
  explicit SearchSource(FolderSearch* search) : search_(search) {}
  const char* next() override {
    return nextMessageEntry(search_, &entry_) ? entry_.fileName : nullptr;
  }

 private:
  FolderSearch* search_;
  platform::FindData entry_;
};

class ListSource : public FileSource {
 public:
  explicit ListSource(const std::vector<std::string>& names) : names_(names) {}
  const char* next() override {
    return position_ < names_.size() ? names_[position_++].c_str() : nullptr;
  }

 private:
  const std::vector<std::string>& names_;
  size_t position_ = 0;
};

// One side of the interleaving: its folder, where its files come from and
// how far it has got.
struct TrainingSide {
  const char* folder;
  FileSource* files;
  double step;    // files per pass
  double credit;  // files this side may still attempt in the current pass
  int32_t added;  // messages read so far
  int more;       // result of the latest continuing search call
  int32_t asHam;  // the class this side trains
};

// Trains one message file of the side's folder.
void trainFile(TrainingSide& side, const char* name, MessageTokens& message,
               TokenDictionary& dictionary, const FilterSettings& settings,
               base::Reporter& reporter) {
  char path[kFolderPathSize];
  if (!buildFolderPath(path, sizeof path, side.folder, name) ||
      !setMessagePath(message, path)) {
    // Never cut short and read as some other file: passed over like a file
    // that cannot be read.
    char shown[kEntryNameSize];
    reporter.error(std::string("Path too long, skipped: ") + side.folder + CVSPAM_PATH_SEPARATOR +
                   printableName(name, shown, sizeof shown));
    return;
  }
  bool tokenized = true;
  if (!readMessageForTraining(message, side.asHam, dictionary, settings, &tokenized)) return;
  side.added = saturatingAdd(side.added, 1);
  if (!tokenized) reporter.error(kNoMemoryLine);
  addMessageTokens(message, dictionary, settings, reporter);
  freeMessageTokens(message);
}

// Attempts files while the side has a whole credit left. Every search call
// that yields nothing, and every file, read or not, costs one.
void trainSide(TrainingSide& side, MessageTokens& message, TokenDictionary& dictionary,
               const FilterSettings& settings, base::Reporter& reporter) {
  while (side.credit >= 1.0) {
    dictionary.trainAsHam = side.asHam;
    const char* name = side.files->next();
    side.more = name != nullptr ? 1 : 0;
    if (side.more != 0) trainFile(side, name, message, dictionary, settings, reporter);
    side.credit -= 1.0;
  }
}

// Trains both sides to their ends, interleaved in the ratio of their file
// counts.
base::TrainingCounts trainInterleaved(TokenDictionary& dictionary, const FilterSettings& settings,
                                      TrainingSide& spam, int32_t spamFiles, TrainingSide& ham,
                                      int32_t hamFiles, base::Reporter& reporter) {
  // Without ham files both steps stay 0: one pass that trains nothing.
  if (hamFiles > 0) {
    spam.step = static_cast<double>(spamFiles) / static_cast<double>(hamFiles);
    ham.step = static_cast<double>(hamFiles) / static_cast<double>(hamFiles);
  }

  MessageTokens message;
  message.tokenCount = 0;
  base::TrainingCounts counts;
  do {
    spam.credit += spam.step;
    ham.credit += ham.step;
    trainSide(spam, message, dictionary, settings, reporter);
    trainSide(ham, message, dictionary, settings, reporter);
    counts.hamAdded = ham.added;
    counts.spamAdded = spam.added;
    reporter.trainingPass(counts);
    // A side whose loop did not run this pass keeps its earlier result.
  } while (spam.more != 0 || ham.more != 0);
  return counts;
}

}  // namespace

base::TrainingCounts trainFromFolders(TokenDictionary& dictionary, const FilterSettings& settings,
                                      const char* spamFolder, const char* hamFolder,
                                      base::Reporter& reporter) {
  dictionary.cleanseCount = 0;

  // The entry that opens a search is never trained: on NTFS it is ".".
  platform::FindData opening;
  // Each folder is listed once: the files are counted from the search's
  // listing.
  FolderSearch* spamSearch = openFolderSearch(*dictionary.env, spamFolder, &opening, reporter);
  if (spamSearch == nullptr) {
    reporter.info("");
    return base::TrainingCounts{};
  }
  FolderSearch* hamSearch = openFolderSearch(*dictionary.env, hamFolder, &opening, reporter);
  if (hamSearch == nullptr) {
    closeFolderSearch(spamSearch);
    reporter.info("");
    return base::TrainingCounts{};
  }

  const int32_t spamFiles = countMessageFiles(spamSearch);
  const int32_t hamFiles = countMessageFiles(hamSearch);
  SearchSource spamSource(spamSearch);
  SearchSource hamSource(hamSearch);
  TrainingSide spam{spamFolder, &spamSource, 0.0, 0.0, 0, 0, 0};
  TrainingSide ham{hamFolder, &hamSource, 0.0, 0.0, 0, 0, 1};
  const base::TrainingCounts counts =
      trainInterleaved(dictionary, settings, spam, spamFiles, ham, hamFiles, reporter);

  closeFolderSearch(spamSearch);
  closeFolderSearch(hamSearch);
  reporter.info("");
  return counts;
}

base::TrainingCounts trainFromFileLists(TokenDictionary& dictionary, const FilterSettings& settings,
                                        const char* spamFolder,
                                        const std::vector<std::string>& spamNames,
                                        const char* hamFolder,
                                        const std::vector<std::string>& hamNames,
                                        base::Reporter& reporter) {
  dictionary.cleanseCount = 0;
  ListSource spamSource(spamNames);
  ListSource hamSource(hamNames);
  TrainingSide spam{spamFolder, &spamSource, 0.0, 0.0, 0, 0, 0};
  TrainingSide ham{hamFolder, &hamSource, 0.0, 0.0, 0, 0, 1};
  const base::TrainingCounts counts =
      trainInterleaved(dictionary, settings, spam, static_cast<int32_t>(spamNames.size()), ham,
                       static_cast<int32_t>(hamNames.size()), reporter);
  reporter.info("");
  return counts;
}

bool readMessageForTraining(MessageTokens& message, int32_t asHam, TokenDictionary& dictionary,
                            const FilterSettings& settings, bool* tokenized) {
  dictionary.trainAsHam = asHam;
  message.tokenCount = 0;
  message.countAsHam = static_cast<uint32_t>(dictionary.trainAsHam);
  if (readMessageFile(*dictionary.env, message, settings.processHtml == 1,
                      ReadExtent::ScannedText) == 0)
    return false;
  if (asHam != 0) {
    dictionary.hamMessageTotal = saturatingAdd(dictionary.hamMessageTotal, 1);
  } else {
    dictionary.spamMessageTotal = saturatingAdd(dictionary.spamMessageTotal, 1);
  }
  // The phrase carries over from message to message in the dictionary's
  // phrase fields.
  const bool scanned = tokenizeForTraining(*dictionary.env, message, dictionary.phrase);
  if (tokenized != nullptr) *tokenized = scanned;
  return true;
}

int addMessageTokens(const MessageTokens& message, TokenDictionary& dictionary,
                     const FilterSettings& settings, base::Reporter& reporter) {
  fetchMessageRows(dictionary, message, message.tokenCount);
  for (int32_t i = 0; i < message.tokenCount; ++i) {
    const uint64_t hash = messageTokenHash(message, i);
    const size_t length = messageTokenLength(message, i);
    int added = addTokenOccurrence(dictionary, message.tokens[i], hash, length);
    if (added == kTableFull) {
      // A full table is cleansed, at most kCleanseLimit times a run, and the
      // token tried again; while it stays full the token is dropped.
      reporter.partial("*");
      cleanseDictionary(dictionary, settings, reporter);
      added = addTokenOccurrence(dictionary, message.tokens[i], hash, length);
    }
    if (added == kAddNoMemory) reporter.error(kNoMemoryLine);
  }
  return 1;
}
