// classify: the spam probability and the class of each message, for a
// delivery pipe as much as for a person. Each message is scored by the very
// procedure cvspamcmd -s runs, a folder as one cvspamcmd -v run scores it,
// with the phrase state carried from each message to the next.
//
// A message's score needs only the rows of its own tokens and the two
// message totals. With a text dictionary the messages are therefore cut
// into tokens first, and the dictionary file is then read once, keeping
// only those tokens' rows: a pipe that runs one process per message does
// not pay for building the whole table each time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "procedures/command_procedures.h"
#include "dictionary/storage.h"
#include "dictionary/text_dictionary.h"
#include "dictionary/token_dictionary.h"
#include "host/filter_settings.h"
#include "message/message_tokens.h"
#include "platform/platform.h"
#include "platform/standard_streams.h"
#include "scoring/bayesian_combiner.h"
#include "scoring/folder_search.h"
#include "scoring/folder_verification.h"
#include "scoring/message_scoring.h"
#include "util/output.h"
#include "util/command_line.h"
#include "util/commands.h"
#include "util/dictionary_access.h"
#include "util/evaluation.h"
#include "util/file_access.h"
#include "util/json_writer.h"
#include "util/recording_reporter.h"
#include "util/standard_input.h"
#include "util/text.h"

namespace util {

namespace {

// --exit-class: the class as the exit status, and 3 for a failure of any
// kind, so that a delivery pipe tells "ham" from "could not say".
constexpr int kExitSpam = 0;
constexpr int kExitHam = 1;
constexpr int kExitClassFailure = 3;

// One message to score: the name it is shown by and the path it is read at.
struct Message {
  std::string name;
  std::string path;
  std::string unscorable;  // why it is not scored at all, when it is not
};

// Messages scored as one run of the tool: a message alone as by -s, or a
// folder's files one after the other as by -v, the phrase state carried
// from each to the next.
using Run = std::vector<Message>;

struct Outcome {
  std::string name;
  bool scored = false;
  std::string sp;  // as the result record gives it: six decimals
  bool spam = false;
};

// The tokens the messages hold, and whether a dictionary row's token is one
// of them. The selective load turns most rows away by a bit map over a
// quick hash of their text; the rest are looked up in a token table under
// the keyed hash, so that tokens crafted to share a quick hash cost a
// look-up each and no more.
class WantedTokens {
 public:
  void add(const char* text) { collected_.insert(text); }

  // The selection, once every token is added.
  TextRowSelection selection() {
    keys_.assign(collected_.begin(), collected_.end());
    uint32_t slots = 1024;
    while (slots < 2 * (keys_.size() + 1)) slots *= 2;
    slots_.assign(slots, TokenTableSlot{});
    table_.reset(slots_.data(), slots);
    size_t bits = size_t{1} << 16;
    int shift = 48;
    while (bits < keys_.size() * 32) {
      bits *= 2;
      --shift;
    }
    bits_.assign(bits / 64, 0);
    for (size_t i = 0; i < keys_.size(); ++i) {
      const std::string& key = keys_[i];
      const uint64_t hash = tokenHash(key.c_str(), key.size());
      TokenTableSlot* slot = table_.locate(key.c_str(), key.size(), hash, KeyText{keys_});
      if (TokenTable::isFree(slot)) table_.fill(slot, key.size(), hash, static_cast<int32_t>(i));
      const uint64_t bit = quickTokenHash(key.data(), key.size()) >> shift;
      bits_[bit / 64] |= uint64_t{1} << (bit % 64);
    }
    TextRowSelection selection{wanted, this};
    selection.filter = bits_.data();
    selection.filterShift = shift;
    return selection;
  }

 private:
  static bool wanted(const char* token, size_t length, void* context) {
    const WantedTokens& self = *static_cast<const WantedTokens*>(context);
    // A message's tokens are 30 characters at most.
    if (length >= kMessageTokenTextSize) return false;
    char text[kMessageTokenTextSize];
    std::memcpy(text, token, length);
    text[length] = '\0';
    const TokenTableSlot* slot =
        self.table_.locate(text, length, tokenHash(text, length), KeyText{self.keys_});
    return slot != nullptr && !TokenTable::isFree(slot);
  }

  struct KeyText {
    const std::vector<std::string>& keys;
    const char* operator()(int32_t number) const { return keys[number].c_str(); }
  };

