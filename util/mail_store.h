// Mail stores: an mbox file or a Maildir folder, read as the messages they
// hold, one after the other. An mbox is read piece by piece and only where
// each message lies is kept; a Maildir's messages are its files. import
// writes them out as a folder of message files, train reads them through a
// folder that exists only in the process (util/mail_store_folder.h). A
// build without GMime has no mail stores, as its help says.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace util {

// Why a build has no mail stores, as its help and refusals say.
extern const char kMailStoresUnavailable[];

// True when this build reads mail stores.
bool mailStoresAvailable();

enum class MailStoreKind { Mbox, Maildir };

// True when path is a folder with a "cur" or "new" folder in it.
bool isMaildir(platform::Env& env, const std::string& path);

// Where one message of an mbox lies: from the line after its "From " line
// up to the next "From " line or the end of the file, less the blank line
// an mbox writer puts after each message. Its bytes as a message are these
// with one level of ">From " quoting taken off (FromUnquoter).
struct MboxMessage {
  uint64_t begin;
  uint64_t end;
};

// Finds the messages of an mbox fed to it piece by piece, in order, in any
// pieces: a message starts at every line that begins with "From ". Keeps
// where each message lies and a few bytes besides, never a line or a
// message, so that a hostile file costs no more memory than its count of
// messages.
class MboxScanner {
 public:
  void feed(const char* data, size_t length);
  // The messages found. False, with the reason in *error, when the bytes
  // are no mbox: text before the first "From " line that is not blank, or
  // no "From " line in bytes that are not empty.
  bool finish(std::vector<MboxMessage>* messages, std::string* error);

 private:
  void absorb(const char* data, size_t length);
  void lineStarts();
  void markerFound();

  uint64_t offset_ = 0;          // bytes fed so far
  uint32_t tail_ = 0;            // the last four of them, the latest lowest
  uint64_t lineStart_ = 0;       // where the line being fed began
  uint32_t tailAtLineStart_ = 0;
  int matched_ = 0;              // bytes of "From " matched at the line's start; -1: not
  bool inMarkerLine_ = false;    // the line being fed is a "From " line
  bool textBeforeFirst_ = false; // anything but CR and LF before the first one
  bool outOfMemory_ = false;
  bool open_ = false;             // a "From " line was found: a message is open
  std::vector<MboxMessage> messages_;
};

// Takes one '>' off every line that is ">From ", ">>From "... of a message
// fed piece by piece: mboxrd writers add one to each such line, so that
// none can be read as the start of the next message. Every other byte goes
// out as it came. Holds at most six bytes back between pieces.
class FromUnquoter {
 public:
  // Appends to *out what can be given out of data so far.
  void put(const char* data, size_t length, std::string* out);
  // Appends what was held back at the message's end.
  void finish(std::string* out);

 private:
  void release(std::string* out);

  bool lineStart_ = true;
  bool heldQuote_ = false;  // the line's first '>', not yet given out
  bool inQuotes_ = false;   // still in the line's run of '>'
  int matched_ = -1;        // bytes of "From " matched after the run; -1: none
};

// Finds the messages of the mbox at path, reading it in pieces. False,
// with the path and the reason in *error, when it cannot be read or is no
// mbox.
bool scanMboxFile(platform::Env& env, const std::string& path, std::vector<MboxMessage>* messages,
                  std::string* error);

// Reads messages of one mbox file, each as a file of its own, through one
// open file that moves forward only: messages read in order cost one read
// of the mbox in all. The mbox is opened through env, the environment
// beneath any that serves these files.
class MboxReader {
 public:
  MboxReader(platform::Env* env, std::string path);
  ~MboxReader();
  MboxReader(const MboxReader&) = delete;
  MboxReader& operator=(const MboxReader&) = delete;

  // Fills *result with a file that gives the bytes of the message, with its
  // ">From " quoting taken off. A failure when the mbox cannot be opened or
  // read up to the message (last-error set).
  base::Status open(const MboxMessage& message, std::unique_ptr<platform::SequentialFile>* result);

 private:
  class MessageFile;
  friend class MessageFile;

  platform::Env* env_;
  std::string path_;
  // The open mbox and how far it has been read, while no message file has
  // it; a message file that ends gives it back.
  std::unique_ptr<platform::SequentialFile> file_;
  uint64_t position_ = 0;
};

// The files of a Maildir folder's messages (of "cur" and "new", never
// "tmp") in the order of their names, which begin with the time of
// delivery; with recursive then each sub-folder's (".Name") the same way,
// sub-folders in name order. A symbolic link found in place of a message
// file, of "cur" or "new" or of a sub-folder is passed over and named in
// *skipped (a line each, control characters shown as '?'): the files read
// are those of the folder itself. False, with the reason in *error, when
// the folder is no Maildir or cannot be listed.
bool listMaildir(platform::Env& env, const std::string& folder, bool recursive,
                 std::vector<std::string>* paths, std::vector<std::string>* skipped,
                 std::string* error);

struct ImportOptions {
  bool recursive = false;  // a Maildir's sub-folders (".Name") too
  bool force = false;      // write into a folder that holds files already
};

struct ImportSummary {
  long messages = 0;        // files written
  std::string firstName;    // the first file written, "" for none
  std::string lastName;     // the last one
  std::vector<std::string> skipped;  // links passed over, as listMaildir tells them
};

// Writes every message of the mail store at source into destination, one
// file each, named "000001.eml", "000002.eml"... in the store's order, so
// that a folder listing gives them in that order: an mbox's messages in
// file order (MboxScanner, FromUnquoter), a Maildir's as listMaildir gives
// them, each read without following a link.
//
// destination is created when missing. A folder that holds anything
// already is refused unless options.force; then the numbers go on after the
// highest one there, and no file is ever written over. False, with the
// reason in *error, when the store cannot be read or a file cannot be
// written; files written by then stay.
bool importMailStore(platform::Env& env, MailStoreKind kind, const std::string& source,
                     const std::string& destination, const ImportOptions& options,
                     ImportSummary* summary, std::string* error);

// The messages of an mbox held in memory, as importMailStore writes them.
// False, with the reason in *error, when the bytes are not an mbox.
bool splitMbox(const std::string& mbox, std::vector<std::string>* messages, std::string* error);

// The name of a file as it may be shown: control characters as '?'.
std::string shownName(const std::string& name);

}  // namespace util
