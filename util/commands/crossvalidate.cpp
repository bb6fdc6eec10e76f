// crossvalidate: how well dictionaries trained from a corpus score the
// messages they were not trained on. Each folder's message files are dealt
// round robin, by listing position, into K folds; for each fold a
// dictionary is created from the other folds exactly as cvspamcmd -c
// creates one (the same interleaved training, the same purge, the same
// save and load), but in memory, and the held-out fold is scored in each
// mode as two -v runs would score it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "procedures/command_procedures.h"
#include "dictionary/token_dictionary.h"
#include "util/output.h"
#include "util/command_line.h"
#include "util/commands.h"
#include "util/dictionary_access.h"
#include "util/recording_reporter.h"
#include "util/evaluation.h"
#include "util/score_names.h"
#include "util/json_writer.h"
#include "util/memory_files.h"
#include "util/text.h"

namespace util {

namespace {

// Holds one fold's file lists and the results runCrossvalidate fills in. The test and training
// lists come from deal, dictionaryRows comes from the dictionary opened after creation, and modes
// comes from evaluateModes. printJson and printText read fold.modes[i] for every index i of the
// modes vector, so every fold needs one entry per mode asked for.
struct Fold {
  std::vector<std::string> spamTest;
  std::vector<std::string> hamTest;
  std::vector<std::string> spamTraining;
  std::vector<std::string> hamTraining;
  // The entry count of the dictionary built from this fold's training lists, read while that
  // dictionary is open.
  long dictionaryRows = 0;
  std::vector<ModeEvaluation> modes;  // in the order of the modes asked for
};

// Deals names round robin: position i goes to fold i mod K.
void deal(const std::vector<std::string>& names, int folds, int fold,
          std::vector<std::string>* test, std::vector<std::string>* training) {
  // Each name goes to exactly one of the two lists, and across all K folds each name is held out
  // once. Example: 7 names and K = 3, fold 1 tests positions 1 and 4 and trains on 0, 2, 3, 5 and
  // 6. Test sizes differ by at most one, and the first (size mod K) folds get the extra file.
  for (size_t i = 0; i < names.size(); ++i) {
    (static_cast<int>(i % static_cast<size_t>(folds)) == fold ? test : training)
        ->push_back(names[i]);
  }
}

// Summarises one rate across the folds of one mode.
struct Spread {
  double mean = 0;
  double deviation = 0;  // sample standard deviation, over K - 1
  double minimum = 0;
  double maximum = 0;
};

// Uses two passes: the mean first, then the squared distances from it. Example: for 0.9, 0.8 and
// 1.0 the mean is 0.9, the squares sum to 0.02, the deviation is sqrt(0.02 / 2) = 0.1, the minimum
// is 0.8 and the maximum is 1.0.
Spread spreadOf(const std::vector<double>& values) {
  Spread s;
  // An empty input returns all zeros, and this guard keeps min_element and max_element from being
  // dereferenced at end().
  if (values.empty()) return s;
  double sum = 0;
  for (double v : values) sum += v;
  s.mean = sum / static_cast<double>(values.size());
  double squares = 0;
  for (double v : values) squares += (v - s.mean) * (v - s.mean);
  // A single value has no spread; dividing by size - 1 would divide by zero.
  s.deviation =
      values.size() > 1 ? std::sqrt(squares / static_cast<double>(values.size() - 1)) : 0.0;
  s.minimum = *std::min_element(values.begin(), values.end());
  s.maximum = *std::max_element(values.begin(), values.end());
  return s;
}

// The denominators are the tallies' scored counts, not their file counts.
double catchRate(const ModeEvaluation& m) { return rateOf(m.spamCaught, m.spamTally.scored()); }
double falsePositiveRate(const ModeEvaluation& m) {
  return rateOf(m.hamFlagged, m.hamTally.scored());
}

// Takes the rate as a function pointer so that catchRate and falsePositiveRate share one loop. It
// yields one value per fold, in fold order, for the mode at modeIndex.
std::vector<double> ratesOf(const std::vector<Fold>& folds, size_t modeIndex,
                            double (*rate)(const ModeEvaluation&)) {
  std::vector<double> rates;
  for (const Fold& fold : folds) rates.push_back(rate(fold.modes[modeIndex]));
  return rates;
}

void writeSpreadJson(JsonWriter& json, const char* name, const Spread& s) {
  json.key(name).beginObject();
  json.field("mean", s.mean);
  json.field("standardDeviation", s.deviation);
  json.field("min", s.minimum);
  json.field("max", s.maximum);
  json.endObject();
}

void writeNames(JsonWriter& json, const char* name, const std::vector<std::string>& names) {
  json.key(name).beginArray();
  for (const std::string& file : names) json.value(file);
  json.endArray();
}

// Writes, per mode, each fold's deciles, counts and rates, followed by the spread of those same
// rates. It then writes the held-out lists once per fold, outside the modes array.
void printJson(FILE* out, const std::string& spamFolder, const std::string& hamFolder,
               int threshold, const std::vector<int32_t>& modes, const std::vector<Fold>& folds) {
  JsonWriter json(out);
  json.beginObject();
  json.field("spamFolder", spamFolder);
  json.field("hamFolder", hamFolder);
  // This is K, because runCrossvalidate sizes results to the number of folds.
  json.field("folds", static_cast<int32_t>(folds.size()));
  json.field("threshold", static_cast<int32_t>(threshold));
  json.key("modes").beginArray();
  for (size_t i = 0; i < modes.size(); ++i) {
    json.beginObject();
    json.field("mode", modes[i]);
    json.key("folds").beginArray();
    for (const Fold& fold : folds) {
      const ModeEvaluation& m = fold.modes[i];
      json.beginObject();
      json.key("spamDeciles").beginArray();
      for (int d = 0; d < kDecileCount; ++d) json.value(m.spamTally.deciles[d]);
      json.endArray();
      json.key("hamDeciles").beginArray();
      for (int d = 0; d < kDecileCount; ++d) json.value(m.hamTally.deciles[d]);
      json.endArray();
      json.field("spamUnread", m.spamTally.unread);
      json.field("hamUnread", m.hamTally.unread);
      json.field("spamCaught", m.spamCaught);
      json.field("hamFlagged", m.hamFlagged);
      json.field("catchRate", catchRate(m));
      json.field("falsePositiveRate", falsePositiveRate(m));
      json.endObject();
    }
    json.endArray();
    // These spreads are computed from the very per-fold rates written just above.
    writeSpreadJson(json, "catchRate", spreadOf(ratesOf(folds, i, catchRate)));
    writeSpreadJson(json, "falsePositiveRate", spreadOf(ratesOf(folds, i, falsePositiveRate)));
    json.endObject();
  }
  json.endArray();
  // The held-out lists and dictionary rows do not depend on the mode, so they appear once per fold
  // rather than once per mode.
  json.key("heldOut").beginArray();
  for (const Fold& fold : folds) {
    json.beginObject();
    json.field("dictionaryRows", static_cast<int64_t>(fold.dictionaryRows));
    writeNames(json, "spam", fold.spamTest);
    writeNames(json, "ham", fold.hamTest);
    json.endObject();
  }
  json.endArray();
  json.endObject();
}

// spamFiles and hamFiles are the full listing counts, passed in because each fold holds only its
// own share of the files.
void printText(FILE* out, const std::string& spamFolder, const std::string& hamFolder,
               int threshold, const std::vector<int32_t>& modes, const std::vector<Fold>& folds,
               size_t spamFiles, size_t hamFiles) {
  outf(out, "Spam:       %s (%llu files)\n", displayText(spamFolder).c_str(),
       static_cast<unsigned long long>(spamFiles));
  outf(out, "Ham:        %s (%llu files)\n", displayText(hamFolder).c_str(),
       static_cast<unsigned long long>(hamFiles));
  outf(out, "Folds:      %llu, dealt round robin by listing position\n",
       static_cast<unsigned long long>(folds.size()));
  outf(out, "Threshold:  %d\n", threshold);
  for (size_t i = 0; i < modes.size(); ++i) {
    outf(out, "\nMode %d, %s\n", static_cast<int>(modes[i]), modeDescription(modes[i]));
    // The header widths match the row format below, so the headings sit over their columns.
    outf(out, "  %-8s %8s %8s %8s %13s %19s\n", "fold", "rows", "spam", "ham", "catch rate %",
         "false-positive %");
    for (size_t f = 0; f < folds.size(); ++f) {
      const ModeEvaluation& m = folds[f].modes[i];
      // Folds are numbered from 1. The spam and ham columns show the held-out file counts, unread
      // files included.
      outf(out, "  %-8llu %8ld %8ld %8ld %13.2f %19.2f\n",
           static_cast<unsigned long long>(f + 1), folds[f].dictionaryRows,
           static_cast<long>(m.spamTally.files), static_cast<long>(m.hamTally.files),
           catchRate(m) * 100.0, falsePositiveRate(m) * 100.0);
    }
    const Spread caught = spreadOf(ratesOf(folds, i, catchRate));
    const Spread flagged = spreadOf(ratesOf(folds, i, falsePositiveRate));
    // The four summary rows reuse the row layout with blank count columns, so mean, std dev, min
    // and max line up under the two rate columns.
    for (const auto& [label, a, b] :
         {std::make_tuple("mean", caught.mean, flagged.mean),
          std::make_tuple("std dev", caught.deviation, flagged.deviation),
          std::make_tuple("min", caught.minimum, flagged.minimum),
          std::make_tuple("max", caught.maximum, flagged.maximum)}) {
      outf(out, "  %-8s %8s %8s %8s %13.2f %19.2f\n", label, "", "", "", a * 100.0, b * 100.0);
    }
  }
}

// Parses the options, lists both folders and checks their sizes. It then builds, scores and
// discards one in-memory dictionary per fold, and prints only after every fold has succeeded. Any
// failure returns a report and prints no results.
int runCrossvalidate(Session& session, const Invocation& invocation) {
  const std::string& spamFolder = invocation.operands[0];
  const std::string& hamFolder = invocation.operands[1];
  // The defaults of 5 folds, modes 0, 1 and 2, and threshold 90 match the option help in the spec.
  long folds = 5;
  if (invocation.has("--folds") && !parseNumber(invocation.value("--folds"), 2, 1000, &folds)) {
    return usageError(invocation, "--folds takes a whole number from 2 to 1000");
  }
  std::vector<int32_t> modes{0, 1, 2};
  if (invocation.has("--modes") && !parseModes(invocation.value("--modes"), &modes)) {
    return usageError(invocation, "--modes takes a list of 0, 1 and 2, such as 0,2");
  }
  long threshold = 90;
  if (invocation.has("--threshold") &&
      !parseNumber(invocation.value("--threshold"), 0, 100, &threshold)) {
    return usageError(invocation, "--threshold takes a whole number from 0 to 100");
  }

  std::vector<std::string> spamNames;
  std::vector<std::string> hamNames;
  std::string error;
  if (!listMessageFiles(session.env(), spamFolder, &spamNames, &error) ||
      !listMessageFiles(session.env(), hamFolder, &hamNames, &error)) {
    return report(kFailure, error);
  }
  // Each folder needs at least K files so that every fold holds out at least one file of each
  // class. Example: 3 spam files with K = 5 would leave folds 4 and 5 testing no spam.
  for (const auto* names : {&spamNames, &hamNames}) {
    if (names->size() < static_cast<size_t>(folds)) {
      return report(kFailure, (names == &spamNames ? spamFolder : hamFolder) + ": " +
                                  std::to_string(names->size()) + " message files, fewer than " +
                                  std::to_string(folds) + " folds");
    }
  }

  // Every dictionary file of the run, its lock and a cleanse's copy among
  // them, is kept in memory.
  MemoryFiles memory(session);
  // Every fold reuses this one path. The file is removed at the end of each iteration, so the next
  // fold's creation starts with no file there.
  const std::string dictionary = MemoryFiles::path("fold.txt");
  std::vector<Fold> results(static_cast<size_t>(folds));
  for (int f = 0; f < folds; ++f) {
    Fold& fold = results[static_cast<size_t>(f)];
    deal(spamNames, static_cast<int>(folds), f, &fold.spamTest, &fold.spamTraining);
    deal(hamNames, static_cast<int>(folds), f, &fold.hamTest, &fold.hamTraining);
    // A fresh reporter per fold keeps the failure text limited to this fold's creation.
    RecordingReporter reporter;
    // The return value is not examined; success is judged below by whether the dictionary can be
    // opened.
    createDictionaryFromLists(session, spamFolder.c_str(), fold.spamTraining, hamFolder.c_str(),
                              fold.hamTraining, dictionary.c_str(), reporter);
    if (!openDictionaryQuietly(session, dictionary, &error)) {
      // The reporter's recorded failure lines, if any, are appended in parentheses after the fold
      // number.
      const std::string lines = reporter.failureText();
      return report(kFailure, "fold " + std::to_string(f + 1) + ": the dictionary was not created" +
                                  (lines.empty() ? "" : " (" + lines + ")"));
    }
    fold.dictionaryRows = session.tokenDictionary.entryCount;
    // Taken right after the load and before any scoring, then handed to evaluateModes for every
    // mode of this fold.
    const PhraseState start = phraseStartOfLoad(session);
    fold.modes = evaluateModes(session, modes, spamFolder, fold.spamTest, hamFolder, fold.hamTest,
                               start, static_cast<int>(threshold));
    // The dictionary is closed before its memory file is removed, so the session no longer has it
    // open when it goes.
    closeDictionaryQuietly(session);
    memory.removeFile(dictionary.c_str());
  }

  // Output is written only here, after the loop, so a failing fold prints its report and nothing
  // else.
  if (invocation.json()) {
    printJson(invocation.out, spamFolder, hamFolder, static_cast<int>(threshold), modes, results);
  } else {
    printText(invocation.out, spamFolder, hamFolder, static_cast<int>(threshold), modes, results,
              spamNames.size(), hamNames.size());
  }
  return kSuccess;
}

}  // namespace

// Built once, on the first call. runCrossvalidate reads operands 0 and 1 without checking their
// count, and the two counts of 2 here give the SPAMDIR HAMDIR operand count.
const CommandSpec& crossvalidateCommand() {
  static const CommandSpec spec{
      "crossvalidate",
      "SPAMDIR HAMDIR",
      "K-fold cross-validation of dictionaries trained as cvspamcmd -c trains them",
      "Deals the message files of SPAMDIR and of HAMDIR, each in listing order,\n"
      "round robin into K folds (file i goes to fold i mod K). For each fold it\n"
      "creates a dictionary from the other folds' files exactly as 'cvspamcmd -c'\n"
      "creates one (the same interleaved training, cleanse of a full table, purge\n"
      "and save), in memory, and scores the held-out files in each mode as two\n"
      "'cvspamcmd -v' runs over folders holding just those files would. It\n"
      "reports per mode the catch rate (spam at or above the threshold) and the\n"
      "false-positive rate (ham at or above it) of each fold, and their mean,\n"
      "standard deviation (over K - 1), minimum and maximum. No dictionary and no\n"
      "other file is written.\n",
      2,
      2,
      {{"--folds", "K", "the number of folds, at least 2 (default 5)"},
       {"--modes", "LIST", "the modes to score in, such as 0,2 (default 0,1,2)"},
       {"--threshold", "N", "the SP (0 to 100) at or above which a message is spam (default 90)"},
       {"--json", nullptr, "print one JSON object"}},
      runCrossvalidate};
  return spec;
}

}  // namespace util