  std::unordered_set<std::string> collected_;
  std::vector<std::string> keys_;
  std::vector<TokenTableSlot> slots_;
  TokenTable table_{};
  std::vector<uint64_t> bits_;
};

// The tokens of every message of the runs, cut as the scoring will cut
// them: each run from the phrase state start, carried through the run.
void collectTokens(Session& session, const std::vector<Run>& runs, const PhraseState& start,
                   WantedTokens* wanted) {
  TokenDictionary& tokenDictionary = session.tokenDictionary;
  auto message = std::make_unique<MessageTokens>();
  for (const Run& run : runs) {
    tokenDictionary.phrase = start;
    for (const Message& entry : run) {
      if (!entry.unscorable.empty()) continue;
      ScoreResult result = freshScoreResult();
      if (!readScoringTokens(tokenDictionary, session.filterSettings, entry.path.c_str(), *message,
                             result))
        continue;
      for (int32_t i = 0; i < message->tokenCount; ++i) {
        wanted->add(message->tokens[i].tokenText);
      }
      freeMessageTokens(*message);
    }
  }
}

// Opens the dictionary for scoring the runs: for a text dictionary only the
// rows of the messages' tokens, otherwise the whole of it. Sets *start to
// the phrase state each run starts from. False, with the reason in *error,
// when the dictionary cannot be read.
bool openForRuns(Session& session, const std::string& path, const std::vector<Run>& runs,
                 PhraseState* start, std::string* error) {
  TokenDictionary& tokenDictionary = session.tokenDictionary;
  if (std::strcmp(formatName(path.c_str()), "text") != 0 ||
      path.size() >= sizeof tokenDictionary.dictionaryPath) {
    if (!openDictionaryQuietly(session, path, error)) return false;
    *start = phraseStartOfLoad(session);
    return true;
  }
  const std::string failure = entryKind(session.env(), path) == EntryKind::Folder
                                  ? kFolderNotDictionary
                                  : openFailure(session.env(), path);
  if (!failure.empty()) {
    *error = path + ": " + failure;
    return false;
  }
  std::snprintf(tokenDictionary.dictionaryPath, sizeof tokenDictionary.dictionaryPath, "%s",
                path.c_str());
  // A text load leaves the phrase state of a new process as it is.
  *start = PhraseState{0, 0};
  WantedTokens wanted;
  collectTokens(session, runs, *start, &wanted);
  const TextRowSelection selection = wanted.selection();
  bool exact = true;
  RecordingReporter reporter;
  const base::LoadResult loaded = loadSelectedTextRows(tokenDictionary, selection, &exact, reporter);
  if (loaded.status.ok() && tokenDictionary.unreadableFile == 0 && !exact) {
    // More rows than the table: which of them a load leaves out depends on
    // them all, so the whole load decides.
    closeDictionaryQuietly(session);
    if (!openDictionaryQuietly(session, path, error)) return false;
    *start = phraseStartOfLoad(session);
    return true;
  }
  if (!loaded.status.ok() || tokenDictionary.unreadableFile != 0) {
    if (loaded.status.isNotFound()) {
      *error = path + ": no such file";
    } else if (!loaded.status.ok()) {
      *error = loaded.status.toString();
    } else {
      const std::string reason = reporter.failureText();
      *error = path + ": cannot be read as a text dictionary" +
               (reason.empty() ? "" : " (" + reason + ")");
    }
    closeDictionaryQuietly(session);
    return false;
  }
  session.dictionaryLoaded = 1;
  return true;
}

// Scores each run against the loaded dictionary in mode, as -s scores a
// message and -v a folder.
std::vector<Outcome> scoreRuns(Session& session, const std::vector<Run>& runs,
                               const PhraseState& start, int32_t mode, int threshold) {
  TokenDictionary& tokenDictionary = session.tokenDictionary;
  std::vector<Outcome> outcomes;
  for (const Run& run : runs) {
    tokenDictionary.phrase = start;
    for (const Message& message : run) {
      Outcome outcome;
      outcome.name = message.name;
      if (message.unscorable.empty()) {
        const MessageScore score =
            scoreMessage(tokenDictionary, session.filterSettings, message.path.c_str(),
                         /*dictionaryLoaded=*/true, mode);
        if (score.decile() >= 0) {
          char sp[64];
          std::snprintf(sp, sizeof sp, "%f", static_cast<double>(score.sp));
          outcome.scored = true;
          outcome.sp = sp;
          outcome.spam = score.printedSp() >= threshold;
        }
      }
      outcomes.push_back(outcome);
    }
  }
  return outcomes;
}

// The line end of the message's first line: CR LF or LF; LF for a message
// of one line without one.
std::string lineEndOf(const std::string& message) {
  const size_t lineFeed = message.find('\n');
  if (lineFeed != std::string::npos && lineFeed > 0 && message[lineFeed - 1] == '\r') {
    return "\r\n";
  }
  return "\n";
}

// Why a message that could not be scored was not.
std::string failureOf(platform::Env& env, const Message& message) {
  if (!message.unscorable.empty()) return message.name + ": " + message.unscorable;
  if (message.name == kStandardInputName) return "standard input: cannot be read";
  const std::string unreadable = openFailure(env, message.path);
  return message.name + ": " + (unreadable.empty() ? "cannot be read" : unreadable);
}

int runClassify(Session& session, const Invocation& invocation) {
  const bool exitClass = invocation.has("--exit-class");
  const bool passthrough = invocation.has("--passthrough");
  const int failed = exitClass ? kExitClassFailure : kFailure;
  const auto wrongUsage = [&](const std::string& text) {
    const int status = usageError(invocation, text);
    return exitClass ? kExitClassFailure : status;
  };

  int32_t mode = session.filterSettings.calculationMode;
  if (invocation.has("--mode")) {
    long value = 0;
    if (!parseNumber(invocation.value("--mode"), 0, 2, &value)) {
      return wrongUsage("--mode takes 0, 1 or 2");
    }
    mode = static_cast<int32_t>(value);
  }
  long threshold = 90;
  if (invocation.has("--threshold") &&
      !parseNumber(invocation.value("--threshold"), 0, 100, &threshold)) {
    return wrongUsage("--threshold takes a whole number from 0 to 100");
  }
  if (passthrough && invocation.json()) {
    return wrongUsage("--passthrough writes the message itself; it takes no --json");
  }

  const std::string& dictionary = invocation.operands[0];
  std::vector<std::string> inputs(invocation.operands.begin() + 1, invocation.operands.end());
  if (inputs.empty()) inputs.push_back(kStandardInputName);
  int standardInputs = 0;
  for (const std::string& input : inputs) standardInputs += input == kStandardInputName ? 1 : 0;
  if (standardInputs > 1) return wrongUsage("standard input ('-') can be read only once");
  const bool oneMessage =
      inputs.size() == 1 &&
      (inputs[0] == kStandardInputName || entryKind(session.env(), inputs[0]) != EntryKind::Folder);
  if ((exitClass || passthrough) && !oneMessage) {
    return wrongUsage(std::string(exitClass ? "--exit-class" : "--passthrough") +
                      " takes exactly one message, not a folder");
  }

  StandardInputMessage standardInput(session);
  if (standardInputs > 0) {
    std::string error;
    if (!standardInput.read(&error)) return report(failed, error);
  }

  // Each operand as its own run of the tool.
  std::vector<Run> runs;
  int status = kSuccess;
  for (const std::string& input : inputs) {
    Run run;
    if (input == kStandardInputName) {
      run.push_back(Message{kStandardInputName, standardInput.path(), ""});
    } else if (entryKind(session.env(), input) == EntryKind::Folder) {
      std::vector<std::string> names;
      std::string error;
      if (!listMessageFiles(session.env(), input, &names, &error)) {
        status = report(failed, error);
        continue;
      }
      for (const std::string& name : names) {
        char path[kFolderPathSize];
        // Verification gives such a file no score.
        if (!buildFolderPath(path, sizeof path, input.c_str(), name.c_str())) {
          run.push_back(Message{joinPath(input, name), "", "path too long"});
        } else {
          run.push_back(Message{path, path, ""});
        }
      }
    } else {
      run.push_back(Message{input, input, ""});
    }
    runs.push_back(run);
  }

  PhraseState start;
  std::string error;
  const bool opened = openForRuns(session, dictionary, runs, &start, &error);
  std::vector<Outcome> outcomes;
  if (opened) {
    outcomes = scoreRuns(session, runs, start, mode, static_cast<int>(threshold));
    closeDictionaryQuietly(session);
  } else {
    status = report(failed, error);
  }

  size_t at = 0;
  for (const Run& run : runs) {
    for (const Message& message : run) {
      if (opened && !outcomes[at++].scored) {
        status = report(failed, failureOf(session.env(), message));
      }
    }
  }

  if (passthrough) {
    // The message goes on even when it cannot be scored: the pipe loses
    // no mail, and the status tells it why the header is missing.
    std::string bytes = standardInput.bytes();
    if (inputs[0] != kStandardInputName) {
      std::string readError;
      if (!readWholeFile(session.env(), inputs[0], &bytes, &readError)) return failed;
    }
    if (status == kSuccess) {
      const Outcome& outcome = outcomes[0];
      const std::string header = "X-Cvspam-Status: " + std::string(outcome.spam ? "spam" : "ham") +
                                 ", sp=" + outcome.sp + ", mode=" + std::to_string(mode) +
                                 lineEndOf(bytes);
      bytes.insert(0, header);
    }
    if (!platform::writeStandardOutput(bytes.data(), bytes.size())) {
      return report(failed, "standard output: cannot be written");
    }
  } else if (invocation.json()) {
    JsonWriter json(invocation.out);
    json.beginArray();
    for (const Outcome& outcome : outcomes) {
      if (!outcome.scored) continue;
      json.beginObject();
      json.field("message", outcome.name);
      json.field("sp", std::strtod(outcome.sp.c_str(), nullptr));
      json.field("class", outcome.spam ? "spam" : "ham");
      json.field("mode", mode);
      json.endObject();
    }
    json.endArray();
  } else {
    for (const Outcome& outcome : outcomes) {
      if (!outcome.scored) continue;
      outf(invocation.out, "%s\t%s\t%s\n", displayText(outcome.name).c_str(), outcome.sp.c_str(),
           outcome.spam ? "spam" : "ham");
    }
  }
  if (status != kSuccess) return failed;
  if (exitClass) return outcomes[0].spam ? kExitSpam : kExitHam;
  return kSuccess;
}

// Every usage error exits 3 with --exit-class, for the delivery pipe.
int usageStatusOf(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--exit-class") == 0) return kExitClassFailure;
  }
  return kUsageError;
}

}  // namespace

