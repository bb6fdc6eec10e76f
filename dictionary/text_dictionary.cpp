#include "dictionary/text_dictionary.h"

#include <charconv>
#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#endif
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "dictionary/purge_rules.h"
#include "base/text_search.h"
#include "platform/platform.h"

namespace {

constexpr int kLineSize = 1024;
constexpr int kNumberSize = 1024;

// Reads a number field; a field that is missing reads as 0.
int32_t numberField(const char* line, int fieldNumber) {
  char number[kNumberSize];
  number[0] = '\0';
  getDelimitedField(line, "\t", fieldNumber, number, kNumberSize, '\0');
  return textToLong(number);
}

void stripLineFeed(char* line) {
  const size_t length = std::strlen(line);
  if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
}

// Splits one row, "token TAB spam TAB ham", in a single pass over the line,
// which it may change. The fields are those numberField and
// getDelimitedField give: the token is the text before the first TAB (the
// whole line without one), and is refused when empty or too long for
// LoadedEntry; the spam count is the text between the first and the second
// TAB (to the line end without a second); the ham count is the text between
// the second and the third TAB, or the same text as the spam count when
// there is no second TAB. A line without a TAB is a token without counts: it
// gets 0 and 0 rather than the numbers of the line before it.
bool parseRow(char* line, LoadedEntry& loaded) {
  const size_t length = std::strlen(line);
  char* const end = line + length;
  char* const firstTab = static_cast<char*>(std::memchr(line, '\t', length));
  const size_t tokenLength = static_cast<size_t>((firstTab != nullptr ? firstTab : end) - line);
  if (tokenLength == 0 || tokenLength >= static_cast<size_t>(kLoadedTokenSize)) return false;
  std::memcpy(loaded.tokenText, line, tokenLength);
  loaded.tokenText[tokenLength] = '\0';
  loaded.tokenLength = static_cast<int32_t>(tokenLength);
  if (firstTab == nullptr) {
    loaded.spamCount = 0;
    loaded.hamCount = 0;
    return true;
  }
  char* const spamField = firstTab + 1;
  char* const secondTab =
      static_cast<char*>(std::memchr(spamField, '\t', static_cast<size_t>(end - spamField)));
  if (secondTab == nullptr) {
    loaded.spamCount = textToLong(spamField);
    loaded.hamCount = loaded.spamCount;
    return true;
  }
  // Each number field ends at its TAB, so that the blanks textToLong skips
  // never reach into the next field.
  char* const hamField = secondTab + 1;
  char* const thirdTab =
      static_cast<char*>(std::memchr(hamField, '\t', static_cast<size_t>(end - hamField)));
  *secondTab = '\0';
  if (thirdTab != nullptr) *thirdTab = '\0';
  loaded.spamCount = textToLong(spamField);
  loaded.hamCount = textToLong(hamField);
  return true;
}

// Writes a row as "%s\t%d\t%d\n" would into line (kLineSize bytes): the
// token, the spam count and the ham count. A dictionary saves tens of
// thousands of rows, which this formats several times faster. Returns the
// length, or -1 when the row with its NUL does not fit the line.
int formatRow(char* line, const DictionaryEntry& entry) {
  char spam[16];
  char ham[16];
  const size_t spamLength =
      static_cast<size_t>(std::to_chars(spam, spam + sizeof spam, entry.spamCount).ptr - spam);
  const size_t hamLength =
      static_cast<size_t>(std::to_chars(ham, ham + sizeof ham, entry.hamCount).ptr - ham);
  const size_t tokenLength = std::strlen(entry.tokenText);
  const size_t length = tokenLength + 1 + spamLength + 1 + hamLength + 1;
  if (length >= static_cast<size_t>(kLineSize)) return -1;
  char* at = line;
  std::memcpy(at, entry.tokenText, tokenLength);
  at += tokenLength;
  *at++ = '\t';
  std::memcpy(at, spam, spamLength);
  at += spamLength;
  *at++ = '\t';
  std::memcpy(at, ham, hamLength);
  at += hamLength;
  *at++ = '\n';
  *at = '\0';
  return static_cast<int>(length);
}

// The blanks that textToLong skips before a number.
bool isBlankByte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// True when the text from start to end opens with a number as textToLong
// reads it: blanks, an optional sign, then a digit. Whatever follows the
// digits is not read.
bool opensWithNumber(const char* start, const char* end) {
  while (start < end && isBlankByte(*start)) ++start;
  if (start < end && (*start == '+' || *start == '-')) ++start;
  return start < end && *start >= '0' && *start <= '9';
}

// Why the first piece that the reader returns of a file (length
// characters, its line end included when it has one) shows that the file
// is not a text dictionary, or null when it is a header: any word, a TAB,
// and a field that the spam total is read from. Such a file would
// otherwise load as an empty dictionary without a word, and the next save
// would put one in its place.
const char* headerFault(const char* line, int length) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(line);
  if (length >= 2 &&
      ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    return "UTF-16 text";
  }
  if (std::memchr(line, '\0', static_cast<size_t>(length)) != nullptr) return "NUL bytes";
  // The reader ends a line at an LF alone (a CR LF reads as LF). A piece
  // that ends without one stopped at the read limit or at the end of the
  // file; a CR with more text after it there means lines that end in CR
  // alone, which all read as one. A CR inside a line that ends in LF is
  // only a byte of that line.
  if (length > 0 && line[length - 1] != '\n') {
    const void* carriageReturn = std::memchr(line, '\r', static_cast<size_t>(length - 1));
    if (carriageReturn != nullptr) return "lines end in CR alone";
  }
  const char* const end = line + length;
  const char* const firstTab =
      static_cast<const char*>(std::memchr(line, '\t', static_cast<size_t>(length)));
  if (firstTab == nullptr) return "no header line";
  // The spam total is field 2, to the next TAB or the end of the piece.
  const char* const spam = firstTab + 1;
  const char* spamEnd =
      static_cast<const char*>(std::memchr(spam, '\t', static_cast<size_t>(end - spam)));
  if (spamEnd == nullptr) spamEnd = end;
  return opensWithNumber(spam, spamEnd) ? nullptr : "no header line";
}

