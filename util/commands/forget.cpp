// forget: takes messages back out of a dictionary: exactly what learn
// recorded for each, or, for mail trained without a record, what training
// would add for it.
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

// Checks --as, opens the run, then refuses the whole run if any message has neither a record nor
// --as. Otherwise it takes each distinct message's counts out of the dictionary in memory, drops
// the rows this left empty, and commits once with a backup. The result is the value of whichever
// report, usageError or reportLearning call ends it.
int runForget(Session& session, const Invocation& invocation) {
  const std::string as = invocation.value("--as");
  // An absent --as leaves as empty, which later means a message without a record is refused. A
  // given --as must be exactly spam or ham.
  if (invocation.has("--as") && as != "spam" && as != "ham") {
    return usageError(invocation, "--as must be spam or ham");
  }
  const std::string dictionary = invocation.operands[0];
  // Every failure after the run is open returns through this, so the message always names the
  // dictionary and says it was left as it was. The one write is the commit at the end.
  auto refuse = [&](const std::string& reason) {
    return report(kFailure, "forget: " + reason + "; " + dictionary + " left as it was");
  };

  MessageInputs sources(session);
  LearningDictionary learning(session, dictionary);
  std::vector<MessageInput> inputs;
  // Anything other than kSuccess has already been reported by openLearningRun and is passed back
  // unchanged.
  const int opened = openLearningRun("forget", invocation, sources, learning, &inputs);
  if (opened != kSuccess) return opened;
  LearnRecords& records = learning.records();
  std::string error;

  // Every message must be known before anything is taken out.
  long unknown = 0;
  // All inputs are checked before any is refused, so each unknown one gets its own line. For
  // example, 2 unknown of 5 gives two lines and then "2 of the 5 messages have no record".
  for (const MessageInput& input : inputs) {
    // With --as given, a message without a record passes here and is recounted in the loop below.
    if (records.count(input.digest) == 0 && as.empty()) {
      ++unknown;
      report(kFailure, "forget: " + input.shown + ": not learned into " + dictionary +
                           " (--as spam or --as ham takes out mail trained without a record)");
    }
  }
  if (unknown > 0) {
    return refuse(std::to_string(unknown) + " of the " + std::to_string(inputs.size()) +
                  " messages have no record");
  }

  // One token buffer on the heap is reused by every countMessage call in the loop.
  std::unique_ptr<MessageTokens> scratch(new MessageTokens());
  // takeOut adds to touched, and only those entries are checked for emptiness by removeEmptiedRows
  // after the loop.
  std::set<int32_t> touched;
  std::set<std::string> done;
  std::vector<std::string> lines;
  long forgotten = 0;
  for (const MessageInput& input : inputs) {
    // A digest seen before in this run is the same bytes given again. It is reported as skipped
    // and does not add to forgotten, so its counts are not taken out twice.
    if (!done.insert(input.digest).second) {
      lines.push_back("Skipped " + input.shown + ": the same message was given before");
      continue;
    }
    const auto known = records.find(input.digest);
    // The recorded counts are taken out and the record is erased, so the committed record no
    // longer names this message.
    if (known != records.end()) {
      takeOut(session, known->second, &touched);
      lines.push_back("Forgot " + input.shown + " (learned as " +
                      (known->second.spam ? "spam" : "ham") + ")");
      records.erase(known);
    } else {
      // Training joins the first two words of the first message of a run
      // into one token (its phrase state starts anew), and no later
      // message's: which one this message was is not known, so the count
      // that the dictionary holds whole is taken, else the carried one.
      std::string held;
      if (!sources.hold(input, &held, &error)) return refuse(error + "; nothing was forgotten");
      // The phrase word count left by the messages before is kept, so that it can be set back if
      // neither start fits.
      const int32_t carried = session.tokenDictionary.phrase.wordCount;
      LearnedMessage counted;
      bool read = false;
      // The carried count is tried first, then the other start. Carried 3 tries 3 then 0; carried
      // 0 tries 0 then 1. The loop stops at the first count the dictionary holds whole, or at a
      // read failure.
      for (const int32_t start : {carried, carried == 0 ? 1 : 0}) {
        session.tokenDictionary.phrase.wordCount = start;
        read = countMessage(session, held, as == "spam", *scratch, &counted);
        if (!read || heldWhole(session, counted)) break;
      }
      // When neither start gave counts the dictionary holds whole, the message is counted once
      // more from the carried state, and those counts are taken out.
      if (read && !heldWhole(session, counted)) {
        session.tokenDictionary.phrase.wordCount = carried;
        read = countMessage(session, held, as == "spam", *scratch, &counted);
      }
      if (!read) {
        return refuse(input.shown + ": cannot be read, or not enough memory; nothing was forgotten");
      }
      takeOut(session, counted, &touched);
      lines.push_back("Forgot " + input.shown + " (as " + as + ", without a record)");
    }
    // The digest also leaves the set of mail trained into the dictionary, whether or not it had a
    // record.
    learning.digests().erase(input.digest);
    ++forgotten;
  }
  removeEmptiedRows(session, touched);
  std::string backupError;
  // A failed commit refuses the run. backupError is kept apart because reportLearning is still
  // reached when only keeping the backup went wrong.
  if (!learning.commit(true, &error, &backupError)) return refuse(error);
  return reportLearning(invocation.out, session, learning, lines,
                        displayText(dictionary) + ": " + std::to_string(forgotten) + " forgotten",
                        "forget: " + dictionary + " was changed", backupError);
}

}  // namespace

// The static spec is built on the first call only. The counts 1 and -1 follow the usage line: one
// DICT, then any number of messages.
const CommandSpec& forgetCommand() {
  static const CommandSpec spec = {
      "forget",
      "DICT [MESSAGE|FOLDER|MBOX|-]...",
      "take learned messages back out of a dictionary",
      "Takes out of DICT exactly what 'cvspamutil learn' added for each message:\n"
      "its token counts and its message total. Rows left at 0 and 0 are removed,\n"
      "and so are the message's record and its digest, so learn then forget of the\n"
      "same messages gives the dictionary back as it was (a cleanse of a full\n"
      "table in between drops rows that cannot be given back). MESSAGE, FOLDER,\n"
      "MBOX and '-' are read as learn reads them; no message at all reads one\n"
      "from standard input.\n\n"
      "A message with no record is refused (exit status 1, nothing changed)\n"
      "unless --as tells how it was trained: mail trained by cvspamcmd -c or -m,\n"
      "or by 'cvspamutil train'. Its counts are then worked out again as\n"
      "training works them out; no count goes below 0.\n\n"
      "The dictionary replaced is kept as a backup, as train keeps them.\n",
      1,
      -1,
      {{"--as", "CLASS", "spam or ham: how messages without a record were trained"},
       {"--keep", "N", "backups of DICT to keep (default 3, or as many as there are; 0 keeps none)"}},
      runForget,
  };
  return spec;
}

}  // namespace util
