// learn: trains messages one by one into a dictionary, as cvspamcmd's
// training adds each, and records what each added so that forget can take
// it out again. A message learned before in the same class is passed
// over; one learned in the other class has its earlier counts taken out
// first.
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dictionary/token_dictionary.h"
#include "message/message_tokens.h"
#include "util/output.h"
#include "util/command_line.h"
#include "util/commands.h"
#include "util/learn_records.h"
#include "util/text.h"

namespace util {

namespace {

// Adds each message to the dictionary in memory, keyed by the digest of its bytes. A message
// already recorded in the same class is skipped, and one recorded in the other class is taken out
// first. Its new counts are recorded, and everything is committed once at the end. A single
// unreadable message refuses the run before the commit.
int runLearn(Session& session, const Invocation& invocation) {
  const bool spam = invocation.has("--spam");
  // The comparison holds when both flags or neither were given, and either is a usage error.
  if (spam == invocation.has("--ham")) return usageError(invocation, "give one of --spam and --ham");
  const std::string dictionary = invocation.operands[0];
  const char* className = spam ? "spam" : "ham";
  auto refuse = [&](const std::string& reason) {
    return report(kFailure, "learn: " + reason + "; " + dictionary + " left as it was");
  };

  MessageInputs sources(session);
  LearningDictionary learning(session, dictionary);
  std::vector<MessageInput> inputs;
  const int opened = openLearningRun("learn", invocation, sources, learning, &inputs);
  if (opened != kSuccess) return opened;
  LearnRecords& records = learning.records();
  std::string error;

  std::unique_ptr<MessageTokens> scratch(new MessageTokens());
  std::set<int32_t> touched;
  std::vector<std::string> lines;
  long learned = 0;
  long reclassified = 0;
  long skipped = 0;
  for (const MessageInput& input : inputs) {
    const auto known = records.find(input.digest);
    // Learning the same message in the same class again would count it twice, so it is only
    // reported.
    if (known != records.end() && known->second.spam == spam) {
      ++skipped;
      lines.push_back("Skipped " + input.shown + ": learned as " + className + " already");
      continue;
    }
    std::string line = "Learned " + input.shown + " as " + className;
    // A record in the other class has its old counts taken out before the new ones go in. touched
    // lets rows emptied by that removal be dropped later.
    if (known != records.end()) {
      takeOut(session, known->second, &touched);
      ++reclassified;
      line += std::string(" (it was learned as ") + (spam ? "ham" : "spam") +
              ", which is taken out)";
    }
    LearnedMessage added;
    std::string held;
    // hold fills held with the message's bytes. A failure stops the run before the commit, even if
    // earlier messages were already added in memory.
    if (!sources.hold(input, &held, &error)) return refuse(error + "; nothing was learned");
    // learnMessage fills added with what this message contributed, which becomes its record.
    // scratch is reused from message to message.
    const LearnResult result = learnMessage(session, held, spam, *scratch, &added);
    if (result != LearnResult::Learned) {
      return refuse(input.shown + (result == LearnResult::Unread ? ": cannot be read"
                                                                 : ": not enough memory") +
                    "; nothing was learned");
    }
    // The new record replaces any record from the other class under the same digest.
    records[input.digest] = added;
    // The digest joins the set of mail trained into the dictionary.
    learning.digests().insert(input.digest);
    ++learned;
    lines.push_back(line);
  }
  // When every message was skipped, nothing is committed and no backup is made. The lines are
  // printed directly and the exit status is success.
  if (learned == 0) {
    for (const std::string& line : lines) outf(invocation.out, "%s\n", displayText(line).c_str());
    outf(invocation.out, "Nothing learned: every message was learned as %s already\n", className);
    return kSuccess;
  }
  // Rows a reclassified message emptied and this run did not fill again.
  removeEmptiedRows(session, touched);
  std::string backupError;
  // false here, where forget passes true. backupError may be set even when the commit succeeds,
  // and it is passed on to reportLearning.
  if (!learning.commit(false, &error, &backupError)) return refuse(error);
  // For example, 3 learned with 1 reclassified and 2 skipped gives "DICT: 3 learned as spam (1 of
  // them reclassified), 2 skipped".
  const std::string summary = displayText(dictionary) + ": " + std::to_string(learned) +
                              " learned as " + className + " (" + std::to_string(reclassified) +
                              " of them reclassified), " + std::to_string(skipped) + " skipped";
  return reportLearning(invocation.out, session, learning, lines, summary,
                        "learn: " + dictionary + " was trained", backupError);
}

}  // namespace

// The static spec is built once. The counts 1 and -1 follow the usage line: DICT, then any number
// of messages.
const CommandSpec& learnCommand() {
  static const CommandSpec spec = {
      "learn",
      "DICT [MESSAGE|FOLDER|MBOX|-]...",
      "train single messages into a dictionary, each recorded so it can be forgotten",
      "Trains each message into DICT as cvspamcmd's training adds one (the same\n"
      "reader, tokenizer and counting; the phrase state carries from one message\n"
      "to the next, as in a folder), under DICT's lock, with one save. A MESSAGE\n"
      "is a message file, FOLDER a folder of them; '-', or no message at all,\n"
      "reads one message from standard input. DICT must exist ('cvspamutil train\n"
      "--create' makes one).\n\n"
      "What each message added is recorded beside DICT (.DICT.learned) under the\n"
      "digest of its bytes, for 'cvspamutil forget', and the digest joins those of\n"
      "the mail trained into DICT (.DICT.digests), so that 'cvspamutil train\n"
      "--merge' warns of it as of mail it trained. A message learned as the same\n"
      "class before is skipped and reported; one learned as the other class has\n"
      "those counts taken out first (it is reclassified).\n\n"
      "The dictionary replaced is kept as a backup, as train keeps them (see\n"
      "'cvspamutil help restore'). Training is whole or nothing: the exit status\n"
      "is 1, with the reason, and DICT is left as it was, when a message cannot be\n"
      "read or the dictionary or its records cannot be written.\n"
#ifdef CVSPAM_HAVE_GMIME
      "\nMBOX is an mbox file (one that begins with a \"From \" line) or a Maildir\n"
      "(its cur/ and new/): each of its messages is learned.\n",
#else
      "\nAn mbox file or a Maildir is not available in this build: reading mail\n"
      "stores needs GMime.\n",
#endif
      1,
      -1,
      {{"--spam", nullptr, "learn the messages as spam"},
       {"--ham", nullptr, "learn the messages as ham"},
       {"--keep", "N", "backups of DICT to keep (default 3, or as many as there are; 0 keeps none)"}},
      runLearn,
  };
  return spec;
}

}  // namespace util
