#include "util/mail_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "platform/platform.h"
#include "util/file_access.h"

namespace util {

const char kMailStoresUnavailable[] =
    "not available in this build: reading mail stores needs GMime";

bool mailStoresAvailable() {
#ifdef CVSPAM_HAVE_GMIME
  return true;
#else
  return false;
#endif
}

bool isMaildir(platform::Env& env, const std::string& path) {
  return entryKind(env, path) == EntryKind::Folder &&
         (entryKind(env, joinPath(path, "cur")) == EntryKind::Folder ||
          entryKind(env, joinPath(path, "new")) == EntryKind::Folder);
}

std::string shownName(const std::string& name) {
  std::string shown;
  shown.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) {
      shown += '?';
    } else if (c == 0xC2 && i + 1 < name.size() &&
               static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      // A C1 control written in UTF-8.
      shown += '?';
      ++i;
    } else {
      shown += name[i];
    }
  }
  return shown;
}

// ---- mbox

namespace {

constexpr char kFromLine[] = "From ";
constexpr size_t kPiece = 65536;

}  // namespace

void MboxScanner::absorb(const char* data, size_t length) {
  const size_t from = length > 4 ? length - 4 : 0;
  for (size_t i = from; i < length; ++i) {
    tail_ = (tail_ << 8) | static_cast<unsigned char>(data[i]);
  }
  offset_ += length;
}

void MboxScanner::lineStarts() {
  lineStart_ = offset_;
  tailAtLineStart_ = tail_;
  matched_ = 0;
  inMarkerLine_ = false;
}

// The message before ends where this line starts, less the blank line
// that separates it from this one: "\n" after a message whose last line
// ends in "\n", "\r\n" after one whose last line ends in "\r\n".
void MboxScanner::markerFound() {
  if (outOfMemory_) return;
  if (open_) {
    MboxMessage& last = messages_.back();
    uint64_t end = lineStart_;
    const uint64_t length = end - last.begin;
    if (length >= 4 && tailAtLineStart_ == 0x0D0A0D0Au) {
      end -= 2;
    } else if (length >= 2 && (tailAtLineStart_ & 0xFFFFu) == 0x0A0Au) {
      end -= 1;
    }
    last.end = end;
  }
  try {
    messages_.push_back({0, 0});
  } catch (const std::bad_alloc&) {
    outOfMemory_ = true;
    return;
  }
  open_ = true;
  inMarkerLine_ = true;
}

void MboxScanner::feed(const char* data, size_t length) {
  size_t i = 0;
  while (i < length) {
    if (matched_ >= 0 && matched_ < 5) {
      if (data[i] == kFromLine[matched_]) {
        absorb(data + i, 1);
        ++i;
        if (++matched_ == 5) markerFound();
        continue;
      }
      // "From" alone or less, at the start of a line that is no "From " line.
      if (matched_ > 0 && !open_) textBeforeFirst_ = true;
      matched_ = -1;
    }
    const char* newline = static_cast<const char*>(std::memchr(data + i, '\n', length - i));
    const size_t end = newline != nullptr ? static_cast<size_t>(newline - data) + 1 : length;
    if (!open_ && !textBeforeFirst_) {
      for (size_t k = i; k < end; ++k) {
        if (data[k] != '\r' && data[k] != '\n') textBeforeFirst_ = true;
      }
    }
    absorb(data + i, end - i);
    i = end;
    if (newline != nullptr) {
      // The message starts on the line after its "From " line.
      if (inMarkerLine_ && !outOfMemory_) messages_.back().begin = offset_;
      lineStarts();
    }
  }
}