// Where a save writes the rows left out of the table, and whether its
// writes have all gone through.
struct RowsLeftOutWriter {
  const TokenDictionary* dictionary;
  platform::TextFile file;
  bool written;
};

bool writeRowLeftOut(const LoadedEntry& row, void* context) {
  auto* writer = static_cast<RowsLeftOutWriter*>(context);
  if (!keepsRowLeftOut(*writer->dictionary, row)) return true;
  const DictionaryEntry entry{const_cast<char*>(row.tokenText), row.hamCount, row.spamCount, 1};
  char line[kLineSize];
  const int length = formatRow(line, entry);
  if (length >= 0) {
    writer->written = platform::writeText(writer->file, line, static_cast<size_t>(length));
  }
  return writer->written;
}

// Marks a file that is there but did not load as a dictionary, which keeps
// the saves that follow from replacing it, and reports the failed load with
// its reason.
base::LoadResult refuseFile(TokenDictionary& dictionary, base::LoadResult result,
                            base::Status why, base::Reporter& reporter) {
  dictionary.unreadableFile = 1;
  result.status = std::move(why);
  result.rows = dictionary.entryCount;
  reporter.loadFinished(result);
  return result;
}

// A failed save: the line that says so, and the result.
base::SaveResult saveFailed(const std::string& reason, base::Reporter& reporter) {
  reporter.error("Saving Dictionary Failed: " + reason);
  return base::SaveResult{base::Status::IOError(reason)};
}

// A row is a line of TAB-separated fields.
const char* textRefusal(const DictionaryEntry& row) {
  if (std::strpbrk(row.tokenText, "\t\r\n") != nullptr) return "tokens with a TAB or line break";
  return nullptr;
}

bool selectsAnyPath(const char*) { return true; }

}  // namespace

