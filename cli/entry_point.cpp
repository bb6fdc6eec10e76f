/*
 * Runs one command of the console tool. It prints the banner, reads the filter settings from the
 * registry into a Session that lives only for this call, and dispatches on the first argument,
 * which must match an option exactly and come with exactly the number of arguments it needs. Each
 * dictionary command first checks that the path fits. Score and verify open the dictionary, work,
 * then close it; create, merge and prune leave everything after the path check to their
 * procedures. When nothing matches, the usage text follows.
 */
#include "cli/entry_point.h"

#include <cstdio>
#include <cstring>

#include "cli/console_reporter.h"
#include "dictionary/token_dictionary.h"
#include "host/filter_notifications.h"
#include "host/filter_settings.h"
#include "platform/platform.h"
#include "procedures/command_procedures.h"
#include "procedures/session.h"
#include "scoring/folder_verification.h"
#include "scoring/message_scoring.h"
#include "winservices/com.h"

namespace {

// Each entry carries its own newlines and tab, so printUsage writes the entries one after another
// with nothing added between them.
const char* const kUsage[] = {
    "Usage: cvspamcmd [options] [dictionary, paths]\n\n",
    "    -c dictionary spampath hampath \n\tCreate Dictionary\n",
    "    -v dictionary messagepath \n\tVerify messages in the folder against the nominated Dictionary\n",
    "    -s dictionary message \n\tScore a single message against the nominated Dictionary\n",
    "    -m dictionary spampath hampath \n\tMerge Spam and NoSpam folders into nominated Dictionary\n",
    "    -r \n\tNotifies spam Filter to reload all dictionaries\n",
    "    -w \n\tNotifies MTA to save out current dictionary being trained\n",
    "    -p dictionary \n\tPrunes the Dictionary to allow insertion of more words\n",
    "\n",
};

void printUsage() {
  for (const char* line : kUsage) std::fputs(line, stdout);
}

// An option matches only when it equals the literal exactly, terminator
// included: "-S", "-s1" and "-" do not match "-s".
bool isOption(const char* argument, const char* option) {
  return std::strcmp(argument, option) == 0;
}

// When the path check or the open fails the command stops there and no close is called; once the
// open succeeds, the close runs after the result line whatever the score.
void scoreCommand(Session& session, const char* dictionary, const char* message,
                  base::Reporter& reporter) {
  std::printf("Testing %s against dictionary %s\n", message, dictionary);
  if (!dictionaryPathFits(dictionary, reporter)) return;
  if (!openDictionary(session, dictionary, reporter).status.ok()) return;
  // dictionaryLoaded tells the scoring whether a dictionary is actually loaded; the mode comes
  // from the settings read at start.
  const MessageScore score =
      scoreMessage(session.tokenDictionary, session.filterSettings, message,
                   session.dictionaryLoaded == 1, session.filterSettings.calculationMode);
  if (score.outOfMemory) reporter.error(kNoMemoryLine);
  // The probability line is printed only when the scoring combined its tokens; the Result= record
  // follows in every case.
  if (score.combined) reporter.messageScored(score.calculationMode, score.probability);
  // The record is formatted into a fixed buffer, and its size is passed so the formatter keeps
  // within it.
  char result[kResultRecordSize];
  formatResultRecord(score, result, sizeof result);
  std::printf("Result=%s\n", result);
  closeDictionary(session, reporter);
}

// Only the path is checked here; everything after it is left to the procedure, which gets the
// reporter for its lines.
void createCommand(Session& session, const char* dictionary, const char* spam, const char* ham,
                   base::Reporter& reporter) {
  std::printf("Creating %s from Spam=%s and NoSpam=%s\n", dictionary, spam, ham);
  if (dictionaryPathFits(dictionary, reporter)) {
    createDictionary(session, spam, ham, dictionary, reporter);
  }
}

void verifyCommand(Session& session, const char* dictionary, const char* folder,
                   base::Reporter& reporter) {
  std::printf("Verify %s against directory =%s\n", dictionary, folder);
  if (!dictionaryPathFits(dictionary, reporter)) return;
  if (!openDictionary(session, dictionary, reporter).status.ok()) return;
  verifyFolder(session.tokenDictionary, session.filterSettings, folder,
               session.dictionaryLoaded == 1, reporter);
  closeDictionary(session, reporter);
}

void mergeCommand(Session& session, const char* dictionary, const char* spam, const char* ham,
                  base::Reporter& reporter) {
  std::printf("Merge %s from Spam=%s and NoSpam=%s\n", dictionary, spam, ham);
  if (dictionaryPathFits(dictionary, reporter)) {
    mergeIntoDictionary(session, spam, ham, dictionary, reporter);
  }
}

void pruneCommand(Session& session, const char* dictionary, base::Reporter& reporter) {
  std::printf("Prune %s \n", dictionary);
  if (dictionaryPathFits(dictionary, reporter)) pruneDictionary(session, dictionary, reporter);
}

// Runs the command the arguments name; false when none matches.
bool dispatch(Session& session, int argc, char** argv, base::Reporter& reporter) {
  // argc counts the program name, so "-s dictionary message" is argc 4. An option given with the
  // wrong count falls through to the usage text, as an unknown one does.
  const char* option = argv[1];
  if (isOption(option, "-s") && argc == 4) {
    scoreCommand(session, argv[2], argv[3], reporter);
  } else if (isOption(option, "-c") && argc == 5) {
    createCommand(session, argv[2], argv[3], argv[4], reporter);
  } else if (isOption(option, "-v") && argc == 4) {
    verifyCommand(session, argv[2], argv[3], reporter);
  } else if (isOption(option, "-m") && argc == 5) {
    mergeCommand(session, argv[2], argv[3], argv[4], reporter);
  } else if (isOption(option, "-r") && argc == 2) {
    std::printf("Notifying clients to reload\n");
    // The -r and -w options take no dictionary and touch only the registry, through the host
    // services.
    notifyReload(*session.services.registry);
  } else if (isOption(option, "-w") && argc == 2) {
    std::printf("Notifying MTA to save out current dictionary\n");
    // Sets the Bayesian-Save value to 1 under the filter key and returns without waiting for it to
    // be acted on.
    setDwordValue(*session.services.registry, kFilterKey, "Bayesian-Save", 1);
  } else if (isOption(option, "-p") && argc == 3) {
    pruneCommand(session, argv[2], reporter);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int runCommandLine(int argc, char** argv, platform::Env& env, const HostServices& services) {
  std::fputs(kBannerLine1, stdout);
  std::fputs(kBannerLine2, stdout);
  // The banner comes before the argument count is checked, so even a bare run prints it.
  if (argc < 2) {
    printUsage();
    return 1;
  }
  // COM is set up for the multithreaded apartment before any command runs and torn down right
  // after dispatch, before any usage text.
  winservices::coInitializeEx(nullptr, winservices::kCoInitMultithreaded);
  // The settings are read before the option is looked at, so even an
  // unknown option reads the registry.
  // The command's dictionary, settings and lock live for this call only.
  Session session(env, services);
  loadFilterSettings(*services.registry, session.filterSettings);
  ConsoleReporter reporter;
  const bool ran = dispatch(session, argc, argv, reporter);
  winservices::coUninitialize();
  // The usage text follows the banner when no option is given and when dispatch matched none.
  if (!ran) printUsage();
  // Flushed so that all output is written before the exit status is returned.
  std::fflush(stdout);
  return 1;
}