bool MboxScanner::finish(std::vector<MboxMessage>* messages, std::string* error) {
  messages->clear();
  if (outOfMemory_) {
    *error = "too many messages to keep track of in the memory there is";
    return false;
  }
  if (offset_ == 0) return true;
  if (!open_) {
    *error = "not an mbox file (it does not start with a \"From \" line)";
    return false;
  }
  if (textBeforeFirst_) {
    *error = "not an mbox file (text before its first \"From \" line)";
    return false;
  }
  // A "From " line that the file ends in, with nothing after it, starts
  // no message: it is the last line of the message before.
  if (inMarkerLine_ || messages_.back().begin == offset_) {
    messages_.pop_back();
    if (messages_.empty()) {
      *error = "not an mbox file (it does not start with a \"From \" line)";
      return false;
    }
  }
  // The last message ends at the end of the file, as at a "From " line.
  MboxMessage& last = messages_.back();
  uint64_t end = offset_;
  const uint64_t length = end - last.begin;
  if (length >= 4 && tail_ == 0x0D0A0D0Au) {
    end -= 2;
  } else if (length >= 2 && (tail_ & 0xFFFFu) == 0x0A0Au) {
    end -= 1;
  }
  last.end = end;
  messages->swap(messages_);
  return true;
}

void FromUnquoter::release(std::string* out) {
  if (heldQuote_) out->push_back('>');
  if (matched_ > 0) out->append(kFromLine, static_cast<size_t>(matched_));
  heldQuote_ = false;
  matched_ = -1;
}

void FromUnquoter::put(const char* data, size_t length, std::string* out) {
  size_t i = 0;
  while (i < length) {
    if (lineStart_) {
      lineStart_ = false;
      if (data[i] == '>') {
        heldQuote_ = true;
        inQuotes_ = true;
        ++i;
        continue;
      }
    } else if (inQuotes_) {
      if (data[i] == '>') {
        // The '>' are all alike: which of them is held back does not show.
        out->push_back('>');
        ++i;
        continue;
      }
      inQuotes_ = false;
      matched_ = 0;
    }
    if (matched_ >= 0) {
      if (data[i] == kFromLine[matched_]) {
        ++i;
        if (++matched_ == 5) {
          // A quoted "From " line: its first '>' is dropped.
          out->append(kFromLine, 5);
          heldQuote_ = false;
          matched_ = -1;
        }
        continue;
      }
      release(out);
    }
    const char* newline = static_cast<const char*>(std::memchr(data + i, '\n', length - i));
    const size_t end = newline != nullptr ? static_cast<size_t>(newline - data) + 1 : length;
    out->append(data + i, end - i);
    i = end;
    if (newline != nullptr) lineStart_ = true;
  }
}

void FromUnquoter::finish(std::string* out) {
  release(out);
  lineStart_ = true;
  inQuotes_ = false;
}

bool scanMboxFile(platform::Env& env, const std::string& path, std::vector<MboxMessage>* messages,
                  std::string* error) {
  messages->clear();
  if (entryKind(env, path) == EntryKind::Folder) {
    *error = path + ": a folder, not an mbox file";
    return false;
  }
  std::unique_ptr<platform::SequentialFile> file;
  if (!env.openSequentialFile(path.c_str(), &file).ok()) {
    *error = path + ": cannot be opened (" + lastErrorText() + ")";
    return false;
  }
  MboxScanner scanner;
  std::unique_ptr<char[]> buffer(new char[kPiece]);
  for (;;) {
    size_t got = 0;
    if (!file->read(buffer.get(), kPiece, &got).ok()) {
      *error = path + ": cannot be read (" + lastErrorText() + ")";
      return false;
    }
    if (got == 0) break;
    scanner.feed(buffer.get(), got);
  }
  std::string reason;
  if (!scanner.finish(messages, &reason)) {
    *error = path + ": " + reason;
    return false;
  }
  return true;
}

bool splitMbox(const std::string& mbox, std::vector<std::string>* messages, std::string* error) {
  messages->clear();
  MboxScanner scanner;
  scanner.feed(mbox.data(), mbox.size());
  std::vector<MboxMessage> found;
  if (!scanner.finish(&found, error)) return false;
  for (const MboxMessage& message : found) {
    std::string bytes;
    FromUnquoter unquoter;
    unquoter.put(mbox.data() + message.begin, static_cast<size_t>(message.end - message.begin),
                 &bytes);
    unquoter.finish(&bytes);
    messages->push_back(std::move(bytes));
  }
  return true;
}

