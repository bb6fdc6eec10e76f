/*
 * Keeps a side file recording which messages were learned into a dictionary and with what counts,
 * and runs the learning commands around it. The file holds a header, then per message an M line
 * (digest, class, total) and T lines (count, escaped token). MessageInputs turns operands into
 * inputs, with digests taken when added. learnMessage and countMessage measure what a message
 * adds; heldWhole, takeOut, removeEmptiedRows and keepHeldCounts take counts out.
 * LearningDictionary holds the lock and old bytes from open on, so commit can put back what it
 * wrote when a later step fails.
 */
#include "util/learn_records.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "procedures/command_procedures.h"
#include "dictionary/format.h"
#include "dictionary/storage.h"
#include "dictionary/token_dictionary.h"
#include "message/message_tokens.h"
#include "platform/platform.h"
#include "platform/standard_streams.h"
#include "scoring/corpus_training.h"
#include "scoring/folder_search.h"
#include "util/dictionary_access.h"
#include "util/file_access.h"
#include "util/lines.h"
#include "util/mail_store.h"
#include "util/mail_store_folder.h"
#include "util/memory_files.h"
#include "util/message_digest.h"
#include "util/recording_reporter.h"
#include "util/text.h"
#include "util/output.h"
#include "util/commands.h"
#include "util/command_line.h"

