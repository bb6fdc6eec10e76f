#include "util/mail_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "util/file_access.h"

#ifdef CVSPAM_HAVE_GMIME
#include <gmime/gmime.h>
#endif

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

bool isMaildir(const std::string& path) {
  return entryKind(path) == EntryKind::Folder &&
         (entryKind(joinPath(path, "cur")) == EntryKind::Folder ||
          entryKind(joinPath(path, "new")) == EntryKind::Folder);
}

#ifdef CVSPAM_HAVE_GMIME

namespace {

// Takes one '>' off every line that is ">From ", ">>From "... : mboxrd
// writers add one to each such line of a message, "From " lines included,
// so that none of them can be read as the start of the next message.
std::string unquoteFromLines(const char* data, size_t length) {
  std::string out;
  out.reserve(length);
  size_t line = 0;
  while (line < length) {
    const char* newline = static_cast<const char*>(std::memchr(data + line, '\n', length - line));
    const size_t end = newline != nullptr ? static_cast<size_t>(newline - data) + 1 : length;
    size_t quotes = 0;
    while (line + quotes < end && data[line + quotes] == '>') ++quotes;
    if (quotes > 0 && end - line - quotes >= 5 && std::memcmp(data + line + quotes, "From ", 5) == 0) {
      out.append(data + line + 1, end - line - 1);
    } else {
      out.append(data + line, end - line);
    }
    line = end;
  }
  return out;
}

// The blank line an mbox writer puts after each message, before the next
// "From " line or the end of the file, is no part of the message.
size_t withoutSeparator(const char* data, size_t length) {
  if (length >= 4 && std::memcmp(data + length - 4, "\r\n\r\n", 4) == 0) return length - 2;
  if (length >= 2 && data[length - 1] == '\n' && data[length - 2] == '\n') return length - 1;
  return length;
}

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
  MessageWriter(std::string folder, long first, long last)
      : folder_(std::move(folder)), next_(first) {
    // Six digits at least, and as many as the last number needs, so that
    // the listing's name order is the numbers' order.
    width_ = std::max<int>(6, static_cast<int>(std::to_string(std::max(last, 1L)).size()));
  }

  bool write(const std::string& bytes, ImportSummary* summary, std::string* error) {
    char name[32];
    std::snprintf(name, sizeof name, "%0*ld.eml", width_, next_++);
    const std::string path = joinPath(folder_, name);
    // Nothing is ever written over, even a file that came in meanwhile.
    if (!writeNewFile(path, bytes, error)) return false;
    if (summary->messages == 0) summary->firstName = name;
    summary->lastName = name;
    ++summary->messages;
    return true;
  }

 private:
  std::string folder_;
  long next_;
  int width_;
};

// Makes the destination ready and gives the first number to use.
bool prepareDestination(const std::string& destination, bool force, long* first,
                        std::string* error) {
  *first = 1;
  switch (entryKind(destination)) {
    case EntryKind::File:
      *error = destination + ": not a folder";
      return false;
    case EntryKind::Missing:
      if (!platform::env().createDirectory(destination.c_str())) {
        *error = destination + ": cannot be created (" + lastErrorText() + ")";
        return false;
      }
      return true;
    case EntryKind::Folder:
      break;
  }
  std::vector<FolderEntry> entries;
  if (!listFolder(destination, &entries, error)) return false;
  if (!entries.empty() && !force) {
    *error = destination + ": not empty (give --force to add to it; no file is written over)";
    return false;
  }
  for (const FolderEntry& entry : entries) *first = std::max(*first, numberOfName(entry.name) + 1);
  return true;
}

// The message files of one Maildir folder: "cur" and "new" together, in
// name order. A missing "cur" or "new" is as an empty one.
bool maildirFiles(const std::string& folder, std::vector<std::string>* paths,
                  std::string* error) {
  std::vector<std::pair<std::string, std::string>> found;  // name, path
  for (const char* part : {"cur", "new"}) {
    const std::string sub = joinPath(folder, part);
    if (entryKind(sub) == EntryKind::Missing) continue;
    std::vector<FolderEntry> entries;
    if (!listFolder(sub, &entries, error)) return false;
    for (const FolderEntry& entry : entries) {
      // Names with a leading dot are no messages (a delivery agent's own
      // files); folders in "cur" or "new" are none either.
      if (entry.folder || entry.name[0] == '.') continue;
      found.emplace_back(entry.name, joinPath(sub, entry.name));
    }
  }
  std::sort(found.begin(), found.end());
  for (const auto& entry : found) paths->push_back(entry.second);
  return true;
}