// One message of an mbox as a file: its bytes between two offsets of the
// mbox, unquoted as they are read.
class MboxReader::MessageFile : public platform::SequentialFile {
 public:
  MessageFile(MboxReader* reader, std::unique_ptr<platform::SequentialFile> file,
              uint64_t position, const MboxMessage& message)
      : reader_(reader), file_(std::move(file)), position_(position), end_(message.end) {}

  ~MessageFile() override {
    // The mbox goes back to the reader for the next message, unless it has
    // one open again by now.
    if (failed_.ok() && !reader_->file_) {
      reader_->file_ = std::move(file_);
      reader_->position_ = position_;
    }
  }

  // Reads up to the message's first byte.
  base::Status skipTo(uint64_t begin) {
    while (position_ < begin) {
      char buffer[8192];
      size_t got = 0;
      const base::Status read = file_->read(
          buffer, static_cast<size_t>(std::min<uint64_t>(sizeof buffer, begin - position_)), &got);
      if (!read.ok()) return failed_ = read;
      if (got == 0) break;  // the file is shorter now than when it was scanned
      position_ += got;
    }
    if (position_ < begin) done_ = true;
    return base::Status::OK();
  }

  base::Status read(char* buffer, size_t size, size_t* read) override {
    *read = 0;
    while (taken_ == pending_.size()) {
      pending_.clear();
      taken_ = 0;
      if (done_) return base::Status::OK();
      if (position_ >= end_) {
        unquoter_.finish(&pending_);
        done_ = true;
        continue;
      }
      char piece[16384];
      size_t got = 0;
      const base::Status status = file_->read(
          piece, static_cast<size_t>(std::min<uint64_t>(sizeof piece, end_ - position_)), &got);
      if (!status.ok()) return failed_ = status;
      if (got == 0) {
        unquoter_.finish(&pending_);
        done_ = true;
        continue;
      }
      position_ += got;
      unquoter_.put(piece, got, &pending_);
    }
    const size_t count = std::min(size, pending_.size() - taken_);
    std::memcpy(buffer, pending_.data() + taken_, count);
    taken_ += count;
    *read = count;
    return base::Status::OK();
  }

 private:
  MboxReader* reader_;
  std::unique_ptr<platform::SequentialFile> file_;
  uint64_t position_;
  uint64_t end_;
  FromUnquoter unquoter_;
  std::string pending_;  // unquoted bytes not yet given out
  size_t taken_ = 0;
  bool done_ = false;
  base::Status failed_;  // a read of the mbox that failed
};

MboxReader::MboxReader(platform::Env* env, std::string path)
    : env_(env), path_(std::move(path)) {}

MboxReader::~MboxReader() = default;

base::Status MboxReader::open(const MboxMessage& message,
                              std::unique_ptr<platform::SequentialFile>* result) {
  result->reset();
  std::unique_ptr<platform::SequentialFile> file;
  uint64_t position = 0;
  if (file_ && position_ <= message.begin) {
    file = std::move(file_);
    position = position_;
  } else {
    file_.reset();
    const base::Status opened = env_->openSequentialFile(path_.c_str(), &file);
    if (!opened.ok()) return opened;
  }
  std::unique_ptr<MessageFile> opened(new MessageFile(this, std::move(file), position, message));
  const base::Status skipped = opened->skipTo(message.begin);
  if (!skipped.ok()) {
    const uint32_t error = platform::getLastError();
    opened.reset();
    platform::setLastError(error);
    return skipped;
  }
  *result = std::move(opened);
  return base::Status::OK();
}

// ---- Maildir

