// The text dictionary loader, then a save and a second load: whatever a
// file held, it is either refused as no text dictionary or what is saved
// from it loads back to the same rows and totals. The selective load of
// the same file, asked for every other token the whole load kept, gives
// those tokens' rows and the same totals, or is refused alike.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/reporter.h"
#include "dictionary/storage.h"
#include "dictionary/text_dictionary.h"
#include "dictionary/token_dictionary.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::scratchFolder();
  fuzzsupport::silenceOutput();
  return 0;
}

namespace {

struct Wanted {
  std::map<std::string, std::pair<int32_t, int32_t>> rows;  // token: spam, ham
  std::vector<uint64_t> filter = std::vector<uint64_t>(1024, 0);  // 2^16 bits
};

bool wanted(const char* token, size_t length, void* context) {
  return static_cast<Wanted*>(context)->rows.count(std::string(token, length)) != 0;
}

// Loads the file at d.dictionaryPath selectively, asking for every other
// token of the rows the whole load gave (loaded: whether it read the file).
void checkSelectiveLoad(TokenDictionary& d, bool loaded) {
  Wanted want;
  const int32_t spam = d.spamMessageTotal;
  const int32_t ham = d.hamMessageTotal;
  for (int32_t row = 0; loaded && row < d.entryCount; row += 2) {
    const std::string token = d.entries[row].tokenText;
    want.rows[token] = {d.entries[row].spamCount, d.entries[row].hamCount};
    const uint64_t bit = quickTokenHash(token.data(), token.size()) >> 48;
    want.filter[bit / 64] |= uint64_t{1} << (bit % 64);
  }
  freeDictionaryMemory(d);
  TextRowSelection selection{wanted, &want};
  selection.filter = want.filter.data();
  selection.filterShift = 48;
  bool exact = false;
  base::SilentReporter quiet;
  const bool read = loadSelectedTextRows(d, selection, &exact, quiet).status.ok();
  if (!exact) {
    freeDictionaryMemory(d);
    return;  // more rows than the table: the whole load decides
  }
  if (read != loaded) fuzzsupport::propertyBroken("selective load read otherwise");
  if (loaded) {
    if (d.spamMessageTotal != spam || d.hamMessageTotal != ham) {
      fuzzsupport::propertyBroken("selective load has other totals");
    }
    if (d.entryCount != static_cast<int32_t>(want.rows.size())) {
      fuzzsupport::propertyBroken("selective load has other rows");
    }
    for (const auto& entry : want.rows) {
      const int32_t row = findTokenEntry(&d.indexRoot, entry.first.c_str());
      if (row < 0 || d.entries[row].spamCount != entry.second.first ||
          d.entries[row].hamCount != entry.second.second) {
        fuzzsupport::propertyBroken("selective load gives another row");
      }
    }
  }
  freeDictionaryMemory(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  base::SilentReporter quiet;
  // One dictionary for the whole run, as a program keeps one per command.
  static TokenDictionary* const dictionary = new TokenDictionary();
  TokenDictionary& d = *dictionary;
  d.env = platform::Env::Default();
  const std::string input = fuzzsupport::writeScratchFile("words.txt", data, size);
  const std::string output = fuzzsupport::scratchFolder() + "/saved.txt";
  std::snprintf(d.dictionaryPath, sizeof d.dictionaryPath, "%s", input.c_str());
  resetDictionary(d);
  if (!loadTextDictionary(d, nullptr, quiet).status.ok()) {
    // Only a file that is plainly not a text dictionary is refused, and it
    // is marked so that no save replaces it.
    if (d.unreadableFile != 1) fuzzsupport::propertyBroken("readable file not read");
    checkSelectiveLoad(d, false);
    return 0;
  }
  checkSelectiveLoad(d, true);
  resetDictionary(d);
  loadTextDictionary(d, nullptr, quiet);
  const int32_t rows = d.entryCount;
  const int32_t spam = d.spamMessageTotal;
  const int32_t ham = d.hamMessageTotal;
  for (int32_t row = 0; row < rows; ++row) d.entries[row].live = 1;
  std::snprintf(d.dictionaryPath, sizeof d.dictionaryPath, "%s", output.c_str());
  saveTextDictionary(d, nullptr, quiet);
  freeDictionaryMemory(d);

  resetDictionary(d);
  if (!loadTextDictionary(d, nullptr, quiet).status.ok()) {
    fuzzsupport::propertyBroken("saved file not read");
  }
  if (d.entryCount != rows || d.spamMessageTotal != spam || d.hamMessageTotal != ham) {
    fuzzsupport::propertyBroken("save and load differ");
  }
  freeDictionaryMemory(d);
  return 0;
}
