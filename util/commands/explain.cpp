// explain: why a message scored as it did. The message is scored by the
// very procedure cvspamcmd -s runs, which records each step in a trace: the
// tokens formed, each one's counts, probability and rule, and the factors
// the combiner took.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dictionary/token_dictionary.h"
#include "host/filter_settings.h"
#include "scoring/bayesian_combiner.h"
#include "scoring/message_scoring.h"
#include "util/output.h"
#include "util/command_line.h"
#include "util/dictionary_access.h"
#include "util/commands.h"
#include "util/score_names.h"
#include "util/standard_input.h"
#include "util/json_writer.h"
#include "util/lines.h"
#include "util/text.h"

namespace util {

namespace {

// Collects what printText and printJson show: the result record, the mode line, the scoring trace
// and, per token, the indexes of the factors it produced. runExplain fills factorsOf from the
// trace after scoring.
struct Explanation {
  std::string record;
  std::string modeLine;
  ScoreTrace trace;
  // For each token, the factors it gave: "1.3" is the third factor of pass 1.
  std::vector<std::vector<int>> factorsOf;
};

// Prints the header lines, one row per distinct token, the factors in combiner order, and then the
// final products, probability, mode line and record.
void printText(FILE* out, const Session& session, const std::string& dictionary,
               const std::string& message, const Explanation& e) {
  const ScoreTrace& t = e.trace;
  outf(out, "Message:     %s\n", displayText(message).c_str());
  outf(out, "Dictionary:  %s (%s; %ld spam and %ld ham messages; %ld rows)\n",
       displayText(dictionary).c_str(), formatName(dictionary.c_str()),
       static_cast<long>(session.tokenDictionary.spamMessageTotal),
       static_cast<long>(session.tokenDictionary.hamMessageTotal),
       static_cast<long>(session.tokenDictionary.entryCount));
  outf(out, "Mode:        %d, %s\n", static_cast<int>(t.mode), modeDescription(t.mode));
  outf(out, "Tokens:      %ld formed, %ld distinct, %ld occurrences found in the dictionary\n\n",
       static_cast<long>(t.result.emittedTokens), static_cast<long>(t.tokenCount),
       static_cast<long>(t.result.foundOccurrences));

  // Mode 2 selects by weight, occurrences x probability: it is shown too.
  const bool byWeight = t.mode != 0 && t.mode != 1;
  outf(out, "%5s  %-32s %5s %9s %9s %10s%s  %-9s  %s\n", "#", "token", "occ", "spam", "ham", "prob",
       byWeight ? "     weight" : "", "rule", "taken");
  for (int32_t i = 0; i < t.tokenCount; ++i) {
    const ScoreTrace::Token& token = t.tokens[i];
    std::string taken;
    // Each factor is shown with its pass and its 1-based position in the factor list below.
    // Example: a token behind factors 1 and 6 of passes 1 and 2 shows "pass 1 #2, pass 2 #7
    // (twice)".
    for (int factor : e.factorsOf[static_cast<size_t>(i)]) {
      if (!taken.empty()) taken += ", ";
      taken += "pass " + std::to_string(t.factors[factor].pass) + " #" +
               std::to_string(factor + 1);
    }
    if (e.factorsOf[static_cast<size_t>(i)].size() > 1) taken += " (twice)";
    // Counts show "-" for a token not found in the dictionary.
    char spam[16] = "-";
    char ham[16] = "-";
    if (token.found) {
      std::snprintf(spam, sizeof spam, "%ld", static_cast<long>(token.spamCount));
      std::snprintf(ham, sizeof ham, "%ld", static_cast<long>(token.hamCount));
    }
    char weight[24] = "";
    if (byWeight) {
      // Example: 3 occurrences at probability 0.99 give a weight of 2.970000.
      std::snprintf(weight, sizeof weight, " %10.6f",
                    static_cast<double>(token.occurrences) * token.probability);
    }
    outf(out, "%5d  %s %5ld %9s %9s %10.6f%s  %-9s  %s\n", static_cast<int>(i + 1),
         padded(quotedToken(token.text), 32).c_str(), static_cast<long>(token.occurrences), spam,
         ham, token.probability, weight, ruleName(token.rule), taken.c_str());
  }

  outf(out, "\nFactors, in the order the combiner took them:\n");
  if (t.factorCount == 0) outf(out, "  none\n");
  // Factors are numbered from 1, the same numbers the taken column uses. %.17g prints enough
  // digits to recover each double exactly.
  for (int32_t f = 0; f < t.factorCount; ++f) {
    const ScoreTrace::Factor& factor = t.factors[f];
    const ScoreTrace::Token& token = t.tokens[factor.token];
    outf(out, "  %2d. pass %d  %s p=%.6f  spam product %.17g  ham product %.17g%s\n",
         static_cast<int>(f + 1), static_cast<int>(factor.pass),
         padded(quotedToken(token.text), 32).c_str(), token.probability, factor.spamProduct,
         factor.hamProduct, factor.narrowed ? "  (old ham product in single precision)" : "");
  }
  outf(out, "\nSpam product:          %.17g\n", t.result.spamProduct);
  outf(out, "Ham product:           %.17g\n", t.result.hamProduct);
  // With no found occurrence the probability is not the ratio of the products, so the label says
  // where it comes from.
  if (t.result.foundOccurrences == 0) {
    outf(out,
         "Combined probability:  %.17g (no token found: the probability of an unknown "
         "message)\n",
         t.result.probability);
  } else {
    outf(out, "Combined probability:  %.17g = spam / (spam + ham product)\n", t.result.probability);
  }
  outf(out, "Mode line:            %s\n", displayText(e.modeLine).c_str());
  outf(out, "Result=%s\n", displayText(e.record).c_str());
}

// Token and factor references are 1-based, matching the text output. Counts are written only for
// found tokens, and enteredTwice lists the tokens with more than one factor.
void printJson(FILE* out, const Session& session, const std::string& dictionary,
               const std::string& message, const Explanation& e) {
  const ScoreTrace& t = e.trace;
  JsonWriter json(out);
  json.beginObject();
  json.field("message", message);
  json.key("dictionary").beginObject();
  json.field("path", dictionary);
  json.field("format", formatName(dictionary.c_str()));
  json.field("spamMessages", session.tokenDictionary.spamMessageTotal);
  json.field("hamMessages", session.tokenDictionary.hamMessageTotal);
  json.field("rows", session.tokenDictionary.entryCount);
  json.endObject();
  json.field("mode", t.mode);
  json.field("emittedTokens", t.result.emittedTokens);
  json.field("foundOccurrences", t.result.foundOccurrences);
  json.key("tokens").beginArray();
  for (int32_t i = 0; i < t.tokenCount; ++i) {
    const ScoreTrace::Token& token = t.tokens[i];
    json.beginObject();
    json.field("text", token.text);
    json.field("occurrences", token.occurrences);
    json.field("found", token.found);
    if (token.found) {
      json.field("spamCount", token.spamCount);
      json.field("hamCount", token.hamCount);
    }
    json.field("probability", token.probability);
    json.field("rule", ruleName(token.rule));
    json.key("factors").beginArray();
    for (int factor : e.factorsOf[static_cast<size_t>(i)]) json.value(factor + 1);
    json.endArray();
    json.endObject();
  }
  json.endArray();
  json.key("factors").beginArray();
  for (int32_t f = 0; f < t.factorCount; ++f) {
    const ScoreTrace::Factor& factor = t.factors[f];
    json.beginObject();
    json.field("token", factor.token + 1);
    json.field("text", t.tokens[factor.token].text);
    json.field("pass", factor.pass);
    json.field("probability", t.tokens[factor.token].probability);
    json.field("narrowed", factor.narrowed);
    json.field("spamProduct", factor.spamProduct);
    json.field("hamProduct", factor.hamProduct);
    json.endObject();
  }
  json.endArray();
  json.key("enteredTwice").beginArray();
  for (int32_t i = 0; i < t.tokenCount; ++i) {
    if (e.factorsOf[static_cast<size_t>(i)].size() > 1) json.value(t.tokens[i].text);
  }
  json.endArray();
  json.field("spamProduct", t.result.spamProduct);
  json.field("hamProduct", t.result.hamProduct);
  json.field("probability", t.result.probability);
  json.field("spamFrequency", t.result.spamFrequency);
  json.field("hamFrequency", t.result.hamFrequency);
  json.field("modeLine", e.modeLine);
  json.field("result", e.record);
  json.endObject();
}

// The mode defaults to the setting in force and is replaced by --mode. The message is checked
// before the dictionary is opened. After scoring with a trace, the record is formatted and the
// dictionary closed before the unreadable check, so both exits leave it closed.
int runExplain(Session& session, const Invocation& invocation) {
  const std::string& dictionary = invocation.operands[0];
  const std::string& message = invocation.operands[1];
  int32_t mode = session.filterSettings.calculationMode;
  if (invocation.has("--mode")) {
    long chosen = 0;
    if (!parseNumber(invocation.value("--mode"), 0, 2, &chosen)) {
      return usageError(invocation, "--mode takes 0, 1 or 2");
    }
    mode = static_cast<int32_t>(chosen);
  }
  // '-' is a message read from standard input, shown by that name.
  StandardInputMessage standardInput(session);
  std::string path = message;
  std::string error;
  // Scoring needs a file path, so a standard-input message is scored through standardInput.path(),
  // while the output keeps showing the name given.
  if (message == kStandardInputName) {
    if (!standardInput.read(&error)) return report(kFailure, error);
    path = standardInput.path();
  } else {
    // An empty string means the file opens; anything else is the reason it cannot be read.
    const std::string unreadable = openFailure(session.env(), message);
    if (!unreadable.empty()) return report(kFailure, message + ": " + unreadable);
  }
  if (!openDictionaryQuietly(session, dictionary, &error)) return report(kFailure, error);

  auto explanation = std::make_unique<Explanation>();
  const MessageScore score =
      scoreMessage(session.tokenDictionary, session.filterSettings, path.c_str(),
                   /*dictionaryLoaded=*/true, mode, &explanation->trace);
  // The mode line is set only for a combined score; otherwise it stays empty and prints as such.
  if (score.combined) {
    explanation->modeLine = scoreModeLine(score.calculationMode, score.probability);
  }
  char record[kResultRecordSize];
  formatResultRecord(score, record, sizeof record);
  closeDictionaryQuietly(session);
  explanation->record = record;
  // A negative token count marks an unreadable message. The record formatted for it is still
  // reported.
  if (explanation->trace.tokenCount < 0) {
    return report(kFailure, message + ": cannot be read (Result=" + explanation->record + ")");
  }
  explanation->factorsOf.resize(static_cast<size_t>(explanation->trace.tokenCount));
  // Appends each factor index to its token's list in factor order, so each list is ascending.
  // Example: factors 0, 1 and 2 taken from tokens 4, 2 and 4 give factorsOf[4] = {0, 2} and
  // factorsOf[2] = {1}.
  for (int32_t f = 0; f < explanation->trace.factorCount; ++f) {
    explanation->factorsOf[static_cast<size_t>(explanation->trace.factors[f].token)].push_back(f);
  }
  if (invocation.json()) {
    printJson(invocation.out, session, dictionary, message, *explanation);
  } else {
    printText(invocation.out, session, dictionary, message, *explanation);
  }
  return kSuccess;
}

}  // namespace

// Built once, on the first call. runExplain reads operands 0 and 1 without checking their count,
// and the two counts of 2 here give the DICT MESSAGE operand count.
const CommandSpec& explainCommand() {
  static const CommandSpec spec{
      "explain",
      "DICT MESSAGE|-",
      "show how a message's score comes about, token by token",
      "Scores MESSAGE against DICT exactly as 'cvspamcmd -s DICT MESSAGE' does, and\n"
      "shows every token the scoring tokenizer forms with its occurrences, its\n"
      "counts in the dictionary, its probability and the rule that gave it\n"
      "(unknown 0.4, ham only 0.01, spam only 0.99, or the ratio of the spam\n"
      "frequency to the sum of both frequencies); the factors the combiner took,\n"
      "in order and by pass, with the tokens that entered twice; both products,\n"
      "the combined probability, the mode line and the result record as\n"
      "cvspamcmd -s prints them. MESSAGE '-' reads the message from standard\n"
      "input.\n",
      2,
      2,
      {{"--mode", "N", "calculation mode 0, 1 or 2 instead of the setting in force"},
       {"--json", nullptr, "print one JSON object"}},
      runExplain};
  return spec;
}

}  // namespace util
