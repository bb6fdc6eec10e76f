// train: cvspamcmd's create and merge (the same procedures, so the same
// dictionary bytes), after checks that keep a mistake from costing a
// dictionary: folders that are missing, empty or the same, a spam folder
// that the dictionary scores as ham (spam and ham swapped), messages
// trained before. The dictionary replaced is kept as a backup, and the
// digests of the messages trained are recorded beside it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "procedures/command_procedures.h"
#include "dictionary/format.h"
#include "dictionary/storage.h"
#include "dictionary/token_dictionary.h"
#include "host/filter_settings.h"
#include "platform/platform.h"
#include "scoring/folder_search.h"
#include "scoring/message_scoring.h"
#include "util/output.h"
#include "util/backups.h"
#include "util/command_line.h"
#include "util/commands.h"
#include "util/dictionary_access.h"
#include "util/file_access.h"
#include "util/json_writer.h"
#include "util/lines.h"
#include "util/mail_store.h"
#include "util/mail_store_folder.h"
#include "util/recording_reporter.h"
#include "util/message_digest.h"
#include "util/text.h"

namespace util {

namespace {

// The spam messages scored to see whether the folders were swapped.
constexpr size_t kSwapSample = 100;

// One of the two folders a training reads.
struct Source {
  const char* role;     // "spam" or "ham"
  std::string given;    // as the command line gave it
  std::string kind;     // "folder", "mbox" or "maildir"
  std::string folder;   // the folder of message files training reads
  std::vector<std::string> files;    // its message files, in listing order
  std::vector<std::string> digests;  // each file's digest; "" when unreadable
};

// True when the two paths lead to the same file or folder, however they
// are written: "spam", "spam/.", "s/../spam", an absolute path and a link
// to it are one.
bool sameEntry(platform::Env& env, const std::string& first, const std::string& second) {
  platform::FileIdentity one{};
  platform::FileIdentity other{};
  return env.fileIdentity(first.c_str(), &one).ok() &&
         env.fileIdentity(second.c_str(), &other).ok() && one == other;
}

// The paths of a folder's message files, in the order training takes them.
bool messageFilesOf(platform::Env& env, const std::string& folder, std::vector<std::string>* files,
                    std::string* error) {
  std::vector<std::string> names;
  if (!listMessageFiles(env, folder, &names, error)) return false;
  files->clear();
  for (const std::string& name : names) {
    char path[kFolderPathSize];
    if (buildFolderPath(path, sizeof path, folder.c_str(), name.c_str())) files->push_back(path);
  }
  return true;
}

// Makes source->folder a folder of message files: the folder given, or for
// a mail store a folder of its messages that exists only in this process
// (stores); nothing is written for it. A link a Maildir holds is passed
// over and named on standard error.
bool resolveSource(platform::Env& env, MailStoreFolders* stores, Source* source,
                   std::string* error) {
  const std::string& given = source->given;
  const EntryKind kind = entryKind(env, given);
  if (kind == EntryKind::Missing) {
    *error = source->role + std::string(" folder ") + given + ": no such folder or file";
    return false;
  }
  bool mbox = true;
  if (kind == EntryKind::File) {
    source->kind = "mbox";
  } else if (isMaildir(env, given) && countMessageFiles(env, given.c_str()) == 0) {
    source->kind = "maildir";
    mbox = false;
  } else {
    source->kind = "folder";
    source->folder = given;
    return true;
  }
  if (!mailStoresAvailable()) {
    *error = source->role + std::string(" folder ") + given + ": " +
             (kind == EntryKind::File ? "a file, not a folder; an mbox file is "
                                      : "a Maildir; it is ") +
             kMailStoresUnavailable;
    return false;
  }
  if (mbox) {
    std::vector<MboxMessage> messages;
    if (!scanMboxFile(env, given, &messages, error)) {
      *error = source->role + std::string(" mbox ") + *error;
      return false;
    }
    source->folder = stores->addMbox(source->role, given, std::move(messages));
    return true;
  }
  // A Maildir's sub-folders are other folders of mail (a spam folder
  // inside an inbox, for one): only its own messages are trained.
  std::vector<std::string> paths;
  std::vector<std::string> skipped;
  if (!listMaildir(env, given, false, &paths, &skipped, error)) {
    *error = source->role + std::string(" maildir ") + *error;
    return false;
  }
  for (const std::string& line : skipped) report(kFailure, "train: " + line);
  source->folder = stores->addFiles(source->role, std::move(paths));
  return true;
}

// Lists and digests the message files of a source; refuses a folder with
// none.
bool readSource(platform::Env& env, Source* source, std::string* error) {
  if (!messageFilesOf(env, source->folder, &source->files, error)) {
    *error = source->role + std::string(" folder ") + *error;
    return false;
  }
  if (source->files.empty()) {
    *error = source->role + std::string(" folder ") + source->given + ": holds no message " +
             (source->kind == "folder" ? "files" : "s");
    return false;
  }
  return true;
}

// Digests the message files of a source ahead of training, for a merge
// that must know which were trained before. Read piece by piece, so that a
// message takes no more memory than training takes for it. A file that
// cannot be read is passed over by training as well.
void digestSource(platform::Env& env, Source* source) {
  source->digests.clear();
  for (const std::string& file : source->files) {
    std::string digest;
    source->digests.push_back(fileDigest(env, file, &digest) ? digest : "");
  }
}

// A message file as training reads it, feeding every byte read to the
// file's digest. Training stops reading a long message once its tokens are
// settled; the rest is read when training lets go of the file, so that the
// digest is that of the whole file and the file is opened and read once.
class DigestingFile : public platform::SequentialFile {
 public:
  DigestingFile(std::unique_ptr<platform::SequentialFile> file, std::string* digest)
      : file_(std::move(file)), digest_(digest) {}
  DigestingFile(const DigestingFile&) = delete;
  DigestingFile& operator=(const DigestingFile&) = delete;