base::SaveResult saveTextDictionary(TokenDictionary& dictionary, const char* target,
                                    base::Reporter& reporter) {
  // The file is written beside the old one and put in its place in one
  // step, so a failed or interrupted save leaves the old dictionary whole.
  // A target of its own is the cleanse's private copy beside the
  // dictionary.
  platform::TextFile file =
      target != nullptr
          ? platform::openTextFileForReplacing(*dictionary.env, target, dictionary.dictionaryPath)
          : platform::openTextFileForReplacing(*dictionary.env, dictionary.dictionaryPath);
  const std::string cannotWrite = std::string("cannot write ") + dictionary.dictionaryPath;
  if (file == nullptr) return saveFailed(cannotWrite, reporter);
  char line[kLineSize];
  bool written = true;
  int length = std::snprintf(line, sizeof line, "Token\t%d\t%d\n", dictionary.spamMessageTotal,
                             dictionary.hamMessageTotal);
  written = platform::writeText(file, line, static_cast<size_t>(length));
  for (int32_t row = 0; written && row < dictionary.entryCount; ++row) {
    const DictionaryEntry& entry = dictionary.entries[row];
    if (entry.live != 1) continue;
    length = formatRow(line, entry);
    if (length < 0) continue;  // no token of a dictionary is that long
    written = platform::writeText(file, line, static_cast<size_t>(length));
  }
  if (written && dictionary.rowsLeftOut != 0) {
    // The old file is read while the new one is written beside it.
    RowsLeftOutWriter writer{&dictionary, file, true};
    if (!visitTextRowsLeftOut(dictionary, writeRowLeftOut, &writer, reporter)) {
      platform::abandonTextFile(file);
      return saveFailed(std::string("cannot read ") + dictionary.dictionaryPath +
                            " again for the entries left out",
                        reporter);
    }
    written = writer.written;
  }
  if (!written) {
    platform::abandonTextFile(file);
    return saveFailed(cannotWrite, reporter);
  }
  if (!platform::closeTextFile(file)) return saveFailed(cannotWrite, reporter);
  return base::SaveResult{};
}

bool visitTextRowsLeftOut(const TokenDictionary& dictionary, LoadedRowVisitor visit,
                          void* context, base::Reporter&) {
  platform::TextFile file = platform::openTextFileForReading(
      *dictionary.env, dictionary.loadedFrom,
      std::strcmp(dictionary.loadedFrom, dictionary.dictionaryPath) != 0);
  if (file == nullptr) return false;
  char line[kLineSize];
  bool stopped = false;
  if (platform::readTextLine(file, line, kLineSize) != nullptr) {  // the header
    LoadedEntry row;
    while (!stopped && platform::readTextLine(file, line, kLineSize) != nullptr) {
      stripLineFeed(line);
      if (!parseRow(line, row)) continue;
      // Every row the load took, or passed over as a later row of a token
      // it had, has its token in the index.
      if (findTokenEntry(&dictionary.indexRoot, row.tokenText) >= 0) continue;
      stopped = !visit(row, context);
    }
  }
  const bool read = stopped || platform::atEndOfFile(file);
  platform::closeTextFile(file);
  return read;
}

namespace {

// The number of the lowest byte of flags whose high bit is set (one is).
int lowestFlag(uint64_t flags) {
#if defined(__GNUC__)
  return __builtin_ctzll(flags) / 8;
#else
  int at = 0;
  while ((flags >> (8 * at + 7) & 1) == 0) ++at;
  return at;
#endif
}

// Where from starts a byte that is target, a line feed or a NUL, looked for
// eight bytes at a time; end is a line feed's place or beyond it, so one is
// always found.
inline const char* findByte(const char* from, const char* end, char target) {
#if defined(__SSE2__) && defined(__GNUC__)
  // Sixteen bytes at a time where the processor compares them at once.
  const __m128i targets16 = _mm_set1_epi8(target);
  const __m128i lineFeeds16 = _mm_set1_epi8('\n');
  const __m128i zeros16 = _mm_setzero_si128();
  while (end - from >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i found = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, targets16), _mm_cmpeq_epi8(bytes, lineFeeds16)),
        _mm_cmpeq_epi8(bytes, zeros16));
    const int mask = _mm_movemask_epi8(found);
    if (mask != 0) return from + __builtin_ctz(static_cast<unsigned>(mask));
    from += 16;
  }
#endif
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  const uint64_t targets = kOnes * static_cast<unsigned char>(target);
  const uint64_t lineFeeds = kOnes * static_cast<unsigned char>('\n');
  while (end - from >= 8) {
    uint64_t word;
    std::memcpy(&word, from, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);  // the first byte lowest
#endif
    // A zero byte of word ^ pattern is a byte equal to the pattern's; the
    // lowest flag is exact.
    const uint64_t a = word ^ targets;
    const uint64_t b = word ^ lineFeeds;
    const uint64_t found = ((a - kOnes) & ~a) | ((b - kOnes) & ~b) | ((word - kOnes) & ~word);
    const uint64_t flags = found & kHighs;
    if (flags != 0) return from + lowestFlag(flags);
    from += 8;
  }
  while (*from != target && *from != '\n' && *from != '\0') ++from;
  return from;
}

// The rows of a selective load. Each line's token is found in place, and
// only a row whose token is wanted is parsed and added.
class SelectedRows {
 public:
  SelectedRows(TokenDictionary& dictionary, const TextRowSelection& selection)
      : dictionary_(dictionary), selection_(selection) {}