const CommandSpec& classifyCommand() {
  static const CommandSpec row{
      "classify",
      "DICT [MESSAGE|FOLDER|-]...",
      "score messages and class each as spam or ham",
      "Scores each MESSAGE against DICT exactly as 'cvspamcmd -s DICT MESSAGE'\n"
      "does, and each FOLDER as 'cvspamcmd -v DICT FOLDER' scores its files, the\n"
      "phrase state carried from one message to the next. With no MESSAGE, or\n"
      "with '-', one message is read from standard input. Prints one line per\n"
      "message: its name ('-' for standard input), TAB, the spam probability SP\n"
      "with six decimals as cvspamcmd prints it, TAB, and 'spam' when SP is at or\n"
      "above the threshold, 'ham' otherwise.\n"
      "\n"
      "With a text dictionary only the rows of the messages' tokens are read\n"
      "into memory, which keeps a run per message cheap.\n"
      "\n"
      "--exit-class takes exactly one message and exits 0 for spam, 1 for ham\n"
      "and 3 for a failure of any kind, a wrong command line included.\n"
      "--passthrough writes the message to standard output with the line\n"
      "'X-Cvspam-Status: spam|ham, sp=SP, mode=M' added before its first line,\n"
      "ended as that line is, and the rest byte for byte; a message that cannot\n"
      "be scored is written unchanged, and the exit status tells the failure.\n"
      "A dictionary that is missing or cannot be read is a failure (exit 1, or 3\n"
      "with --exit-class), never an empty dictionary.\n",
      1,
      -1,
      {{"--mode", "N", "calculation mode 0, 1 or 2 instead of the setting in force"},
       {"--threshold", "N", "SP at or above which a message is spam, 0 to 100 (90)"},
       {"--exit-class", nullptr, "exit 0 for spam, 1 for ham, 3 for a failure"},
       {"--passthrough", nullptr, "write the message with an X-Cvspam-Status line"},
       {"--json", nullptr, "print a JSON array of {message, sp, class, mode}"}},
      runClassify,
      usageStatusOf};
  return row;
}

}  // namespace util