  base::Status read(char* buffer, size_t size, size_t* got) override {
    const base::Status read = file_->read(buffer, size, got);
    if (!read.ok()) {
      failed_ = true;
    } else if (*got == 0) {
      ended_ = true;
    } else {
      running_.update(buffer, *got);
    }
    return read;
  }

  ~DigestingFile() override {
    char buffer[16384];
    size_t got = 0;
    while (!failed_ && !ended_) read(buffer, sizeof buffer, &got);
    // A file that could not be read whole has no digest.
    *digest_ = failed_ ? "" : running_.finish();
  }

 private:
  std::unique_ptr<platform::SequentialFile> file_;
  std::string* digest_;
  MessageDigest running_;
  bool failed_ = false;
  bool ended_ = false;
};

// The session's environment while training runs: the message files of the
// sources are digested from the bytes training reads of them. Every other
// file passes through to target untouched.
class DigestingEnv : public platform::EnvWrapper {
 public:
  DigestingEnv(platform::Env& target, const std::vector<const Source*>& sources)
      : EnvWrapper(&target) {
    for (const Source* source : sources) {
      for (const std::string& file : source->files) digests_[file];
    }
  }

  base::Status openSequentialFile(const char* path, Reader* result) override {
    const base::Status opened = target()->openSequentialFile(path, result);
    const auto found = digests_.find(path);
    if (!opened.ok() || found == digests_.end()) return opened;
    result->reset(new DigestingFile(std::move(*result), &found->second));
    return opened;
  }

  // Each file's digest; "" for one training did not read whole.
  void digestsOf(Source* source) const {
    source->digests.clear();
    for (const std::string& file : source->files) source->digests.push_back(digests_.at(file));
  }