namespace {

bool isLink(const FolderEntry& entry) {
  return (entry.attributes & platform::kAttrReparsePoint) != 0;
}

bool isPlainFolder(const FolderEntry& entry) {
  return (entry.attributes & platform::kAttrDirectory) != 0 && !isLink(entry);
}

void tellLink(const std::string& path, std::vector<std::string>* skipped) {
  skipped->push_back(shownName(path) + ": a symbolic link, passed over");
}

// The message files of one Maildir folder: "cur" and "new" together, in
// name order. A missing "cur" or "new" is as an empty one.
bool maildirFiles(platform::Env& env, const std::string& folder, std::vector<std::string>* paths,
                  std::vector<std::string>* skipped, std::string* error) {
  std::vector<FolderEntry> top;
  if (!listFolder(env, folder, &top, error, platform::FindDetail::FullWithLinks)) return false;
  std::vector<std::pair<std::string, std::string>> found;  // name, path
  for (const char* part : {"cur", "new"}) {
    const auto at = std::find_if(top.begin(), top.end(),
                                 [&](const FolderEntry& entry) { return entry.name == part; });
    if (at == top.end()) continue;
    const std::string sub = joinPath(folder, part);
    if (isLink(*at)) {
      tellLink(sub, skipped);
      continue;
    }
    if (!isPlainFolder(*at)) continue;
    std::vector<FolderEntry> entries;
    if (!listFolder(env, sub, &entries, error, platform::FindDetail::FullWithLinks)) return false;
    for (const FolderEntry& entry : entries) {
      // Names with a leading dot are no messages (a delivery agent's own
      // files); folders in "cur" or "new" are none either.
      if (entry.name[0] == '.') continue;
      if (isLink(entry)) {
        tellLink(joinPath(sub, entry.name), skipped);
        continue;
      }
      if ((entry.attributes & platform::kAttrDirectory) != 0) continue;
      found.emplace_back(entry.name, joinPath(sub, entry.name));
    }
  }
  std::sort(found.begin(), found.end());
  for (const auto& entry : found) paths->push_back(entry.second);
  return true;
}

}  // namespace

bool listMaildir(platform::Env& env, const std::string& folder, bool recursive,
                 std::vector<std::string>* paths, std::vector<std::string>* skipped,
                 std::string* error) {
  if (!isMaildir(env, folder)) {
    *error = folder + ": not a Maildir (no cur or new folder in it)";
    return false;
  }
  if (!maildirFiles(env, folder, paths, skipped, error)) return false;
  if (!recursive) return true;
  std::vector<FolderEntry> entries;
  if (!listFolder(env, folder, &entries, error, platform::FindDetail::FullWithLinks)) return false;
  std::vector<std::string> subfolders;
  for (const FolderEntry& entry : entries) {
    // Maildir++ keeps every sub-folder, however deep, as ".Name" or
    // ".Name.Sub" beside "cur", "new" and "tmp".
    if (entry.name.size() < 2 || entry.name[0] != '.' || entry.name == "..") continue;
    const std::string path = joinPath(folder, entry.name);
    if (isLink(entry)) {
      tellLink(path, skipped);
    } else if (isPlainFolder(entry) && isMaildir(env, path)) {
      subfolders.push_back(entry.name);
    }
  }
  std::sort(subfolders.begin(), subfolders.end());
  for (const std::string& name : subfolders) {
    if (!maildirFiles(env, joinPath(folder, name), paths, skipped, error)) return false;
  }
  return true;
}

// ---- import

#ifdef CVSPAM_HAVE_GMIME

