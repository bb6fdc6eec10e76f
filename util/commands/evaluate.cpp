// evaluate: how well a dictionary tells spam from ham. Both folders are
// scored in each calculation mode by the very procedures cvspamcmd -v runs,
// message by message in listing order, so the decile counts are those of
// two -v runs; the rates, the confusion table and the misclassified files
// follow from them.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "dictionary/token_dictionary.h"
#include "host/filter_settings.h"
#include "platform/platform.h"
#include "util/output.h"
#include "util/command_line.h"
#include "util/commands.h"
#include "util/dictionary_access.h"
#include "util/evaluation.h"
#include "util/score_names.h"
#include "util/file_access.h"
#include "util/json_writer.h"
#include "util/text.h"

namespace util {

namespace {

// Turns a rate in the range 0 to 1 into a percentage: 0.005 becomes 0.5.
double percent(double rate) { return rate * 100.0; }

// The header check uses counts: missed is the scored spam minus the caught spam. The lists compare
// each scored message's SP with the threshold, spam below it and ham at or above it. With nothing
// to list, " none" ends the header line.
void printMisclassified(FILE* out, const ModeEvaluation& m, int threshold) {
  outf(out, "  Misclassified at %d:", threshold);
  const int32_t missed = m.spamTally.scored() - m.spamCaught;
  if (missed + m.hamFlagged == 0) {
    outf(out, " none\n");
    return;
  }
  outf(out, "\n");
  for (const ScoredMessage& message : m.spam) {
    // A negative decile marks a file that was not read. Such files are skipped here and listed by
    // printUnread instead.
    if (message.decile >= 0 && message.sp < threshold) {
      outf(out, "    spam  SP %10.6f  %s\n", message.sp, displayText(message.path).c_str());
    }
  }
  for (const ScoredMessage& message : m.ham) {
    if (message.decile >= 0 && message.sp >= threshold) {
      outf(out, "    ham   SP %10.6f  %s\n", message.sp, displayText(message.path).c_str());
    }
  }
}

// The kind is padded to five characters so that spam and ham lines align.
void printUnread(FILE* out, const std::vector<ScoredMessage>& messages, const char* kind) {
  for (const ScoredMessage& message : messages) {
    if (message.decile < 0) {
      outf(out, "    %-5s not read: %s\n", kind, displayText(message.path).c_str());
    }
  }
}

const char* inForceMark(const Evaluation& e, int32_t mode) {
  return mode == e.modeInForce ? " (in force)" : "";
}

// Opens with the recommendation sentence, then describes the dictionary and both folders. The
// folder lines take their file and unread counts from the first mode alone, so e.modes must not be
// empty, because front() on an empty vector is undefined.
void printText(FILE* out, const Evaluation& e) {
  outf(out, "%s\n\n", recommendationSentence(e).c_str());
  outf(out, "Dictionary:  %s (%s; %ld spam and %ld ham messages; %ld rows)\n",
       displayText(e.dictionary).c_str(), e.format.c_str(), e.spamMessages, e.hamMessages, e.rows);
  const ModeEvaluation& first = e.modes.front();
  outf(out, "Spam:        %s (%ld files, %ld not read)\n", displayText(e.spamFolder).c_str(),
       static_cast<long>(first.spamTally.files), static_cast<long>(first.spamTally.unread));
  outf(out, "Ham:         %s (%ld files, %ld not read)\n", displayText(e.hamFolder).c_str(),
       static_cast<long>(first.hamTally.files), static_cast<long>(first.hamTally.unread));
  outf(out, "Threshold:   %d\n", e.threshold);
  for (const ModeEvaluation& m : e.modes) {
    outf(out, "\nMode %d, %s%s\n", static_cast<int>(m.mode), modeDescription(m.mode),
         inForceMark(e, m.mode));
    outf(out, "  %-26s", "Decile");
    // Column d stands for the threshold d * 10, the same value printJson writes as each rate's
    // threshold.
    for (int d = 0; d < kDecileCount; ++d) outf(out, " %7d%%", d * 10);
    outf(out, "\n  %-26s", "spam");
    for (int d = 0; d < kDecileCount; ++d) {
      outf(out, " %8ld", static_cast<long>(m.spamTally.deciles[d]));
    }
    outf(out, "\n  %-26s", "ham");
    for (int d = 0; d < kDecileCount; ++d) {
      outf(out, " %8ld", static_cast<long>(m.hamTally.deciles[d]));
    }
    outf(out, "\n  %-26s", "catch rate % (>= decile)");
    // Row d is the share of scored spam at or above decile d's threshold, as the ">= decile" label
    // says. The next row gives the same share for ham.
    for (int d = 0; d < kDecileCount; ++d) outf(out, " %8.2f", percent(m.curve.catchRate[d]));
    outf(out, "\n  %-26s", "false positive %");
    for (int d = 0; d < kDecileCount; ++d) {
      outf(out, " %8.2f", percent(m.curve.falsePositiveRate[d]));
    }
    const int32_t spamScored = m.spamTally.scored();
    const int32_t hamScored = m.hamTally.scored();
    // The confusion table at the chosen threshold, with the count at or above it in one column and
    // the count below it in the other.
    outf(out, "\n  At %d:  %13s %13s\n", e.threshold, "SP >= thresh.", "SP < thresh.");
    outf(out, "    spam  %13ld %13ld   catch rate %.2f%%\n", static_cast<long>(m.spamCaught),
         static_cast<long>(spamScored - m.spamCaught), percent(rateOf(m.spamCaught, spamScored)));
    outf(out, "    ham   %13ld %13ld   false-positive rate %.2f%%\n",
         static_cast<long>(m.hamFlagged), static_cast<long>(hamScored - m.hamFlagged),
         percent(rateOf(m.hamFlagged, hamScored)));
    printMisclassified(out, m, e.threshold);
    // The unread section appears only when either class has an unread file, and it lists spam
    // before ham.
    if (m.spamTally.unread + m.hamTally.unread > 0) {
      outf(out, "  Not read (no decile, left out of the rates):\n");
      printUnread(out, m.spam, "spam");
      printUnread(out, m.ham, "ham");
    }
  }
}

// Writes one class's file and unread counts and its kDecileCount decile counts.
void writeTallyJson(JsonWriter& json, const char* name, const ClassTally& tally) {
  json.key(name).beginObject();
  json.field("files", tally.files);
  json.field("unread", tally.unread);
  json.key("deciles").beginArray();
  for (int d = 0; d < kDecileCount; ++d) json.value(tally.deciles[d]);
  json.endArray();
  json.endObject();
}

// The recommendation is written as null when none was found. maxFalsePositiveRate is written as a
// fraction, because runEvaluate divides the percentage given by 100.
void printJson(FILE* out, const Evaluation& e) {
  JsonWriter json(out);
  json.beginObject();
  json.key("dictionary").beginObject();
  json.field("path", e.dictionary);
  json.field("format", e.format);
  json.field("spamMessages", static_cast<int64_t>(e.spamMessages));
  json.field("hamMessages", static_cast<int64_t>(e.hamMessages));
  json.field("rows", static_cast<int64_t>(e.rows));
  json.endObject();
  json.field("spamFolder", e.spamFolder);
  json.field("hamFolder", e.hamFolder);
  json.field("threshold", static_cast<int32_t>(e.threshold));
  json.field("modeInForce", e.modeInForce);
  json.field("maxFalsePositiveRate", e.maxFalsePositive);
  json.key("recommendation");
  if (e.recommendation.found) {
    json.beginObject();
    json.field("mode", e.recommendation.mode);
    json.field("threshold", static_cast<int32_t>(e.recommendation.threshold));
    json.field("catchRate", e.recommendation.catchRate);
    json.field("falsePositiveRate", e.recommendation.falsePositiveRate);
    json.endObject();
  } else {
    json.null();
  }
  json.key("modes").beginArray();
  for (const ModeEvaluation& m : e.modes) {
    json.beginObject();
    json.field("mode", m.mode);
    json.field("inForce", m.mode == e.modeInForce);
    writeTallyJson(json, "spam", m.spamTally);
    writeTallyJson(json, "ham", m.hamTally);
    // One entry per decile, with the threshold d * 10 and both rates at it.
    json.key("rates").beginArray();
    for (int d = 0; d < kDecileCount; ++d) {
      json.beginObject();
      json.field("threshold", static_cast<int32_t>(d * 10));
      json.field("catchRate", m.curve.catchRate[d]);
      json.field("falsePositiveRate", m.curve.falsePositiveRate[d]);
      json.endObject();
    }
    json.endArray();
    // Missed and passed counts are derived from the scored counts, as in the text table.
    json.key("confusion").beginObject();
    json.field("spamCaught", m.spamCaught);
    json.field("spamMissed", m.spamTally.scored() - m.spamCaught);
    json.field("hamFlagged", m.hamFlagged);
    json.field("hamPassed", m.hamTally.scored() - m.hamFlagged);
    json.field("catchRate", rateOf(m.spamCaught, m.spamTally.scored()));
    json.field("falsePositiveRate", rateOf(m.hamFlagged, m.hamTally.scored()));
    json.endObject();
    json.key("misclassified").beginArray();
    // The filter inverts printMisclassified's test: unread files and correctly classed files are
    // skipped.
    for (const ScoredMessage& message : m.spam) {
      if (message.decile < 0 || message.sp >= e.threshold) continue;
      json.beginObject().field("file", message.path).field("class", "spam");
      json.field("sp", message.sp).endObject();
    }
    for (const ScoredMessage& message : m.ham) {
      if (message.decile < 0 || message.sp < e.threshold) continue;
      json.beginObject().field("file", message.path).field("class", "ham");
      json.field("sp", message.sp).endObject();
    }
    json.endArray();
    json.key("unread").beginArray();
    // Spam paths come first, then ham, in a single array that does not record the class.
    for (const auto* messages : {&m.spam, &m.ham}) {
      for (const ScoredMessage& message : *messages) {
        if (message.decile < 0) json.value(message.path);
      }
    }
    json.endArray();
    json.endObject();
  }
  json.endArray();
  json.endObject();
}

// Writes a header, then one row per message per mode: mode by mode, spam before ham, in listing
// order, with CRLF line ends. Paths pass through csvField; the class and mode need no quoting.
// Example: an unread spam file a.eml in mode 1 gives "a.eml,spam,1,,,", with SP, WC and WF left
// empty.
std::string csvRows(const Evaluation& e) {
  std::string csv = "file,class,mode,SP,WC,WF\r\n";
  for (const ModeEvaluation& m : e.modes) {
    for (const auto& [messages, kind] :
         {std::make_pair(&m.spam, "spam"), std::make_pair(&m.ham, "ham")}) {
      for (const ScoredMessage& message : *messages) {
        csv += csvField(message.path) + "," + kind + "," + std::to_string(m.mode) + ",";
        if (message.decile >= 0) {
          char figures[96];
          // %f gives SP six decimals, such as 97.123456. snprintf truncates anything past the
          // 96-character buffer.
          std::snprintf(figures, sizeof figures, "%f,%ld,%ld", message.sp, message.wc,
                        message.wf);
          csv += figures;
        } else {
          csv += ",,";
        }
        csv += "\r\n";
      }
    }
  }
  return csv;
}

// Parses the options, lists both folders, then opens the dictionary, scores every mode and closes
// it. It builds the recommendation, writes the CSV and the HTML report if asked, and prints last.
// Any failure returns at once, so a failed CSV write also leaves the report unwritten and nothing
// printed.
int runEvaluate(Session& session, const Invocation& invocation) {
  Evaluation e;
  e.dictionary = invocation.operands[0];
  e.spamFolder = invocation.operands[1];
  e.hamFolder = invocation.operands[2];
  std::vector<int32_t> modes{0, 1, 2};
  if (invocation.has("--modes") && !parseModes(invocation.value("--modes"), &modes)) {
    return usageError(invocation, "--modes takes a list of 0, 1 and 2, such as 0,2");
  }
  // Without --threshold, e.threshold keeps the default it has in Evaluation.
  if (invocation.has("--threshold")) {
    long threshold = 0;
    if (!parseNumber(invocation.value("--threshold"), 0, 100, &threshold)) {
      return usageError(invocation, "--threshold takes a whole number from 0 to 100");
    }
    e.threshold = static_cast<int>(threshold);
  }
  if (invocation.has("--max-fp")) {
    // A percentage, with or without its sign: "0.5%" and "0.5" are one.
    std::string text = invocation.value("--max-fp");
    // Only one trailing '%' is removed. Example: "0.5%" becomes "0.5", the rate is 0.5, and
    // maxFalsePositive is 0.005.
    if (!text.empty() && text.back() == '%') text.pop_back();
    char* end = nullptr;
    const double rate = std::strtod(text.c_str(), &end);
    // Rejects empty text (including a lone "%"), trailing characters such as "0.5x", and values
    // outside 0 to 100. The negated range test also rejects NaN, because comparisons with NaN are
    // false.
    if (text.empty() || end != text.c_str() + text.size() || !(rate >= 0.0 && rate <= 100.0)) {
      return usageError(invocation, "--max-fp takes a percentage from 0 to 100, such as 0.5%");
    }
    e.maxFalsePositive = rate / 100.0;
  }
  e.logFalsePositives = invocation.has("--log-fp");
  // The mode in force only marks a mode in the output; scoring runs the modes listed in modes.
  e.modeInForce = session.filterSettings.calculationMode;

  std::vector<std::string> spamNames;
  std::vector<std::string> hamNames;
  std::string error;
  if (!listMessageFiles(session.env(), e.spamFolder, &spamNames, &error) ||
      !listMessageFiles(session.env(), e.hamFolder, &hamNames, &error)) {
    return report(kFailure, error);
  }
  // Both folders are listed first, so a missing folder fails before any dictionary is loaded.
  if (!openDictionaryQuietly(session, e.dictionary, &error)) return report(kFailure, error);
  // These figures are captured now because the dictionary is closed once scoring ends.
  e.format = formatName(e.dictionary.c_str());
  e.spamMessages = session.tokenDictionary.spamMessageTotal;
  e.hamMessages = session.tokenDictionary.hamMessageTotal;
  e.rows = session.tokenDictionary.entryCount;
  // Taken right after the load and before any scoring, then passed to evaluateModes for every
  // mode.
  const PhraseState start = phraseStartOfLoad(session);
  e.modes = evaluateModes(session, modes, e.spamFolder, spamNames, e.hamFolder, hamNames, start,
                          e.threshold);
  closeDictionaryQuietly(session);
  // recommend works from e alone, so it runs after the dictionary is closed.
  e.recommendation = recommend(e);

  if (invocation.has("--csv") &&
      !writeWholeFile(session.env(), invocation.value("--csv"), csvRows(e), &error)) {
    return report(kFailure, error);
  }
  if (invocation.has("--report") &&
      !writeWholeFile(session.env(), invocation.value("--report"), htmlReport(e), &error)) {
    return report(kFailure, error);
  }
  if (invocation.json()) {
    printJson(invocation.out, e);
  } else {
    printText(invocation.out, e);
  }
  return kSuccess;
}

}  // namespace

// Built once, on the first call. runEvaluate reads operands 0 to 2 without checking their count,
// and the two counts of 3 here give the DICT SPAMDIR HAMDIR operand count.
const CommandSpec& evaluateCommand() {
  static const CommandSpec spec{
      "evaluate",
      "DICT SPAMDIR HAMDIR",
      "measure a dictionary: deciles, catch and false-positive rates per mode",
      "Scores every message file of SPAMDIR and of HAMDIR against DICT in each\n"
      "calculation mode exactly as 'cvspamcmd -v DICT FOLDER' does (the same\n"
      "files in the same order, the same tokens and result records, each\n"
      "folder as a new -v run), and reports per mode the decile counts of the\n"
      "spam and of the ham (the figures of two -v runs), the catch rate (spam\n"
      "at or above a threshold) and the false-positive rate (ham at or above\n"
      "it) at each decile threshold 0, 10, ..., 90, the confusion table at the\n"
      "chosen threshold and the misclassified files with their SP. A file that\n"
      "cannot be read counts as -v counts it, in no decile, and is left out of\n"
      "the rates.\n\n"
      "The mode in force (the settings' calculation mode) is marked. The report\n"
      "opens with one sentence that recommends the mode and whole threshold with\n"
      "the highest catch rate whose false-positive rate stays within --max-fp.\n",
      3,
      3,
      {{"--modes", "LIST", "the modes to score in, such as 0,2 (default 0,1,2)"},
       {"--threshold", "N", "the SP (0 to 100) at or above which a message is spam (default 90)"},
       {"--csv", "FILE", "write one row per message and mode: file, class, mode, SP, WC, WF"},
       {"--max-fp", "RATE", "the most false positives a recommendation allows (default 0.5%)"},
       {"--report", "FILE", "write the report as one self-contained HTML page with SVG charts"},
       {"--log-fp", nullptr, "draw the report's false-positive axis on a logarithmic scale"},
       {"--json", nullptr, "print one JSON object"}},
      runEvaluate};
  return spec;
}

}  // namespace util