  // Takes one line as readTextLine gives it (length characters, its line
  // feed included when it has one). False once the file has proved to hold
  // more rows than the table.
  bool take(const char* text, size_t length) {
    size_t size = length;
    if (size > 0 && text[size - 1] == '\n') --size;
    // The token runs to the first TAB. A NUL byte ends the line for
    // parseRow, which reads it as a C string: a NUL in the token is left to
    // parseRow, and one after it cuts no more than the counts, which
    // parseRow reads from a copy.
    size_t tokenLength = 0;
    while (tokenLength < size && text[tokenLength] != '\t' && text[tokenLength] != '\0') {
      ++tokenLength;
    }
    const bool holdsNul = tokenLength < size && text[tokenLength] == '\0';
    if (!holdsNul) {
      // parseRow refuses such a row: it takes no row of the table.
      if (tokenLength == 0 || tokenLength >= static_cast<size_t>(kLoadedTokenSize)) return true;
      if (++rows_ > kDictionaryRows) return false;
      if (!selection_.wanted(text, tokenLength, selection_.context)) return true;
    }
    char line[kLineSize];
    std::memcpy(line, text, length);
    line[length] = '\0';
    stripLineFeed(line);
    LoadedEntry row;
    if (!parseRow(line, row)) return true;
    if (holdsNul) {
      if (++rows_ > kDictionaryRows) return false;
      if (!selection_.wanted(row.tokenText, static_cast<size_t>(row.tokenLength),
                             selection_.context)) {
        return true;
      }
    }
    // Fewer rows than the table has: every row has room.
    if (addLoadedEntry(dictionary_, row) == kAddNoMemory) noMemory_ = true;
    return true;
  }

  // Takes the lines of a block of nextTextLines, which ends with a line
  // feed. The common row, a token, a TAB and counts, on a line no longer
  // than the reader's, is looked at eight bytes at a time, and parsed only
  // when its token is wanted; every other line goes through take.
  // Whether a row could not be added for want of memory.
  bool noMemory() const { return noMemory_; }

  bool takeBlock(const char* block, size_t length) {
    const char* const end = block + length;
    const char* line = block;
    while (line < end) {
      const char* const tab = findByte(line, end, '\t');
      const char* lineFeed = *tab == '\t' ? findByte(tab + 1, end, '\n') : tab;
      const bool plain = *tab == '\t' && *lineFeed == '\n';
      if (*lineFeed != '\n') {
        lineFeed = static_cast<const char*>(
            std::memchr(lineFeed, '\n', static_cast<size_t>(end - lineFeed)));
      }
      const char* const next = lineFeed + 1;
      const size_t lineLength = static_cast<size_t>(next - line);
      const size_t tokenLength = static_cast<size_t>(tab - line);
      if (plain && lineLength <= static_cast<size_t>(kLineSize - 1) && tokenLength > 0 &&
          tokenLength < static_cast<size_t>(kLoadedTokenSize)) {
        if (++rows_ > kDictionaryRows) return false;
        if (passesFilter(line, tokenLength) &&
            selection_.wanted(line, tokenLength, selection_.context)) {
          --rows_;  // take counts it again
          if (!take(line, lineLength)) return false;
        }
      } else {
        // A line longer than the reader's line comes in pieces of that size.
        while (static_cast<size_t>(next - line) > static_cast<size_t>(kLineSize - 1)) {
          if (!take(line, kLineSize - 1)) return false;
          line += kLineSize - 1;
        }
        if (!take(line, static_cast<size_t>(next - line))) return false;
      }
      line = next;
    }
    return true;
  }

 private:
  bool passesFilter(const char* token, size_t length) const {
    if (selection_.filter == nullptr) return true;
    const uint64_t bit = quickTokenHash(token, length) >> selection_.filterShift;
    return (selection_.filter[bit / 64] >> (bit % 64) & 1) != 0;
  }

  TokenDictionary& dictionary_;
  const TextRowSelection& selection_;
  int32_t rows_ = 0;
  bool noMemory_ = false;
};

// Reads the rows of a selective load. *exact is false when the file holds
// more rows than the table.
void loadSelectedRows(TokenDictionary& dictionary, platform::TextFile file,
                      const TextRowSelection& selection, bool* exact, base::Reporter& reporter) {
  SelectedRows rows(dictionary, selection);
  char line[kLineSize];
  bool full = false;
  while (!full) {
    const char* text = nullptr;
    size_t size = 0;
    if (platform::nextTextLines(file, &text, &size)) {
      full = !rows.takeBlock(text, size);
      continue;
    }
    int length = 0;
    if (!platform::nextTextLine(file, line, kLineSize, &text, &length)) break;
    full = !rows.take(text, static_cast<size_t>(length));
  }
  if (full) *exact = false;
  if (rows.noMemory()) reporter.error(kNoMemoryLine);
}

