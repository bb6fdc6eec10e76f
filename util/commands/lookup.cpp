// lookup: the counts, probability and rule of tokens in a dictionary, read
// through the same loader and the same rules as cvspamcmd, without writing
// anything.
#include <cstdio>
#include <string>

#include "dictionary/token_dictionary.h"
#include "scoring/bayesian_combiner.h"
#include "util/output.h"
#include "util/command_line.h"
#include "util/commands.h"
#include "util/dictionary_access.h"
#include "util/json_writer.h"
#include "util/score_names.h"
#include "util/text.h"

namespace util {

namespace {

// Opens the dictionary without writing to it, then prints each token's counts, probability and
// rule, as text lines or as one JSON object. A dictionary that cannot be opened fails before
// anything is printed.
int runLookup(Session& session, const Invocation& invocation) {
  const std::string& path = invocation.operands[0];
  std::string error;
  if (!openDictionaryQuietly(session, path, &error)) return report(kFailure, error);
  const bool json = invocation.json();
  // writer stays null without --json and is used only inside json branches.
  JsonWriter* writer = nullptr;
  // jsonWriter is built either way, so writer can point at it for the whole function.
  JsonWriter jsonWriter(invocation.out);
  if (json) {
    writer = &jsonWriter;
    writer->beginObject();
    writer->field("path", path);
    writer->field("spamMessages", session.tokenDictionary.spamMessageTotal);
    writer->field("hamMessages", session.tokenDictionary.hamMessageTotal);
    writer->key("tokens").beginArray();
  }
  for (size_t i = 1; i < invocation.operands.size(); ++i) {
    const std::string& token = invocation.operands[i];
    // The counts start at 0 and are filled by lookupTokenCounts, whose nonzero return means the
    // token is in the dictionary.
    TokenCounts counts{token.c_str(), 0, 0};
    const bool found = lookupTokenCounts(session.tokenDictionary, counts) != 0;
    TokenRule rule = TokenRule::Unknown;
    // A token that is not found is not scored: it gets 0.4 with the Unknown rule.
    double probability = 0.4;
    if (found) {
      // tokenSpamProbability takes the ham count before the spam count, and it sets rule to the
      // rule it used.
      probability =
          tokenSpamProbability(session.tokenDictionary, counts.hamCount, counts.spamCount, &rule);
    }
    if (json) {
      writer->beginObject();
      writer->field("text", token);
      writer->field("found", found);
      // Counts are written only for tokens that were found. An unknown token still gets its
      // probability and rule.
      if (found) {
        writer->field("spamCount", counts.spamCount);
        writer->field("hamCount", counts.hamCount);
      }
      writer->field("probability", probability);
      writer->field("rule", ruleName(rule));
      writer->endObject();
    } else if (found) {
      outf(invocation.out, "%s\tspam %ld\tham %ld\tp=%.6f (%s)\n", quotedToken(token).c_str(),
           static_cast<long>(counts.spamCount), static_cast<long>(counts.hamCount), probability,
           ruleName(rule));
    } else {
      outf(invocation.out, "%s\tunknown\tp=%.6f\n", quotedToken(token).c_str(), probability);
    }
  }
  if (json) {
    writer->endArray();
    writer->endObject();
  }
  // The dictionary is closed only after every token has been printed.
  closeDictionaryQuietly(session);
  return kSuccess;
}

}  // namespace

// The counts 2 and -1 follow the usage line: DICT and at least one TOKEN.
const CommandSpec& lookupCommand() {
  static const CommandSpec spec{
      "lookup",
      "DICT TOKEN...",
      "the counts and probability of tokens, or that they are unknown",
      "Looks each TOKEN up in DICT as scoring does (the whole text, case and all;\n"
      "quote a phrase as one argument) and shows its spam and ham counts, its\n"
      "probability and the rule that gave it.\n",
      2,
      -1,
      {{"--json", nullptr, "print one JSON object"}},
      runLookup};
  return spec;
}

}  // namespace util