namespace util {

namespace {

// The first line of every record file; readLearnRecords refuses a file whose first line differs.
constexpr char kHeader[] = "# cvspamutil learned messages";

// Tokens may hold blanks (a phrase joins words with them) and, from a
// hostile message, any byte the tokenizer keeps: '%', tabs, line ends and
// other control bytes are written as %XX, so that a record is one line.
std::string escapeToken(const std::string& token) {
  std::string escaped;
  for (const char c : token) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up and spaces are kept as they are. '%' itself is escaped so that unescaping
    // is exact: "a%b" becomes "a%25b", and a tab becomes "%09".
    if (byte < 0x20 || byte == 0x7f || c == '%') {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", byte);
      escaped += code;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reverses escapeToken. Each '%' must be followed by two hex digits, in either case, or the text
// is refused. The token must be non-empty and strictly shorter than kMessageTokenTextSize bytes.
bool unescapeToken(const std::string& text, std::string* token) {
  token->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *token += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    *token += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return !token->empty() && token->size() < static_cast<size_t>(kMessageTokenTextSize);
}

// Accepts only plain decimal digits, at most ten, so strtoll cannot overflow. Leading zeros are
// allowed, and a value above INT32_MAX, such as 2147483648, is refused.
bool parseNumberText(const std::string& text, long* value) {
  if (text.empty() || text.size() > 10) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const long long number = std::strtoll(text.c_str(), nullptr, 10);
  if (number > INT32_MAX) return false;
  *value = static_cast<long>(number);
  return true;
}

// A count of 0 to the 32-bit limit.
bool parseCount(const std::string& text, int32_t* count) {
  long value = 0;
  if (!parseNumberText(text, &value)) return false;
  *count = static_cast<int32_t>(value);
  return true;
}

// Always gives at least one field, and a trailing tab gives an empty last one: "T\t3\t" splits
// into "T", "3" and "".
std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// A digest here is exactly 32 lowercase hex digits; uppercase letters are refused.
bool isDigest(const std::string& text) {
  if (text.size() != 32) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The count of the class spam gives in the row of the message's token
// number, or 0 when it has none.
int32_t rowCount(const TokenDictionary& tokenDictionary, const MessageTokens& message,
                 int32_t number, bool spam) {
  // Looks the row up by the token's text and the message's hash of it.
  const int32_t row = findTokenEntry(&tokenDictionary.indexRoot, message.tokens[number].tokenText,
                                     messageTokenHash(message, number));
  if (row < 0) return 0;
  const DictionaryEntry& entry = tokenDictionary.entries[row];
  return spam ? entry.spamCount : entry.hamCount;
}

// Returns a reference, so callers can both read the class total and set it back.
int32_t& totalOf(TokenDictionary& tokenDictionary, bool spam) {
  return spam ? tokenDictionary.spamMessageTotal : tokenDictionary.hamMessageTotal;
}

// Leaves the dictionary as a new process has it.
void emptyDictionary(TokenDictionary& tokenDictionary) {
  clearDictionary(tokenDictionary);
  freeDictionaryMemory(tokenDictionary);
}

}  // namespace

std::string learnRecordPath(const std::string& dictionary) {
  return sideFilePath(dictionary.c_str(), SideFile::Learned);
}

// A record file that is not there leaves *records empty and gives true; any other read failure
// gives false. A file is refused whole, naming its first bad line: a header that differs, an M
// line with a repeated digest or a bad total, a T line before any M line, or any other line.
bool readLearnRecords(platform::Env& env, const std::string& path, LearnRecords* records,
                      std::string* error) {
  records->clear();
  std::string bytes;
  bool missing = false;
  if (!readSideFile(env, path, &bytes, error, &missing)) return missing;
  const std::vector<std::string> lines = splitLines(bytes);
  auto refuse = [&](size_t number) {
    *error = path + ": not a record of learned messages (line " + std::to_string(number + 1) + ")";
    records->clear();
    return false;
  };
  if (lines.empty() || lines[0] != kHeader) return refuse(0);
  LearnedMessage* current = nullptr;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const std::vector<std::string> fields = splitTabs(lines[i]);
    if (fields[0] == "M" && fields.size() == 4 && isDigest(fields[1]) &&
        (fields[2] == "spam" || fields[2] == "ham") && records->count(fields[1]) == 0) {
      // A repeated digest fails the count test above and falls through to the T test below, which
      // refuses it.
      LearnedMessage& message = (*records)[fields[1]];
      message.spam = fields[2] == "spam";
      if (!parseCount(fields[3], &message.total)) return refuse(i);
      current = &message;
      continue;
    }
    std::string token;
    int32_t count = 0;
    if (fields[0] == "T" && fields.size() == 3 && current != nullptr &&
        parseCount(fields[1], &count) && unescapeToken(fields[2], &token)) {
      // Tokens attach to the latest M line, in file order.
      current->tokens.emplace_back(token, count);
      continue;
    }
    return refuse(i);
  }
  return true;
}

// Writes the form readLearnRecords reads: the header, then per message its M line and one T line
// per token. Empty records give just the header.
std::string learnRecordBytes(const LearnRecords& records) {
  std::string bytes = std::string(kHeader) + "\n";
  for (const auto& record : records) {
    const LearnedMessage& message = record.second;
    bytes += "M\t" + record.first + "\t" + (message.spam ? "spam" : "ham") + "\t" +
             std::to_string(message.total) + "\n";
    for (const auto& token : message.tokens) {
      bytes += "T\t" + std::to_string(token.second) + "\t" + escapeToken(token.first) + "\n";
    }
  }
  return bytes;
}

// ---- The messages a command line names

MessageInputs::MessageInputs(Session& session)
    : session_(session),
      stores_(new MailStoreFolders(session)),
      memory_(new MemoryFiles(session)) {}

MessageInputs::~MessageInputs() {
  // The files in memory are the session's outer environment: they go
  // first.
  memory_.reset();
  stores_.reset();
}

namespace {

bool holdBytes(platform::Env& env, const std::string& path, const std::string& bytes) {
  std::unique_ptr<platform::ReplacingFile> file;
  return env.openReplacingFile(path.c_str(), &file).ok() &&
         file->append(bytes.data(), bytes.size()).ok() && file->commit().ok();
}

}  // namespace

// Copies an input into a memory file only if its bytes still have the digest taken when it was
// added, so the bytes learned and the digest recorded for them match. The memory file's path is
// returned in *heldPath.
bool MessageInputs::hold(const MessageInput& input, std::string* heldPath, std::string* error) {
  std::string bytes;
  std::string reason;
  if (!readWholeFile(session_.env(), input.path, &bytes, &reason)) {
    *error = input.shown + ": cannot be read (" + reason + ")";
    return false;
  }
  if (messageDigest(bytes) != input.digest) {
    *error = input.shown + ": changed while it was being read";
    return false;
  }
  *heldPath = MemoryFiles::path("message");
  if (!holdBytes(session_.env(), *heldPath, bytes)) {
    *error = input.shown + ": cannot be held in memory";
    return false;
  }
  return true;
}

// True for a path that the mail store folders hold, or for one that begins with the memory files'
// folder.
bool MessageInputs::held(const std::string& path) const {
  return stores_->held(path.c_str()) ||
         path.compare(0, MemoryFiles::folder().size(), MemoryFiles::folder()) == 0;
}

namespace {

// True when the file at path opens as an mbox does, with a "From " line.
bool looksLikeMbox(platform::Env& env, const std::string& path) {
  std::unique_ptr<platform::SequentialFile> file;
  if (!env.openSequentialFile(path.c_str(), &file).ok()) return false;
  char start[5];
  size_t got = 0;
  // A read may give fewer bytes than asked, so this loops until five arrive, the file ends or a
  // read fails. A file shorter than five bytes is never taken as an mbox.
  while (got < 5) {
    size_t more = 0;
    if (!file->read(start + got, 5 - got, &more).ok() || more == 0) break;
    got += more;
  }
  return got == 5 && std::memcmp(start, "From ", 5) == 0;
}

// A folder that lists no message files is an error naming the operand as given, with what saying
// why.
bool addFilesOf(platform::Env& env, const std::string& folder, const std::string& given,
                const std::string& what, std::vector<std::string>* paths, std::string* error) {
  std::vector<std::string> names;
  if (!listMessageFiles(env, folder, &names, error)) return false;
  if (names.empty()) {
    *error = given + ": " + what;
    return false;
  }
  for (const std::string& name : names) paths->push_back(joinPath(folder, name));
  return true;
}

}  // namespace

// Adds every message an operand names, each with the digest of its bytes. "-" reads standard
// input, once only, into a memory file. A file is one message unless it starts with "From ", in
// which case it is read as an mbox. A folder is read as a Maildir store when it is a Maildir with
// no message files directly in it, and otherwise as a folder of message files.
bool MessageInputs::add(const std::string& operand, std::vector<MessageInput>* inputs,
                        std::string* error) {
  if (operand == "-") {
    if (standardInputRead_) {
      *error = "-: standard input is given more than once";
      return false;
    }
    standardInputRead_ = true;
    std::string bytes;
    if (!platform::readStandardInput(&bytes)) {
      *error = "-: standard input cannot be read";
      return false;
    }
    if (bytes.empty()) {
      *error = "-: standard input holds no message";
      return false;
    }
    const std::string path = MemoryFiles::path("standard-input");
    if (!holdBytes(session_.env(), path, bytes)) {
      *error = "-: standard input cannot be held";
      return false;
    }
    inputs->push_back({"-", path, messageDigest(bytes)});
    return true;
  }
  std::vector<std::string> paths;
  std::vector<std::string> shown;
  const EntryKind kind = entryKind(session_.env(), operand);
  if (kind == EntryKind::Missing) {
    *error = operand + ": no such message, folder or mail store";
    return false;
  }
  // A counter kept for the whole process, so each store added gets its own name: input1, input2
  // and so on.
  static int stores = 0;
  const std::string storeName = "input" + std::to_string(++stores);
  if (kind == EntryKind::File && !looksLikeMbox(session_.env(), operand)) {
    paths.push_back(operand);
  } else if (kind == EntryKind::File || (isMaildir(session_.env(), operand) &&
                                         countMessageFiles(session_.env(), operand.c_str()) == 0)) {
    const bool mbox = kind == EntryKind::File;
    if (!mailStoresAvailable()) {
      *error = operand + ": " + (mbox ? "an mbox file; it is " : "a Maildir; it is ") +
               kMailStoresUnavailable;
      return false;
    }
    std::string folder;
    if (mbox) {
      std::vector<MboxMessage> messages;
      if (!scanMboxFile(session_.env(), operand, &messages, error)) return false;
      folder = stores_->addMbox(storeName, operand, std::move(messages));
    } else {
      std::vector<std::string> files;
      std::vector<std::string> skipped;
      if (!listMaildir(session_.env(), operand, false, &files, &skipped, error)) return false;
      // Entries the Maildir listing skipped are reported on standard error but do not stop the
      // add.
      for (const std::string& line : skipped) std::fprintf(stderr, "cvspamutil: %s\n", line.c_str());
      folder = stores_->addFiles(storeName, std::move(files));
    }
    if (!addFilesOf(session_.env(), folder, operand,
                    "holds no messages", &paths, error)) {
      return false;
    }
    // Messages of a store are shown by the operand and their place in it, counting from 1, as in
    // "box (message 3)".
    for (size_t i = 0; i < paths.size(); ++i) {
      shown.push_back(operand + " (message " + std::to_string(i + 1) + ")");
    }
  } else {
    if (!addFilesOf(session_.env(), operand, operand, "holds no message files", &paths, error)) {
      return false;
    }
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    MessageInput input{shown.empty() ? paths[i] : shown[i], paths[i], ""};
    // The digest is taken now; hold later rereads the file and refuses it if the digest has
    // changed.
    if (!fileDigest(session_.env(), input.path, &input.digest)) {
      *error = input.shown + ": cannot be read (" + lastErrorText() + ")";
      return false;
    }
    inputs->push_back(input);
  }
  return true;
}

// ---- Counting in and out

LearnResult learnMessage(Session& session, const std::string& path, bool spam,
                         MessageTokens& scratch, LearnedMessage* added) {
  // Trains one message and records in *added what it added: the change in the class total and, for
  // each token, the rise of its class count, read from the dictionary row before and after
  // addMessageTokens. The result is Unread when the path cannot be set or the message cannot be
  // read. It is NoMemory when the message was read but not tokenized, or when a token got less
  // than it should have.
  TokenDictionary& tokenDictionary = session.tokenDictionary;
  *added = LearnedMessage();
  added->spam = spam;
  if (!setMessagePath(scratch, path.c_str())) return LearnResult::Unread;
  const int32_t totalBefore = totalOf(tokenDictionary, spam);
  bool tokenized = false;
  if (!readMessageForTraining(scratch, spam ? 0 : 1, tokenDictionary, session.filterSettings,
                              &tokenized)) {
    return LearnResult::Unread;
  }
  // Measured before the tokenized check, so a message whose total was counted but whose tokens
  // were not still reports that total.
  added->total = totalOf(tokenDictionary, spam) - totalBefore;
  if (!tokenized) return LearnResult::NoMemory;
  // One count per token number of scratch, all read before anything is added.
  std::vector<int32_t> before(static_cast<size_t>(scratch.tokenCount));
  for (int32_t i = 0; i < scratch.tokenCount; ++i)
    before[i] = rowCount(tokenDictionary, scratch, i, spam);
  RecordingReporter reporter;
  addMessageTokens(scratch, tokenDictionary, session.filterSettings, reporter);
  LearnResult result = LearnResult::Learned;
  for (int32_t i = 0; i < scratch.tokenCount; ++i) {
    const int32_t after = rowCount(tokenDictionary, scratch, i, spam);
    // A cleanse of a full table on the way may have dropped the row and
    // made it anew: then all it holds is this message's.
    const int32_t count = after >= before[i] ? after - before[i] : after;
    // Example: a row at 5 that reads 8 afterwards gives 3; a row at 5 that reads 2 was remade by a
    // cleanse and gives 2.
    if (count > 0) added->tokens.emplace_back(scratch.tokens[i].tokenText, count);
    // Less than the message has is added only to a count at its limit, or
    // to a table full even after a cleanse, as training adds it; otherwise
    // memory for the token ran out.
    const DictionaryEntry& entry = scratch.tokens[i];
    const int32_t wanted = spam ? entry.spamCount : entry.hamCount;
    // The table counts as full when one more row would reach kDictionaryRows.
    const bool full = tokenDictionary.entryCount + 1 >= kDictionaryRows;
    if (count < wanted && after != INT32_MAX && !full) result = LearnResult::NoMemory;
  }
  freeMessageTokens(scratch);
  return result;
}

// Counts what a message would add without training it. Any change readMessageForTraining makes to
// the class total is undone at once, and the counts are taken from the message's own token rows in
// scratch, with a total of 1. Returns false when the path cannot be set or the message cannot be
// read or tokenized.
bool countMessage(Session& session, const std::string& path, bool spam, MessageTokens& scratch,
                  LearnedMessage* counted) {
  TokenDictionary& tokenDictionary = session.tokenDictionary;
  *counted = LearnedMessage();
  counted->spam = spam;
  if (!setMessagePath(scratch, path.c_str())) return false;
  const int32_t totalBefore = totalOf(tokenDictionary, spam);
  bool tokenized = false;
  if (!readMessageForTraining(scratch, spam ? 0 : 1, tokenDictionary, session.filterSettings,
                              &tokenized)) {
    return false;
  }
  totalOf(tokenDictionary, spam) = totalBefore;
  if (!tokenized) return false;
  counted->total = 1;
  for (int32_t i = 0; i < scratch.tokenCount; ++i) {
    const DictionaryEntry& entry = scratch.tokens[i];
    const int32_t count = spam ? entry.spamCount : entry.hamCount;
    if (count > 0) counted->tokens.emplace_back(entry.tokenText, count);
  }
  freeMessageTokens(scratch);
  return true;
}

// True when the dictionary still holds everything a record counted: the class total is at least
// the record's total, and every token has a live row whose class count is at least the token's
// count. Then takeOut can subtract the record without any count stopping at 0.
bool heldWhole(Session& session, const LearnedMessage& message) {
  TokenDictionary& tokenDictionary = session.tokenDictionary;
  if (totalOf(tokenDictionary, message.spam) < message.total) return false;
  for (const auto& token : message.tokens) {
    const int32_t row = findTokenEntry(&tokenDictionary.indexRoot, token.first.c_str());
    if (row < 0) return false;
    const DictionaryEntry& entry = tokenDictionary.entries[row];
    if (entry.live != 1 || (message.spam ? entry.spamCount : entry.hamCount) < token.second) {
      return false;
    }
  }
  return true;
}

// Subtracts a record's total and token counts from the dictionary, stopping each at 0, and adds
// every row it changed to *touched. Tokens with no row are passed over. Rows are not dropped here;
// removeEmptiedRows does that afterwards, given the same set.
void takeOut(Session& session, const LearnedMessage& message, std::set<int32_t>* touched) {
  TokenDictionary& tokenDictionary = session.tokenDictionary;
  int32_t& total = totalOf(tokenDictionary, message.spam);
  total = std::max<int32_t>(0, total - message.total);
  for (const auto& token : message.tokens) {
    const int32_t row = findTokenEntry(&tokenDictionary.indexRoot, token.first.c_str());
    if (row < 0) continue;
    DictionaryEntry& entry = tokenDictionary.entries[row];
    int32_t& count = message.spam ? entry.spamCount : entry.hamCount;
    count = std::max<int32_t>(0, count - token.second);
    touched->insert(row);
  }
}

// Only the touched rows are looked at. A row left with no ham and no spam is marked not live, so
// liveRows stops counting it.
void removeEmptiedRows(Session& session, const std::set<int32_t>& touched) {
  TokenDictionary& tokenDictionary = session.tokenDictionary;
  for (const int32_t row : touched) {
    DictionaryEntry& entry = tokenDictionary.entries[row];
    if (entry.hamCount == 0 && entry.spamCount == 0) entry.live = 0;
  }
}

// Trims every record to what the dictionary now holds. A token recorded as 4 whose class count is
// now 3 keeps 3; a token whose row is gone or not live, or whose count is 0, is dropped. The total
// is capped at the class total in the same way.
void keepHeldCounts(Session& session, LearnRecords* records) {
  TokenDictionary& tokenDictionary = session.tokenDictionary;
  for (auto& record : *records) {
    LearnedMessage& message = record.second;
    message.total = std::min(message.total, totalOf(tokenDictionary, message.spam));
    std::vector<std::pair<std::string, int32_t>> held;
    for (const auto& token : message.tokens) {
      const int32_t row = findTokenEntry(&tokenDictionary.indexRoot, token.first.c_str());
      if (row < 0 || tokenDictionary.entries[row].live != 1) continue;
      const DictionaryEntry& entry = tokenDictionary.entries[row];
      const int32_t count =
          std::min(token.second, message.spam ? entry.spamCount : entry.hamCount);
      if (count > 0) held.emplace_back(token.first, count);
    }
    message.tokens = std::move(held);
  }
}

// Counts the rows, among the first entryCount, whose live flag is 1; this is the number shown as
// tokens.
long liveRows(const Session& session) {
  const TokenDictionary& tokenDictionary = session.tokenDictionary;
  long rows = 0;
  for (int32_t row = 0; row < tokenDictionary.entryCount; ++row) {
    if (tokenDictionary.entries[row].live == 1) ++rows;
  }
  return rows;
}

// ---- The dictionary, its record and its backups

LearningDictionary::LearningDictionary(Session& session, std::string dictionary)
    : session_(session), dictionary_(std::move(dictionary)) {}

// The loaded dictionary is closed and emptied before the lock is released.
LearningDictionary::~LearningDictionary() {
  if (loaded_) {
    closeDictionaryQuietly(session_);
    emptyDictionary(session_.tokenDictionary);
  }
  if (locked_) releaseDictionaryLock(session_);
}

// Checks the path and takes the dictionary's lock, keeping it. Under the lock it reads the
// dictionary's bytes, the record's raw bytes and parsed records, and the digests, then loads the
// dictionary. Returns false with *error at the first step that fails; the destructor undoes
// whatever was done of the lock and the load.
bool LearningDictionary::open(bool keepGiven, long keep, std::string* error) {
  if (dictionary_.size() >= static_cast<size_t>(kDictionaryPathSize)) {
    *error = dictionary_ + ": path too long";
    return false;
  }
  const DictionaryFormat& format = dictionaryFormatOf(dictionary_.c_str());
  if (!format.hasLocalFile) {
    *error = dictionary_ + ": a " + format.name + " dictionary is not trained here";
    return false;
  }
  const EntryKind kind = entryKind(session_.env(), dictionary_);
  if (kind == EntryKind::Folder) {
    *error = dictionary_ + ": " + kFolderNotDictionary;
    return false;
  }
  // The dictionary, its record and its backups are read and written under
  // its lock, held to the end: a concurrent run waits.
  locked_ = lockForChange(session_, dictionary_, error);
  if (!locked_) return false;
  // Whether the dictionary exists is checked only once the lock is held.
  if (entryKind(session_.env(), dictionary_) == EntryKind::Missing) {
    *error = dictionary_ + ": no such dictionary ('cvspamutil train --create' makes one)";
    return false;
  }
  kept_ = backupsToKeep(session_.env(), dictionary_, keepGiven, keep);
  if (!readDictionaryFiles(session_.env(), dictionary_, &previous_, error)) return false;
  bool missing = false;
  const std::string recordPath = learnRecordPath(dictionary_);
  // The raw bytes are kept so that putBackRecord can restore the file exactly. A missing record is
  // not an error.
  hadRecord_ = readSideFile(session_.env(), recordPath, &previousRecord_, error, &missing);
  if (!hadRecord_ && !missing) return false;
  if (!readLearnRecords(session_.env(), recordPath, &records_, error)) return false;
  if (!readDigests(session_.env(), digestFilePath(dictionary_), &digests_, error)) return false;
  // A copy to compare with at commit, so that an unchanged digest file is not rewritten.
  previousDigests_ = digests_;
  loaded_ = openDictionaryQuietly(session_, dictionary_, error);
  if (!loaded_) return false;
  // The phrase state a merge trains with.
  session_.tokenDictionary.phrase = PhraseState{1, 0};
  return true;
}

bool LearningDictionary::saveDictionaryFile(std::string* error) {
  RecordingReporter reporter;
  if (saveDictionary(session_.tokenDictionary, reporter).status.ok()) return true;
  *error = dictionary_ + " could not be written (" + lastErrorText() + ")";
  return false;
}

bool LearningDictionary::writeRecord(std::string* error) {
  const std::string path = learnRecordPath(dictionary_);
  // No records means no file: a file that existed is removed, and when none existed nothing is
  // done.
  if (records_.empty()) {
    if (!hadRecord_ || session_.env().removeFile(path.c_str()).ok()) return true;
    *error = path + ": cannot be removed (" + lastErrorText() + ")";
    return false;
  }
  return writeSideFile(session_.env(), path, dictionary_, learnRecordBytes(records_), error);
}

bool LearningDictionary::putBackDictionary(std::string* error) {
  std::string now;
  std::string ignored;
  // The old bytes are written back only when the file on disk differs from them or cannot be read.
  if (readWholeFile(session_.env(), dictionary_, &now, &ignored) && now == previous_.bytes) {
    return true;
  }
  return writeWholeFile(session_.env(), dictionary_, previous_.bytes, error);
}

bool LearningDictionary::putBackRecord(std::string* error) {
  const std::string path = learnRecordPath(dictionary_);
  if (hadRecord_) return writeSideFile(session_.env(), path, dictionary_, previousRecord_, error);
  // A removal that fails still counts as done when the file is not there afterwards.
  if (session_.env().removeFile(path.c_str()).ok() ||
      entryKind(session_.env(), path) == EntryKind::Missing) {
    return true;
  }
  *error = path + ": cannot be removed (" + lastErrorText() + ")";
  return false;
}

bool LearningDictionary::writeDigestFile(std::string* error) {
  if (digests_ == previousDigests_) return true;
  return writeDigests(session_.env(), digestFilePath(dictionary_), dictionary_, digests_, error);
}

// Writes the record and the dictionary in the order recordFirst gives, then the digests. On each
// failure it puts back what was already written, and adds to *error when that fails too. A backup
// of the old dictionary is kept only when all three writes succeed; a failed backup still returns
// true, with its reason in *backupError.
bool LearningDictionary::commit(bool recordFirst, std::string* error, std::string* backupError) {
  std::string reason;
  std::string restoreError;
  if (recordFirst) {
    if (!writeRecord(&reason)) {
      *error = "the record of learned messages cannot be written (" + reason + ")";
      return false;
    }
    if (!saveDictionaryFile(&reason)) {
      *error = reason;
      if (!putBackRecord(&restoreError)) {
        *error += ", and the record could not be put back as it was (" + restoreError + ")";
      }
      return false;
    }
  } else {
    if (!saveDictionaryFile(&reason)) {
      *error = reason;
      if (!putBackDictionary(&restoreError)) {
        *error += ", and it could not be put back as it was (" + restoreError + ")";
      }
      return false;
    }
    if (!writeRecord(&reason)) {
      *error = "the record of learned messages cannot be written (" + reason + ")";
      if (!putBackDictionary(&restoreError)) {
        *error += ", and " + dictionary_ + " could not be put back as it was (" + restoreError +
                  ")";
      }
      return false;
    }
  }
  if (!writeDigestFile(&reason)) {
    *error = "the digests of the messages trained cannot be recorded (" + reason + ")";
    // The record goes back before the dictionary after learn, after it
    // after forget: in between it never names counts the dictionary lacks.
    bool restored = true;
    if (recordFirst) {
      // The && stops at the first put-back that fails, so restoreError names that one and the
      // other is not tried.
      restored = putBackDictionary(&restoreError) && putBackRecord(&restoreError);
    } else {
      restored = putBackRecord(&restoreError) && putBackDictionary(&restoreError);
    }
    if (!restored) {
      *error += ", and " + dictionary_ + " or its record could not be put back as it was (" +
                restoreError + ")";
    }
    return false;
  }
  std::string keepError;
  const bool kept = keepBackup(session_.env(), dictionary_, previous_, kept_, &keepError);
  // With kept_ at 0 no backup is made, so none is reported even when keepBackup succeeds.
  backupKept_ = kept && kept_ > 0;
  if (!kept) *backupError = keepError;
  return true;
}

// Gathers every message operand, with its digest, before the dictionary is opened and locked.
// Every refusal reports that the dictionary was left as it was. Returns kSuccess, or the code that
// usageError or report gives.
int openLearningRun(const char* command, const Invocation& invocation, MessageInputs& sources,
                    LearningDictionary& learning, std::vector<MessageInput>* inputs) {
  long keep = kDefaultBackups;
  // --keep must be 0 to kMostBackups. Without it kDefaultBackups is used, and open is told whether
  // the option was given.
  if (invocation.has("--keep") &&
      !parseNumber(invocation.value("--keep"), 0, kMostBackups, &keep)) {
    return usageError(invocation, "--keep must be a whole number from 0 to " +
                                      std::to_string(kMostBackups));
  }
  const std::string& dictionary = invocation.operands[0];
  auto refuse = [&](const std::string& reason) {
    return report(kFailure,
                  std::string(command) + ": " + reason + "; " + dictionary + " left as it was");
  };
  // Without a message named, one is read from standard input.
  std::vector<std::string> operands(invocation.operands.begin() + 1, invocation.operands.end());
  if (operands.empty()) operands.push_back("-");
  // A dictionary path that the memory files or a mail store hold is refused.
  if (sources.held(dictionary)) return refuse(dictionary + ": not a dictionary path");
  std::string error;
  for (const std::string& operand : operands) {
    if (!sources.add(operand, inputs, &error)) return refuse(error);
  }
  if (!learning.open(invocation.has("--keep"), keep, &error)) return refuse(error);
  return kSuccess;
}

// Prints the lines, the summary and the dictionary's totals. A backup that could not be kept turns
// the result into a failure, after all of that has been printed.
int reportLearning(FILE* out, const Session& session, const LearningDictionary& learning,
                   const std::vector<std::string>& lines, const std::string& summary,
                   const std::string& changed, const std::string& backupError) {
  for (const std::string& line : lines) outf(out, "%s\n", displayText(line).c_str());
  outf(out, "%s\n", summary.c_str());
  outf(out, "Dictionary: %ld spam and %ld ham messages, %ld tokens\n",
       static_cast<long>(session.tokenDictionary.spamMessageTotal),
       static_cast<long>(session.tokenDictionary.hamMessageTotal), liveRows(session));
  if (learning.backupKept()) {
    outf(out, "The previous dictionary is kept as %s\n", displayText(learning.backup()).c_str());
  }
  if (backupError.empty()) return kSuccess;
  return report(kFailure, changed + ", but the dictionary it replaced could not be kept as a " +
                              "backup (" + backupError + ")");
}

}  // namespace util