// loadTextDictionary, of every row or of the rows selection wants.
base::LoadResult loadRows(TokenDictionary& dictionary, const char* source,
                          const TextRowSelection* selection, bool* exact,
                          base::Reporter& reporter) {
  const char* const path = source != nullptr ? source : dictionary.dictionaryPath;
  // The rows this load leaves out for want of room are read again from it.
  std::snprintf(dictionary.loadedFrom, sizeof dictionary.loadedFrom, "%s", path);
  base::LoadResult result;
  result.format = kTextFormat.name;
  const long start = dictionary.env->clockMilliseconds();
  platform::TextFile file =
      platform::openTextFileForReading(*dictionary.env, path, source != nullptr);
  if (file == nullptr) {
    if (isMissingFileError(platform::getLastError())) {
      result.status = base::Status::NotFound(std::string("no such file ") + path);
      reporter.loadFinished(result);
      return result;
    }
    return refuseFile(dictionary, result, base::Status::IOError(std::string("cannot open ") + path),
                      reporter);
  }
  char line[kLineSize];
  int length = 0;
  if (platform::readTextLine(file, line, kLineSize, &length) == nullptr) {
    const bool empty = platform::atEndOfFile(file);
    platform::closeTextFile(file);
    if (!empty) {
      return refuseFile(dictionary, result,
                        base::Status::IOError(std::string("cannot read ") + path), reporter);
    }
    dictionary.spamMessageTotal = 0;
    dictionary.hamMessageTotal = 0;
    result.emptyFile = true;
    reporter.loadFinished(result);
    return result;
  }
  if (const char* fault = headerFault(line, length)) {
    platform::closeTextFile(file);
    return refuseFile(
        dictionary, result,
        base::Status::Corruption(std::string(path) + " is not a text dictionary (" + fault + ")"),
        reporter);
  }
  stripLineFeed(line);
  dictionary.spamMessageTotal = numberField(line, 2);
  dictionary.hamMessageTotal = numberField(line, 3);
  result.spamMessages = dictionary.spamMessageTotal;
  result.hamMessages = dictionary.hamMessageTotal;

  long leftOut = 0;
  if (selection != nullptr) {
    loadSelectedRows(dictionary, file, *selection, exact, reporter);
    if (!*exact) {
      platform::closeTextFile(file);
      return result;
    }
  } else {
    LoadedEntry row;
    while (platform::readTextLine(file, line, kLineSize) != nullptr) {
      stripLineFeed(line);
      if (!parseRow(line, row)) continue;
      const int added = addLoadedEntry(dictionary, row);
      if (added == kTableFull) {
        ++leftOut;
      } else if (added == kAddNoMemory) {
        reporter.error(kNoMemoryLine);
      }
    }
  }
  // The rows read before a read error stay loaded, but the file is not
  // replaced by what is only a part of it.
  const bool whole = platform::atEndOfFile(file);
  platform::closeTextFile(file);
  if (!whole) {
    return refuseFile(dictionary, result,
                      base::Status::IOError(std::string("cannot read ") + path), reporter);
  }
  if (leftOut > 0) dictionary.rowsLeftOut = 1;
  result.leftOutFull = leftOut;
  result.rows = dictionary.entryCount;
  result.milliseconds = dictionary.env->clockMilliseconds() - start;
  reporter.loadFinished(result);
  return result;
}

}  // namespace

base::LoadResult loadTextDictionary(TokenDictionary& dictionary, const char* source,
                                    base::Reporter& reporter) {
  return loadRows(dictionary, source, nullptr, nullptr, reporter);
}

base::LoadResult loadSelectedTextRows(TokenDictionary& dictionary,
                                      const TextRowSelection& selection, bool* exact,
                                      base::Reporter& reporter) {
  *exact = true;
  freeDictionaryMemory(dictionary);
  resetDictionary(dictionary);
  return loadRows(dictionary, nullptr, &selection, exact, reporter);
}

const DictionaryFormat kTextFormat = {
    "text",
    selectsAnyPath,
    /*hasLocalFile=*/true,
    loadTextDictionary,
    saveTextDictionary,
    visitTextRowsLeftOut,
    textRefusal,
};