 private:
  std::map<std::string, std::string> digests_;
};

struct DictionaryState {
  bool exists = false;
  bool readable = false;
  std::string loadError;
  long spamMessages = 0;
  long hamMessages = 0;
  // The spam sample scored, and how many of it scored as ham (SP under 50).
  long scored = 0;
  long scoredAsHam = 0;
};

// Leaves the session's dictionary as a new process has it, empty and
// without an index, so that the core's create or merge starts as it does
// in cvspamcmd (each seeds its own index).
void emptyDictionary(Session& session) {
  clearDictionary(session.tokenDictionary);
  freeDictionaryMemory(session.tokenDictionary);
}

// Reads the dictionary there is, and scores a sample of the spam folder
// against it in the calculation mode in force.
void inspectDictionary(Session& session, const std::string& dictionary, const Source& spam,
                       DictionaryState* state) {
  state->exists = entryKind(session.env(), dictionary) == EntryKind::File;
  if (!state->exists) return;
  state->readable = openDictionaryQuietly(session, dictionary, &state->loadError);
  if (!state->readable) return;
  state->spamMessages = session.tokenDictionary.spamMessageTotal;
  state->hamMessages = session.tokenDictionary.hamMessageTotal;
  if (state->spamMessages + state->hamMessages > 0) {
    const size_t count = spam.files.size();
    const size_t sample = std::min(count, kSwapSample);
    for (size_t i = 0; i < sample; ++i) {
      // Spread over the whole folder, not its first files alone.
      const std::string& file = spam.files[i * count / sample];
      // The dictionary was opened just above.
      const MessageScore score =
          scoreMessage(session.tokenDictionary, session.filterSettings, file.c_str(),
                       /*dictionaryLoaded=*/true, session.filterSettings.calculationMode);
      if (!score.read) continue;
      ++state->scored;
      if (score.printedSp() < 50) ++state->scoredAsHam;
    }
  }
  closeDictionaryQuietly(session);
  emptyDictionary(session);
}

long countRecorded(const Source& source, const std::set<std::string>& recorded) {
  long count = 0;
  for (const std::string& digest : source.digests) {
    if (!digest.empty() && recorded.count(digest) != 0) ++count;
  }
  return count;
}

// Why the core's procedure did not leave the dictionary trained and saved,
// or "" when it did: the lock it could not take, the save that failed, or
// memory that ran out on the way (tokens were dropped).
std::string trainingFailure(const ProcedureResult& result, const RecordingReporter& reporter) {
  if (!result.save.status.ok()) {
    return "Saving Dictionary Failed: " + result.save.status.toString();
  }
  if (!result.status.ok()) return result.status.toString();
  for (const std::string& line : reporter.errors()) {
    if (line == kNoMemoryLine) return line;
  }
  return "";
}

void printSourceJson(JsonWriter& json, const Source& source, long recorded) {
  json.beginObject();
  json.field("given", source.given);
  json.field("kind", source.kind);
  json.field("messageFiles", static_cast<int64_t>(source.files.size()));
  json.field("alreadyTrained", static_cast<int64_t>(recorded));
  json.endObject();
}

int runTrain(Session& session, const Invocation& invocation) {
  const bool create = invocation.has("--create");
  if (create == invocation.has("--merge")) {
    return usageError(invocation, "give one of --create and --merge");
  }
  long keep = kDefaultBackups;
  if (invocation.has("--keep") &&
      !parseNumber(invocation.value("--keep"), 0, kMostBackups, &keep)) {
    return usageError(invocation, "--keep must be a whole number from 0 to " +
                                      std::to_string(kMostBackups));
  }
  const bool dryRun = invocation.has("--dry-run");
  const bool force = invocation.has("--force");
  const std::string dictionary = invocation.operands[0];
  const char* verb = create ? "create" : "merge";
  auto refuse = [&](const std::string& reason) {
    return report(kFailure, "train: " + reason + "; " + dictionary + " left as it was");
  };

  if (dictionary.size() >= sizeof session.tokenDictionary.dictionaryPath) {
    return refuse(dictionary + ": path too long");
  }
  const DictionaryFormat& format = dictionaryFormatOf(dictionary.c_str());
  if (!format.hasLocalFile) {
    return refuse(dictionary + ": a " + format.name + " dictionary is not trained here");
  }
  if (entryKind(session.env(), dictionary) == EntryKind::Folder) {
    return refuse(dictionary + ": " + kFolderNotDictionary);
  }
  Source spam{"spam", invocation.operands[1], "", "", {}, {}};
  Source ham{"ham", invocation.operands[2], "", "", {}, {}};
  if (spam.given == ham.given || sameEntry(session.env(), spam.given, ham.given)) {
    return refuse("the same folder, " + spam.given + ", is given for spam and for ham");
  }
  std::string error;
  // The session's environment until the command ends: training, scoring
  // and digesting read a mail store's messages through it.
  MailStoreFolders stores(session);
  if (stores.held(dictionary.c_str())) return refuse(dictionary + ": not a dictionary path");
  if (!resolveSource(session.env(), &stores, &spam, &error) ||
      !resolveSource(session.env(), &stores, &ham, &error) ||
      !readSource(session.env(), &spam, &error) || !readSource(session.env(), &ham, &error)) {
    return refuse(error);
  }

  // From here on the dictionary, its backups and its digest record are
  // read and written under the dictionary's lock, held to the end: a
  // concurrent run waits, and loses nothing of this one's work nor this
  // one of its. A dry run writes nothing, and goes on without the lock
  // where it cannot be had (a folder it may only read).
  struct HeldLock {
    Session& session;
    bool held = false;
    ~HeldLock() {
      if (held) releaseDictionaryLock(session);
    }
  } lock{session};
  lock.held = lockForChange(session, dictionary, &error);
  if (!lock.held && !dryRun) return refuse(error);
  const int kept = backupsToKeep(session.env(), dictionary, invocation.has("--keep"), keep);

  DictionaryState state;
  inspectDictionary(session, dictionary, spam, &state);
  if (!create && !state.exists) {
    return refuse(dictionary + ": no such dictionary to merge into (--create makes one)");
  }
  if (!create && !state.readable) return refuse(state.loadError);

  std::vector<std::string> warnings;
  if (state.scored > 0 && state.scoredAsHam * 2 > state.scored) {
    warnings.push_back(std::to_string(state.scoredAsHam) + " of " + std::to_string(state.scored) +
                       " messages of the spam folder " + spam.given + " score as ham (SP under " +
                       "50) against " + dictionary + ": are the spam and ham folders swapped?");
  }
  std::set<std::string> recorded;
  const std::string digestFile = digestFilePath(dictionary);
  if (!readDigests(session.env(), digestFile, &recorded, &error)) return refuse(error);
  // Only a merge into a dictionary with digests recorded needs them before
  // it trains; otherwise each message is digested as training reads it.
  const bool digestFirst = !create && !recorded.empty();
  if (digestFirst) {
    digestSource(session.env(), &spam);
    digestSource(session.env(), &ham);
  }
  // A create starts the dictionary anew: what it held before counts no more.
  const long spamRecorded = create ? 0 : countRecorded(spam, recorded);
  const long hamRecorded = create ? 0 : countRecorded(ham, recorded);
  if (spamRecorded + hamRecorded > 0) {
    warnings.push_back(std::to_string(spamRecorded + hamRecorded) + " of " +
                       std::to_string(spam.files.size() + ham.files.size()) +
                       " messages were trained into " + dictionary +
                       " before; merging them again counts them twice");
  }

  if (dryRun) {
    if (invocation.json()) {
      JsonWriter json(invocation.out);
      json.beginObject();
      json.field("dictionary", dictionary);
      json.field("action", verb);
      json.field("dryRun", true);
      json.key("spam");
      printSourceJson(json, spam, spamRecorded);
      json.key("ham");
      printSourceJson(json, ham, hamRecorded);
      json.key("warnings").beginArray();
      for (const std::string& warning : warnings) json.value(warning);
      json.endArray();
      json.field("wouldBeRefused", !warnings.empty() && !force);
      json.endObject();
    } else {
      outf(invocation.out, "Would %s %s (%s) from:\n", verb, displayText(dictionary).c_str(),
           formatName(dictionary.c_str()));
      for (const Source* source : {&spam, &ham}) {
        outf(invocation.out, "  %-5s %s (%s): %llu message files, %ld trained before\n",
             (std::string(source->role) + ":").c_str(), displayText(source->given).c_str(),
             source->kind.c_str(), static_cast<unsigned long long>(source->files.size()),
             source == &spam ? spamRecorded : hamRecorded);
      }
      for (const std::string& warning : warnings) {
        outf(invocation.out, "Warning: %s\n", displayText(warning).c_str());
      }
      if (!warnings.empty()) {
        outf(invocation.out, "The training would be refused%s.\n",
             force ? " but for --force" : " (--force trains all the same)");
      }
      outf(invocation.out, "Nothing written (dry run).\n");
    }
    return kSuccess;
  }
  for (const std::string& warning : warnings) report(kFailure, "warning: " + warning);
  if (!warnings.empty() && !force) return refuse("refused (--force trains all the same)");

  // The dictionary as it was, to put back should nothing be trained, and
  // to keep as backup 1 once the new one is in place.
  DictionaryFiles previous;
  if (!readDictionaryFiles(session.env(), dictionary, &previous, &error)) return refuse(error);

  // A create makes the dictionary anew: no message of the record of
  // learned messages is in it, and forget must not take out what that
  // record names. The record goes before the dictionary is replaced, and
  // comes back if the training does not stand. A merge keeps the record:
  // what it names is still held.
  const std::string learnedFile = sideFilePath(dictionary.c_str(), SideFile::Learned);
  if (create && previous.hasLearned &&
      !writeOrRemoveSideFile(session.env(), learnedFile, dictionary, false, "", &error)) {
    return refuse("the record of learned messages cannot be removed (" + error + ")");
  }

  const long before = create ? 0 : state.spamMessages + state.hamMessages;
  RecordingReporter reporter;
  DigestingEnv digesting(session.env(), {&spam, &ham});
  ProcedureResult result;
  {
    const ScopedSessionEnv scoped(session, digestFirst ? nullptr : &digesting);
    result = create ? createDictionary(session, spam.folder.c_str(), ham.folder.c_str(),
                                       dictionary.c_str(), reporter)
                    : mergeIntoDictionary(session, spam.folder.c_str(), ham.folder.c_str(),
                                          dictionary.c_str(), reporter);
  }
  if (!digestFirst) {
    digesting.digestsOf(&spam);
    digesting.digestsOf(&ham);
  }
  const long spamTotal = session.tokenDictionary.spamMessageTotal;
  const long hamTotal = session.tokenDictionary.hamMessageTotal;
  const long tokens = session.tokenDictionary.entryCount;
  const long trained = spamTotal + hamTotal - before;
  emptyDictionary(session);

  // The old dictionary goes back (the lock is still held) when this run
  // cannot stand: the core may have saved what it had after a failure.
  auto putBack = [&](const std::string& reason) {
    std::string restoreError;
    std::string now;
    std::string ignored;
    const bool exists = readWholeFile(session.env(), dictionary, &now, &ignored);
    const bool unchanged = exists == previous.exists && now == previous.bytes;
    const bool restored =
        unchanged ||
        (previous.exists ? writeWholeFile(session.env(), dictionary, previous.bytes, &restoreError)
                         : session.env().removeFile(dictionary.c_str()).ok());
    const bool recordRestored = !create || !previous.hasLearned ||
                                writeOrRemoveSideFile(session.env(), learnedFile, dictionary, true,
                                                      previous.learned, &restoreError);
    if (!restored || !recordRestored) {
      return report(kFailure, "train: " + reason + ", and " +
                                  (restored ? learnedFile : dictionary) +
                                  " could not be put back as it was (" + restoreError + ")");
    }
    return refuse(reason);
  };
  const std::string failure = trainingFailure(result, reporter);
  if (!failure.empty()) return putBack("the dictionary was not saved: " + failure);
  // Training is whole or not at all: a message file that could not be read,
  // when it was digested or when it was trained, would leave a dictionary
  // that is not what the folders hold, and a digest record that does not
  // match it. The old dictionary goes back (the lock is still held), and
  // the run fails with the count.
  const long files = static_cast<long>(spam.files.size() + ham.files.size());
  long digested = 0;
  for (const Source* source : {&spam, &ham}) {
    for (const std::string& digest : source->digests) {
      if (!digest.empty()) ++digested;
    }
  }
  if (trained != files || digested != files) {
    const long unread = files - std::min(trained, digested);
    return putBack(trained <= 0 ? "nothing was trained: none of the " + std::to_string(files) +
                                      " message files could be read"
                                : "nothing was trained: " +
                                      std::to_string(unread > 0 ? unread : 1) + " of the " +
                                      std::to_string(files) + " message files could not be read");
  }

  // What is in the dictionary now: on a create, this run's messages alone.
  std::set<std::string> digests = create ? std::set<std::string>() : recorded;
  for (const Source* source : {&spam, &ham}) {
    for (const std::string& digest : source->digests) {
      if (!digest.empty()) digests.insert(digest);
    }
  }
  // The digest record goes with the dictionary: a training whose digests
  // cannot be recorded is taken back, so that a later merge still tells
  // every message trained.
  if (!writeDigests(session.env(), digestFile, dictionary, digests, &error)) {
    return putBack("the digests of the messages trained cannot be recorded (" + error + ")");
  }
  std::string backupError;
  const bool backupKept = keepBackup(session.env(), dictionary, previous, kept, &backupError);
  if (invocation.json()) {
    JsonWriter json(invocation.out);
    json.beginObject();
    json.field("dictionary", dictionary);
    json.field("action", verb);
    json.field("format", formatName(dictionary.c_str()));
    json.key("spam");
    printSourceJson(json, spam, spamRecorded);
    json.key("ham");
    printSourceJson(json, ham, hamRecorded);
    json.field("messagesTrained", static_cast<int64_t>(trained));
    json.field("spamMessages", static_cast<int64_t>(spamTotal));
    json.field("hamMessages", static_cast<int64_t>(hamTotal));
    json.field("tokens", static_cast<int64_t>(tokens));
    json.field("backup", backupKept && previous.exists && kept > 0 ? backupPath(dictionary, 1) : "");
    json.key("warnings").beginArray();
    for (const std::string& warning : warnings) json.value(warning);
    json.endArray();
    json.endObject();
  } else {
    outf(invocation.out, "%s %s (%s): %ld messages trained from %s (%s) and %s (%s)\n",
         create ? "Created" : "Merged into", displayText(dictionary).c_str(),
         formatName(dictionary.c_str()), trained, displayText(spam.given).c_str(),
         spam.kind.c_str(), displayText(ham.given).c_str(), ham.kind.c_str());
    outf(invocation.out, "Dictionary: %ld spam and %ld ham messages, %ld tokens\n", spamTotal,
         hamTotal, tokens);
    if (backupKept && previous.exists && kept > 0) {
      outf(invocation.out, "The previous dictionary is kept as %s\n",
           displayText(backupPath(dictionary, 1)).c_str());
    }
  }
  if (!backupKept) {
    return report(kFailure, "train: " + dictionary + " was trained, but the dictionary it " +
                                "replaced could not be kept as a backup (" + backupError + ")");
  }
  return kSuccess;
}

}  // namespace

const CommandSpec& trainCommand() {
  static const CommandSpec spec = {
      "train",
      "DICT SPAMDIR HAMDIR",
      "create or merge a dictionary as cvspamcmd -c or -m does, after safety checks",
      "Trains DICT from the message files of SPAMDIR and HAMDIR with cvspamcmd's own\n"
      "procedures (--create as -c, --merge as -m), so the dictionary is the same\n"
      "file. Before anything is written it refuses a folder that does not exist,\n"
      "cannot be listed or holds no message files, and the same folder given twice\n"
      "(however its paths are written).\n"
      "Where DICT holds trained messages, a sample of SPAMDIR is scored against it\n"
      "in the calculation mode in force: when most of it scores as ham, the\n"
      "folders look swapped. With --merge, messages whose digests were recorded\n"
      "beside DICT by an earlier training are told. Either refuses the training\n"
      "unless --force.\n\n"
      "The dictionary replaced is kept as a backup (.DICT.1, the newest; see\n"
      "'cvspamutil help restore'), and the digests of the messages trained are\n"
      "recorded beside it (.DICT.digests). --create makes a new dictionary, so the\n"
      "record of messages learned into the old one (.DICT.learned) goes; --merge\n"
      "keeps it. The exit status is 1, with the reason, when nothing was trained\n"
      "(DICT is then left as it was) or the save failed.\n"
#ifdef CVSPAM_HAVE_GMIME
      "\nSPAMDIR and HAMDIR may also be an mbox file or a Maildir (its cur/ and new/,\n"
      "not its sub-folders): their messages are read from it as they are trained,\n"
      "split as 'cvspamutil import' splits them, and nothing is written for them.\n"
      "A symbolic link in a Maildir is named and passed over.\n",
#else
      "\nAn mbox file or a Maildir as SPAMDIR or HAMDIR is not available in this\n"
      "build: reading mail stores needs GMime.\n",
#endif
      3,
      3,
      {{"--create", nullptr, "make DICT anew from the folders (cvspamcmd -c)"},
       {"--merge", nullptr, "add the folders to DICT (cvspamcmd -m)"},
       {"--keep", "N", "backups of DICT to keep (default 3, or as many as there are; 0 keeps none)"},
       {"--dry-run", nullptr, "tell what would be trained and warned of; write nothing"},
       {"--force", nullptr, "train in spite of the warnings"},
       {"--json", nullptr, "print the result as JSON"}},
      runTrain,
  };
  return spec;
}

}  // namespace util
