// One message at a time into a dictionary and out of it again: learn and
// forget. Each message learned is trained as cvspamcmd's training adds one,
// and what it added is recorded beside the dictionary (".words.txt.learned"
// beside "words.txt"), so that forget can take out exactly that.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "procedures/session.h"
#include "util/backups.h"

struct MessageTokens;

namespace util {

class MemoryFiles;
class MailStoreFolders;

// What learning one message added to the dictionary: its class, the
// message total counted (1, or 0 for a total held at its limit) and each
// token's count, as added (a count at its limit takes less).
struct LearnedMessage {
  bool spam = true;
  int32_t total = 0;
  std::vector<std::pair<std::string, int32_t>> tokens;
};

// The messages learned into a dictionary, by digest (util/message_digest.h).
using LearnRecords = std::map<std::string, LearnedMessage>;

std::string learnRecordPath(const std::string& dictionary);

// The records in the file at path beside a dictionary (never read through
// a symbolic link); none when there is no file. False, with the reason in
// *error, when it cannot be read or is not such a record.
bool readLearnRecords(platform::Env& env, const std::string& path, LearnRecords* records,
                      std::string* error);

// The bytes of the record file that holds records.
std::string learnRecordBytes(const LearnRecords& records);

// One message a command line names, and its digest.
struct MessageInput {
  std::string shown;  // as it is named to the user: "-" for standard input
  std::string path;   // where the core's reader reads it
  std::string digest;
};

// The messages that command lines name: message files, folders of them,
// mbox files and Maildirs (where mail stores can be read), and "-" for one
// message on standard input. Mail stores and standard input are read
// through folders that exist only in this process, for as long as this
// lives.
class MessageInputs {
 public:
  // The folders of mail stores and the files in memory, layered over the
  // session's environment while the object lives.
  explicit MessageInputs(Session& session);
  ~MessageInputs();
  MessageInputs(const MessageInputs&) = delete;
  MessageInputs& operator=(const MessageInputs&) = delete;

  // Appends the messages operand names to *inputs, in the order training
  // takes them, each digested. False, with the reason in *error, when it
  // names nothing that can be read, or a message that cannot.
  bool add(const std::string& operand, std::vector<MessageInput>* inputs, std::string* error);

  // True when path is a file or folder of this process's own.
  bool held(const std::string& path) const;

  // Reads the whole of an input again, into a file of this process's own
  // whose path goes to *heldPath, so that training reads exactly the bytes
  // that were digested: a read that fails on the way, or a message changed
  // since, is told, never trained as a message cut short.
  bool hold(const MessageInput& input, std::string* heldPath, std::string* error);

 private:
  Session& session_;
  std::unique_ptr<MailStoreFolders> stores_;
  std::unique_ptr<MemoryFiles> memory_;
  bool standardInputRead_ = false;
};

enum class LearnResult {
  Learned,
  Unread,    // the message cannot be read: nothing is added
  NoMemory,  // memory ran out on the way: part of it may be added
};

// The message at path trained into the session's dictionary in the
// class spam gives, as cvspamcmd's training adds one (the dictionary's
// phrase state carries on); *added is what it added.
LearnResult learnMessage(Session& session, const std::string& path, bool spam,
                         MessageTokens& scratch, LearnedMessage* added);

// What learnMessage would add for the message at path, worked out without
// adding it (the phrase state carries on as it would). False when it
// cannot be read, or memory ran out.
bool countMessage(Session& session, const std::string& path, bool spam, MessageTokens& scratch,
                  LearnedMessage* counted);

// True when the session's dictionary holds all that message added: its
// message total and every token count.
bool heldWhole(Session& session, const LearnedMessage& message);

// Takes what a message added out of the session's dictionary: no count
// and no total goes below 0. The rows it changed are added to *touched.
void takeOut(Session& session, const LearnedMessage& message, std::set<int32_t>* touched);

// Removes those of the rows that are now at 0 and 0, so that the save
// leaves them out.
void removeEmptiedRows(Session& session, const std::set<int32_t>& touched);

// Lowers what each record names to what the session's dictionary
// holds: a token without a row goes, a count above the row's comes down to
// it, and so does a message total above the dictionary's. A dictionary
// written in a format that cannot hold every row keeps a record that names
// no count it lost.
void keepHeldCounts(Session& session, LearnRecords* records);

// The rows a save writes.
long liveRows(const Session& session);

// A dictionary opened for learn or forget: under its lock from open to the
// end, read with its record and the files a backup keeps.
class LearningDictionary {
 public:
  LearningDictionary(Session& session, std::string dictionary);
  ~LearningDictionary();
  LearningDictionary(const LearningDictionary&) = delete;
  LearningDictionary& operator=(const LearningDictionary&) = delete;

  // Checks the path, takes the lock, loads the dictionary (which must be
  // there) and reads its record. keep as for train's --keep.
  bool open(bool keepGiven, long keep, std::string* error);

  LearnRecords& records() { return records_; }
  // The digests of the messages trained into the dictionary, which train
  // reads to warn of mail trained twice: learn adds its messages', forget
  // takes them out.
  std::set<std::string>& digests() { return digests_; }

  // Writes what changed: the dictionary, the record and the digests, as
  // one. For learn the dictionary goes first (a record never names counts
  // the dictionary was not given); for forget the record goes first (a
  // message whose counts are out is never still on record). The digests
  // come last, once the dictionary is in place. When one cannot be written
  // those written before it are put back. Then the dictionary replaced is
  // kept as a backup; *backupError says why it could not be, the change
  // standing.
  bool commit(bool recordFirst, std::string* error, std::string* backupError);

  // Whether a backup was kept by commit, and its path.
  bool backupKept() const { return backupKept_; }
  std::string backup() const { return backupPath(dictionary_, 1); }

 private:
  bool saveDictionaryFile(std::string* error);
  bool writeRecord(std::string* error);
  bool putBackDictionary(std::string* error);
  bool putBackRecord(std::string* error);
  bool writeDigestFile(std::string* error);

  Session& session_;
  std::string dictionary_;
  bool locked_ = false;
  bool loaded_ = false;
  int kept_ = 0;
  DictionaryFiles previous_;
  bool hadRecord_ = false;
  std::string previousRecord_;
  LearnRecords records_;
  std::set<std::string> digests_;
  std::set<std::string> previousDigests_;
  bool backupKept_ = false;
};

struct Invocation;

// What learn and forget (command) do before they change anything: read
// --keep (a wrong value is a usage error), have sources read and digest the
// messages the operands after the dictionary name into *inputs (standard
// input when none is named), then open learning's dictionary. kSuccess, or
// the status the command ends with, its reason reported ("COMMAND: REASON;
// DICT left as it was").
int openLearningRun(const char* command, const Invocation& invocation, MessageInputs& sources,
                    LearningDictionary& learning, std::vector<MessageInput>* inputs);

// Prints what a learn or forget did: its lines, the summary, the
// dictionary's totals and the backup kept; gives the command's status: a
// failure when the dictionary was changed ("learn: DICT was trained") but
// the one it replaced could not be kept as a backup (backupError).
int reportLearning(FILE* out, const Session& session, const LearningDictionary& learning,
                   const std::vector<std::string>& lines, const std::string& summary,
                   const std::string& changed, const std::string& backupError);

}  // namespace util
