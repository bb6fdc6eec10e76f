// stats: what a dictionary holds, read through the same loader and the same
// rules as cvspamcmd, without writing anything.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dictionary/pruning.h"
#include "dictionary/storage.h"
#include "dictionary/token_dictionary.h"
#include "host/filter_settings.h"
#include "scoring/bayesian_combiner.h"
#include "util/output.h"
#include "util/command_line.h"
#include "util/commands.h"
#include "util/dictionary_access.h"
#include "util/recording_reporter.h"
#include "util/score_names.h"
#include "util/json_writer.h"
#include "util/text.h"

namespace util {

namespace {

// Rows by their total count (ham + spam).
struct CountBand {
  // label is printed in both outputs; a total belongs to the band when it lies from low to high.
  const char* label;
  int64_t low;
  int64_t high;  // inclusive
};
// The bands are contiguous and cover every int64 value, so tally puts each row in exactly one
// band. The first band takes totals of zero or less.
constexpr CountBand kBands[] = {
    {"0 or less", INT64_MIN, 0}, {"1", 1, 1},          {"2", 2, 2},
    {"3-9", 3, 9},               {"10-99", 10, 99},    {"100 and more", 100, INT64_MAX},
};
constexpr size_t kBandCount = sizeof kBands / sizeof kBands[0];

// Figures over every row tallied, both those in the table and those beyond it. bands is indexed
// like kBands.
struct RowFigures {
  int64_t rows = 0;
  int64_t bands[kBandCount] = {};
  int64_t rare = 0;           // the first purge test
  int64_t insignificant = 0;  // the second
  int64_t purged = 0;         // either
};

// Counts one row: its band by total count, and the two purge tests with the settings in force.
void tally(RowFigures& figures, const TokenDictionary& dictionary, const FilterSettings& settings,
           int32_t hamCount, int32_t spamCount) {
  ++figures.rows;
  // Summed in 64 bits, so two counts near INT32_MAX cannot overflow.
  const int64_t total = static_cast<int64_t>(hamCount) + spamCount;
  for (size_t band = 0; band < kBandCount; ++band) {
    if (total >= kBands[band].low && total <= kBands[band].high) ++figures.bands[band];
  }
  const bool rare = isRareRow(hamCount, spamCount, settings.minimumTokenCount);
  const bool insignificant =
      isInsignificantRow(dictionary, hamCount, spamCount, settings.purgeSignificance);
  // Each bool adds 0 or 1. A row that fails both tests adds to rare and to insignificant, but only
  // once to purged: 5 rare and 3 insignificant rows, 2 of them both, give purged 6.
  figures.rare += rare;
  figures.insignificant += insignificant;
  figures.purged += rare || insignificant;
}

// Context passed through visitRowsLeftOut's void pointer to tallyLeftOut. rows counts only the
// rows beyond the table.
struct LeftOutTally {
  RowFigures* figures;
  const TokenDictionary* dictionary;
  const FilterSettings* settings;
  int64_t rows;
};

// Tallies one row beyond the table into the shared figures, using the in-memory dictionary and the
// settings for the tests. It returns true for every row.
bool tallyLeftOut(const LoadedEntry& row, void* context) {
  auto* leftOut = static_cast<LeftOutTally*>(context);
  tally(*leftOut->figures, *leftOut->dictionary, *leftOut->settings, row.hamCount, row.spamCount);
  ++leftOut->rows;
  return true;
}

// A row with its spam probability and the rule that tokenSpamProbability reports for it.
struct Strong {
  std::string text;
  int32_t hamCount;
  int32_t spamCount;
  double probability;
  TokenRule rule;
};

// Every row of the dictionary with its probability and rule.
std::vector<Strong> rowsWithProbabilities(const TokenDictionary& dictionary) {
  // Only rows in the in-memory table are ranked, and empty slots with null text are skipped. Rows
  // beyond the table are tallied but never appear among the strongest.
  std::vector<Strong> rows;
  rows.reserve(static_cast<size_t>(dictionary.entryCount));
  for (int32_t i = 0; i < dictionary.entryCount; ++i) {
    const DictionaryEntry& row = dictionary.entries[i];
    if (row.tokenText == nullptr) continue;
    Strong strong{row.tokenText, row.hamCount, row.spamCount, 0.0, TokenRule::Unknown};
    strong.probability =
        tokenSpamProbability(dictionary, row.hamCount, row.spamCount, &strong.rule);
    rows.push_back(std::move(strong));
  }
  return rows;
}

// The count rows whose probability is highest (spam) or lowest (ham);
// among equal probabilities the more often seen comes first.
std::vector<Strong> strongest(std::vector<Strong> rows, bool spam, size_t count) {
  // Orders rows by probability in the chosen direction, then by the count for the chosen class,
  // then by text, so equal rows always come out in the same order.
  auto stronger = [spam](const Strong& a, const Strong& b) {
    if (a.probability != b.probability) {
      return spam ? a.probability > b.probability : a.probability < b.probability;
    }
    const int32_t seenA = spam ? a.spamCount : a.hamCount;
    const int32_t seenB = spam ? b.spamCount : b.hamCount;
    if (seenA != seenB) return seenA > seenB;
    return a.text < b.text;
  };
  // Caps count at the number of rows: a --top above the row count returns every row, and 0 returns
  // none.
  const size_t kept = std::min(count, rows.size());
  // Sorts only the first kept positions; resize then drops the rest.
  std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(kept), rows.end(),
                    stronger);
  rows.resize(kept);
  return rows;
}

// Prints "none" under the title when there are no rows.
void printStrongText(FILE* out, const char* title, const std::vector<Strong>& rows) {
  outf(out, "\n%s:\n", title);
  if (rows.empty()) outf(out, "  none\n");
  for (const Strong& row : rows) {
    outf(out, "  %s spam %9ld  ham %9ld  p=%.6f (%s)\n", padded(quotedToken(row.text), 34).c_str(),
         static_cast<long>(row.spamCount), static_cast<long>(row.hamCount), row.probability,
         ruleName(row.rule));
  }
}

void writeStrongJson(JsonWriter& json, const char* name, const std::vector<Strong>& rows) {
  json.key(name).beginArray();
  for (const Strong& row : rows) {
    json.beginObject();
    json.field("text", row.text);
    json.field("spamCount", row.spamCount);
    json.field("hamCount", row.hamCount);
    json.field("probability", row.probability);
    json.field("rule", ruleName(row.rule));
    json.endObject();
  }
  json.endArray();
}

int runStats(Session& session, const Invocation& invocation) {
  const std::string& path = invocation.operands[0];
  long top = 10;
  // --top must be from 0 to 100000, and is 10 when absent.
  if (invocation.has("--top") && !parseNumber(invocation.value("--top"), 0, 100000, &top)) {
    return usageError(invocation, "--top takes a number from 0 to 100000");
  }
  std::string error;
  std::string warnings;
  // Load warnings are collected here and reported only after the figures are printed.
  if (!openDictionaryQuietly(session, path, &error, &warnings)) return report(kFailure, error);

  RowFigures figures;
  // Tallies the table's rows first, skipping empty slots.
  for (int32_t i = 0; i < session.tokenDictionary.entryCount; ++i) {
    const DictionaryEntry& row = session.tokenDictionary.entries[i];
    if (row.tokenText == nullptr) continue;
    tally(figures, session.tokenDictionary, session.filterSettings, row.hamCount, row.spamCount);
  }
  // Rows of the file beyond the table's room are part of the dictionary
  // too: cvspamcmd keeps them in its saves.
  LeftOutTally leftOut{&figures, &session.tokenDictionary, &session.filterSettings, 0};
  bool leftOutRead = true;
  // Rows beyond the table are visited only when there are any. Their messages go to a
  // RecordingReporter that nothing reads afterward.
  if (session.tokenDictionary.rowsLeftOut != 0) {
    RecordingReporter reporter;
    leftOutRead = visitRowsLeftOut(session.tokenDictionary, tallyLeftOut, &leftOut, reporter);
  }
  std::vector<Strong> rows = rowsWithProbabilities(session.tokenDictionary);
  // The spam call copies rows; only the ham call, which comes last, may move from it.
  const std::vector<Strong> spam = strongest(rows, true, static_cast<size_t>(top));
  const std::vector<Strong> ham = strongest(std::move(rows), false, static_cast<size_t>(top));

  if (invocation.json()) {
    JsonWriter json(invocation.out);
    json.beginObject();
    json.field("path", path);
    json.field("format", formatName(path.c_str()));
    json.field("spamMessages", session.tokenDictionary.spamMessageTotal);
    json.field("hamMessages", session.tokenDictionary.hamMessageTotal);
    // rows counts the table and the rows beyond it together; rowsBeyondTable is the second part
    // alone.
    json.field("rows", figures.rows);
    json.field("rowsInMemory", session.tokenDictionary.entryCount);
    json.field("rowsBeyondTable", leftOut.rows);
    json.key("rowsByTotalCount").beginObject();
    for (size_t band = 0; band < kBandCount; ++band) {
      json.field(kBands[band].label, figures.bands[band]);
    }
    json.endObject();
    writeStrongJson(json, "strongestSpam", spam);
    writeStrongJson(json, "strongestHam", ham);
    json.key("purge").beginObject();
    json.field("minimumTokenCount", session.filterSettings.minimumTokenCount);
    json.field("significance", session.filterSettings.purgeSignificance);
    json.field("rare", figures.rare);
    json.field("insignificant", figures.insignificant);
    json.field("removed", figures.purged);
    // What would remain after a purge.
    json.field("kept", figures.rows - figures.purged);
    json.endObject();
    json.endObject();
  } else {
    outf(invocation.out, "Dictionary:     %s\n", displayText(path).c_str());
    outf(invocation.out, "Format:         %s\n", formatName(path.c_str()));
    outf(invocation.out, "Messages:       %ld spam, %ld ham\n",
         static_cast<long>(session.tokenDictionary.spamMessageTotal),
         static_cast<long>(session.tokenDictionary.hamMessageTotal));
    outf(invocation.out, "Rows:           %lld", static_cast<long long>(figures.rows));
    // The count beyond the table is printed only when there is one.
    if (leftOut.rows > 0) {
      outf(invocation.out, " (%lld beyond the %ld rows a table holds)",
           static_cast<long long>(leftOut.rows), static_cast<long>(kDictionaryRows));
    }
    outf(invocation.out, "\n\nRows by total count (spam + ham):\n");
    for (size_t band = 0; band < kBandCount; ++band) {
      // The zero-or-less band is left out of the text output when it is empty; the JSON output
      // gives every band.
      if (band == 0 && figures.bands[0] == 0) continue;
      outf(invocation.out, "  %-14s %10lld\n", kBands[band].label,
           static_cast<long long>(figures.bands[band]));
    }
    printStrongText(invocation.out, "Strongest spam tokens", spam);
    printStrongText(invocation.out, "Strongest ham tokens", ham);
    outf(invocation.out,
         "\nA purge with the settings in force would remove (nothing is written):\n");
    outf(invocation.out, "  %10lld rows seen fewer than %ld times\n",
         static_cast<long long>(figures.rare),
         static_cast<long>(session.filterSettings.minimumTokenCount));
    outf(invocation.out, "  %10lld rows whose spam and ham shares differ by less than %f\n",
         static_cast<long long>(figures.insignificant), session.filterSettings.purgeSignificance);
    outf(invocation.out, "  %10lld rows in all, leaving %lld\n",
         static_cast<long long>(figures.purged),
         static_cast<long long>(figures.rows - figures.purged));
  }
  // The dictionary is closed once the output is written. The load warning is reported with
  // kSuccess, so it does not change the exit status.
  closeDictionaryQuietly(session);
  if (!warnings.empty()) report(kSuccess, "warning: " + warnings);
  // A failed re-read of the rows beyond the table fails the command, after figures built from
  // whatever rows were visited have already been printed.
  if (!leftOutRead) {
    return report(kFailure, path + ": cannot be read again for the rows beyond the table");
  }
  return kSuccess;
}

}  // namespace

const CommandSpec& statsCommand() {
  // The spec is built on the first call, and every call returns the same object.
  static const CommandSpec spec{
      "stats",
      "DICT",
      "totals, rows by count, strongest tokens and what a purge would remove",
      "Loads DICT as cvspamcmd does and shows its format, message totals and rows,\n"
      "the rows by total count (1, 2, 3-9, 10-99, 100 and more), the strongest spam\n"
      "and ham tokens, and how many rows each test of a purge would remove with the\n"
      "settings in force. Nothing is written.\n",
      1,
      1,
      {{"--top", "N", "how many of the strongest tokens to show (10)"},
       {"--json", nullptr, "print one JSON object"}},
      runStats};
  return spec;
}

}  // namespace util