namespace {

// The number of a name this import gives ("000042.eml" is 42), or 0.
long numberOfName(const std::string& name) {
  const size_t dot = name.size() >= 5 ? name.size() - 4 : 0;
  if (dot == 0 || name.compare(dot, 4, ".eml") != 0) return 0;
  long number = 0;
  for (size_t i = 0; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9' || number > 100000000L) return 0;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

// Writes the numbered message files into a destination folder.
class MessageWriter {
 public:
  MessageWriter(platform::Env& env, std::string folder, long first, long last)
      : env_(env), folder_(std::move(folder)), next_(first) {
    // Six digits at least, and as many as the last number needs, so that
    // the listing's name order is the numbers' order.
    width_ = std::max<int>(6, static_cast<int>(std::to_string(std::max(last, 1L)).size()));
  }

  // Copies the message read from source, named by what into a new file.
  bool write(platform::SequentialFile* source, const std::string& what, ImportSummary* summary,
             std::string* error) {
    char name[32];
    std::snprintf(name, sizeof name, "%0*ld.eml", width_, next_++);
    const std::string path = joinPath(folder_, name);
    // Nothing is ever written over, even a file that came in meanwhile.
    std::unique_ptr<platform::NewFile> file;
    if (!env_.createNewFile(path.c_str(), &file).ok()) {
      const bool exists = entryKind(env_, path) != EntryKind::Missing;
      *error = path + (exists ? ": exists already, not written over"
                              : ": cannot be created (" + lastErrorText() + ")");
      return false;
    }
    std::unique_ptr<char[]> buffer(new char[kPiece]);
    for (;;) {
      size_t got = 0;
      if (!source->read(buffer.get(), kPiece, &got).ok()) {
        *error = what + ": cannot be read (" + lastErrorText() + ")";
        break;
      }
      if (got == 0) {
        if (file->close().ok()) {
          if (summary->messages == 0) summary->firstName = name;
          summary->lastName = name;
          ++summary->messages;
          return true;
        }
        *error = path + ": cannot be written (" + lastErrorText() + ")";
        break;
      }
      if (!file->append(buffer.get(), got).ok()) {
        *error = path + ": cannot be written (" + lastErrorText() + ")";
        break;
      }
    }
    // A file begun is not left half written.
    file.reset();
    env_.removeFile(path.c_str());
    return false;
  }

 private:
  platform::Env& env_;
  std::string folder_;
  long next_;
  int width_;
};

// Makes the destination ready and gives the first number to use.
bool prepareDestination(platform::Env& env, const std::string& destination, bool force, long* first,
                        std::string* error) {
  *first = 1;
  switch (entryKind(env, destination)) {
    case EntryKind::File:
      *error = destination + ": not a folder";
      return false;
    case EntryKind::Missing:
      if (!env.createDirectory(destination.c_str()).ok()) {
        *error = destination + ": cannot be created (" + lastErrorText() + ")";
        return false;
      }
      return true;
    case EntryKind::Folder:
      break;
  }
  std::vector<FolderEntry> entries;
  if (!listFolder(env, destination, &entries, error)) return false;
  if (!entries.empty() && !force) {
    *error = destination + ": not empty (give --force to add to it; no file is written over)";
    return false;
  }
  for (const FolderEntry& entry : entries) *first = std::max(*first, numberOfName(entry.name) + 1);
  return true;
}

}  // namespace

bool importMailStore(platform::Env& env, MailStoreKind kind, const std::string& source,
                     const std::string& destination, const ImportOptions& options,
                     ImportSummary* summary, std::string* error) {
  *summary = ImportSummary();
  std::vector<MboxMessage> messages;
  std::vector<std::string> paths;
  if (kind == MailStoreKind::Mbox) {
    if (!scanMboxFile(env, source, &messages, error)) return false;
  } else if (!listMaildir(env, source, options.recursive, &paths, &summary->skipped, error)) {
    return false;
  }
  long first = 1;
  if (!prepareDestination(env, destination, options.force, &first, error)) return false;
  const long count = static_cast<long>(kind == MailStoreKind::Mbox ? messages.size() : paths.size());
  MessageWriter writer(env, destination, first, first + count - 1);
  if (kind == MailStoreKind::Mbox) {
    MboxReader reader(&env, source);
    for (size_t i = 0; i < messages.size(); ++i) {
      std::unique_ptr<platform::SequentialFile> message;
      if (!reader.open(messages[i], &message).ok()) {
        *error = source + ": cannot be opened (" + lastErrorText() + ")";
        return false;
      }
      if (!writer.write(message.get(), source + " message " + std::to_string(i + 1), summary,
                        error)) {
        return false;
      }
    }
    return true;
  }
  for (const std::string& path : paths) {
    // A Maildir message is a file of its own already: its bytes are copied,
    // never those of a file a link planted since the listing leads to.
    std::unique_ptr<platform::SequentialFile> message;
    if (!env.openSequentialFileNoFollow(path.c_str(), &message).ok()) {
      *error = path + ": cannot be opened (" + lastErrorText() + ")";
      return false;
    }
    if (!writer.write(message.get(), path, summary, error)) return false;
  }
  return true;
}

#else

bool importMailStore(platform::Env&, MailStoreKind, const std::string&, const std::string&,
                     const ImportOptions&, ImportSummary* summary, std::string* error) {
  *summary = ImportSummary();
  *error = kMailStoresUnavailable;
  return false;
}

#endif

}  // namespace util