bool listMaildir(const std::string& folder, bool recursive, std::vector<std::string>* paths,
                 std::string* error) {
  if (!isMaildir(folder)) {
    *error = folder + ": not a Maildir (no cur or new folder in it)";
    return false;
  }
  if (!maildirFiles(folder, paths, error)) return false;
  if (!recursive) return true;
  std::vector<FolderEntry> entries;
  if (!listFolder(folder, &entries, error)) return false;
  std::vector<std::string> subfolders;
  for (const FolderEntry& entry : entries) {
    // Maildir++ keeps every sub-folder, however deep, as ".Name" or
    // ".Name.Sub" beside "cur", "new" and "tmp".
    if (entry.folder && entry.name.size() > 1 && entry.name[0] == '.' && entry.name != "..") {
      const std::string path = joinPath(folder, entry.name);
      if (isMaildir(path)) subfolders.push_back(entry.name);
    }
  }
  std::sort(subfolders.begin(), subfolders.end());
  for (const std::string& name : subfolders) {
    if (!maildirFiles(joinPath(folder, name), paths, error)) return false;
  }
  return true;
}

}  // namespace

bool splitMbox(const std::string& mbox, std::vector<std::string>* messages, std::string* error) {
  messages->clear();
  if (mbox.empty()) return true;
  static const bool initialized = [] {
    g_mime_init();
    return true;
  }();
  (void)initialized;
  // GMime finds where each message starts and ends by its mbox rules (the
  // "From " lines); the bytes written are copied from the file between
  // those offsets rather than serialised again by GMime, which would
  // rewrite headers it folds or re-encodes.
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(mbox.data(), mbox.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  g_object_unref(stream);
  g_mime_parser_set_format(parser, GMIME_FORMAT_MBOX);
  std::vector<std::pair<size_t, size_t>> starts;  // From line, headers
  bool failed = false;
  while (!g_mime_parser_eos(parser)) {
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    if (message == nullptr) {
      failed = !g_mime_parser_eos(parser) || starts.empty();
      break;
    }
    g_object_unref(message);
    const gint64 marker = g_mime_parser_get_mbox_marker_offset(parser);
    const gint64 headers = g_mime_parser_get_headers_begin(parser);
    if (marker < 0 || headers < marker || static_cast<size_t>(headers) > mbox.size()) {
      failed = true;
      break;
    }
    starts.emplace_back(static_cast<size_t>(marker), static_cast<size_t>(headers));
  }
  g_object_unref(parser);
  if (failed) {
    *error = starts.empty() ? "not an mbox file (it does not start with a \"From \" line)"
                            : "cannot be read as an mbox after message " +
                                  std::to_string(starts.size());
    return false;
  }
  // Text before the first "From " line belongs to no message; anything but
  // blank lines there means this is no mbox, or one cut at the front.
  if (!starts.empty() &&
      mbox.find_first_not_of("\r\n", 0) < starts[0].first) {
    *error = "not an mbox file (text before its first \"From \" line)";
    return false;
  }
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t begin = starts[i].second;
    const size_t end = i + 1 < starts.size() ? starts[i + 1].first : mbox.size();
    const size_t length = withoutSeparator(mbox.data() + begin, end - begin);
    messages->push_back(unquoteFromLines(mbox.data() + begin, length));
  }
  return true;
}

bool importMailStore(MailStoreKind kind, const std::string& source,
                     const std::string& destination, const ImportOptions& options,
                     ImportSummary* summary, std::string* error) {
  *summary = ImportSummary();
  std::vector<std::string> messages;
  std::vector<std::string> paths;
  if (kind == MailStoreKind::Mbox) {
    if (entryKind(source) == EntryKind::Folder) {
      *error = source + ": a folder, not an mbox file";
      return false;
    }
    std::string bytes;
    if (!readWholeFile(source, &bytes, error)) return false;
    std::string reason;
    if (!splitMbox(bytes, &messages, &reason)) {
      *error = source + ": " + reason;
      return false;
    }
  } else if (!listMaildir(source, options.recursive, &paths, error)) {
    return false;
  }
  long first = 1;
  if (!prepareDestination(destination, options.force, &first, error)) return false;
  const long count = static_cast<long>(kind == MailStoreKind::Mbox ? messages.size() : paths.size());
  MessageWriter writer(destination, first, first + count - 1);
  if (kind == MailStoreKind::Mbox) {
    for (const std::string& message : messages) {
      if (!writer.write(message, summary, error)) return false;
    }
    return true;
  }
  for (const std::string& path : paths) {
    // A Maildir message is a file of its own already: its bytes are copied.
    std::string bytes;
    if (!readWholeFile(path, &bytes, error) || !writer.write(bytes, summary, error)) return false;
  }
  return true;
}

#else

bool splitMbox(const std::string&, std::vector<std::string>* messages, std::string* error) {
  messages->clear();
  *error = kMailStoresUnavailable;
  return false;
}

bool importMailStore(MailStoreKind, const std::string&, const std::string&, const ImportOptions&,
                     ImportSummary* summary, std::string* error) {
  *summary = ImportSummary();
  *error = kMailStoresUnavailable;
  return false;
}

#endif

}  // namespace util
