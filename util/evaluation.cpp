/*
 * Scores the files of a spam folder and a ham folder against the session's loaded dictionary in
 * one or more calculation modes, then turns the scores into decile tallies, catch and
 * false-positive rates and a recommended mode and threshold. scoreFilesInModes does the reading:
 * it resets the dictionary's phrase state to the given start, tokenizes each file once and
 * combines its tokens in every mode. evaluateModes runs it over both folders and hands each mode's
 * lists to tallyOf, rateCurve and countAtOrAbove. recommend searches the finished Evaluation, and
 * recommendationSentence words its result.
 */
#include "util/evaluation.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "dictionary/token_dictionary.h"
#include "host/filter_settings.h"
#include "message/message_tokens.h"
#include "platform/platform.h"
#include "scoring/bayesian_combiner.h"
#include "scoring/folder_search.h"
#include "scoring/message_scoring.h"
#include "util/command_line.h"

namespace util {

// Splits text at each comma and parses every item through parseNumber as 0 to 2; "2,0" gives {2,
// 0}, while "1,1" or any item parseNumber rejects fails the whole list and leaves modes holding
// the items accepted before it.
bool parseModes(const std::string& text, std::vector<int32_t>* modes) {
  modes->clear();
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    // When no comma follows, npos as the length takes the rest of the text.
    const std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
    long mode = 0;
    if (!parseNumber(item, 0, 2, &mode)) return false;
    for (int32_t earlier : *modes) {
      if (earlier == mode) return false;
    }
    modes->push_back(static_cast<int32_t>(mode));
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// A copy of the state the load left; scoring assigns the session's phrase state, so take this
// before any scoring to start every run from the loaded one.
PhraseState phraseStartOfLoad(const Session& session) { return session.tokenDictionary.phrase; }

std::vector<std::vector<ScoredMessage>> scoreFilesInModes(Session& session,
                                                          const std::string& folder,
                                                          const std::vector<std::string>& names,
                                                          const std::vector<int32_t>& modes,
                                                          const PhraseState& start) {
  // Every entry starts at decile -1, so a file skipped below stays unread in every mode's tally.
  std::vector<std::vector<ScoredMessage>> scored(modes.size(),
                                                 std::vector<ScoredMessage>(names.size()));
  TokenDictionary& tokenDictionary = session.tokenDictionary;
  // Overwrites the session's phrase state; after the loop it holds what the last message left, not
  // start.
  tokenDictionary.phrase = start;
  // One token list for the folder; it is large for the stack.
  const std::unique_ptr<MessageTokens> message(new MessageTokens);
  for (size_t i = 0; i < names.size(); ++i) {
    char path[kFolderPathSize];
    // When the full path cannot be built, the file keeps decile -1 in every mode and is shown by
    // folder and name joined with the separator.
    if (!buildFolderPath(path, sizeof path, folder.c_str(), names[i].c_str())) {
      // Verification counts it without scoring it: no decile.
      for (auto& mode : scored) mode[i].path = folder + CVSPAM_PATH_SEPARATOR + names[i];
      continue;
    }
    for (auto& mode : scored) mode[i].path = path;
    // The tokens, and the phrase state they leave, are the same in every
    // mode: the message is read and cut once, and combined in each mode.
    ScoreResult tokenized = freshScoreResult();
    bool outOfMemory = false;
    // A file that cannot be read also keeps decile -1 in every mode; its path is already set.
    if (!readScoringTokens(tokenDictionary, session.filterSettings, path, *message, tokenized, &outOfMemory)) continue;
    for (size_t m = 0; m < modes.size(); ++m) {
      const MessageScore score = combineScore(tokenDictionary, *message, tokenized, outOfMemory,
                                              /*dictionaryLoaded=*/true, modes[m]);
      ScoredMessage& entry = scored[m][i];
      entry.decile = score.decile();
      // A negative decile means this mode gave no score; sp, wc and wf stay 0 and the message
      // counts as unread.
      if (entry.decile < 0) continue;
      // The SP the result record holds, as verification reads it.
      entry.sp = score.printedSp();
      entry.wc = score.wc;
      entry.wf = score.wf;
    }
    freeMessageTokens(*message);
  }
  return scored;
}

std::vector<ScoredMessage> scoreFiles(Session& session, const std::string& folder,
                                      const std::vector<std::string>& names, int32_t mode,
                                      const PhraseState& start) {
  return std::move(scoreFilesInModes(session, folder, names, {mode}, start).front());
}

// Each message with a decile adds one to deciles[decile], so that decile must be below
// kDecileCount; files always equals unread plus the sum of the deciles.
ClassTally tallyOf(const std::vector<ScoredMessage>& messages) {
  ClassTally tally;
  tally.files = static_cast<int32_t>(messages.size());
  for (const ScoredMessage& message : messages) {
    if (message.decile < 0) {
      ++tally.unread;
    } else {
      ++tally.deciles[message.decile];
    }
  }
  return tally;
}

int32_t countAtOrAbove(const std::vector<ScoredMessage>& messages, double threshold) {
  int32_t count = 0;
  for (const ScoredMessage& message : messages) {
    if (message.decile >= 0 && message.sp >= threshold) ++count;
  }
  return count;
}

double rateOf(int32_t count, int32_t of) {
  // With of 0, nothing scored, every rate is 0 rather than a division by zero.
  return of == 0 ? 0.0 : static_cast<double>(count) / static_cast<double>(of);
}

RateCurve rateCurve(const ClassTally& spam, const ClassTally& ham) {
  RateCurve curve{};
  int32_t spamAbove = 0;
  int32_t hamAbove = 0;
  // A message at or above threshold 10k is one in decile k or higher.
  for (int decile = kDecileCount - 1; decile >= 0; --decile) {
    spamAbove += spam.deciles[decile];
    hamAbove += ham.deciles[decile];
    curve.catchRate[decile] = rateOf(spamAbove, spam.scored());
    curve.falsePositiveRate[decile] = rateOf(hamAbove, ham.scored());
  }
  return curve;
}

namespace {

ModeEvaluation evaluationOf(int32_t mode, std::vector<ScoredMessage> spam,
                            std::vector<ScoredMessage> ham, int threshold) {
  ModeEvaluation result;
  result.mode = mode;
  result.spam = std::move(spam);
  result.ham = std::move(ham);
  result.spamTally = tallyOf(result.spam);
  result.hamTally = tallyOf(result.ham);
  result.curve = rateCurve(result.spamTally, result.hamTally);
  result.spamCaught = countAtOrAbove(result.spam, threshold);
  result.hamFlagged = countAtOrAbove(result.ham, threshold);
  return result;
}

}  // namespace

ModeEvaluation evaluateMode(Session& session, int32_t mode, const std::string& spamFolder,
                            const std::vector<std::string>& spamNames, const std::string& hamFolder,
                            const std::vector<std::string>& hamNames, const PhraseState& start,
                            int threshold) {
  return std::move(evaluateModes(session, {mode}, spamFolder, spamNames, hamFolder, hamNames,
                                 start, threshold)
                       .front());
}

std::vector<ModeEvaluation> evaluateModes(Session& session, const std::vector<int32_t>& modes,
                                          const std::string& spamFolder,
                                          const std::vector<std::string>& spamNames,
                                          const std::string& hamFolder,
                                          const std::vector<std::string>& hamNames,
                                          const PhraseState& start, int threshold) {
  // Each folder as its own verification run: a new process each time.
  std::vector<std::vector<ScoredMessage>> spam =
      scoreFilesInModes(session, spamFolder, spamNames, modes, start);
  // The ham folder starts from start again, not from where the spam folder left the phrase state.
  std::vector<std::vector<ScoredMessage>> ham =
      scoreFilesInModes(session, hamFolder, hamNames, modes, start);
  std::vector<ModeEvaluation> results;
  results.reserve(modes.size());
  for (size_t m = 0; m < modes.size(); ++m) {
    results.push_back(evaluationOf(modes[m], std::move(spam[m]), std::move(ham[m]), threshold));
  }
  return results;
}

}  // namespace util

namespace util {

// Tries every whole threshold 0 to 100 in each mode whose spam and ham both have scored messages;
// a mode with either class empty is skipped.
Recommendation recommend(const Evaluation& e) {
  Recommendation best;
  for (const ModeEvaluation& m : e.modes) {
    const int32_t spamScored = m.spamTally.scored();
    const int32_t hamScored = m.hamTally.scored();
    if (spamScored == 0 || hamScored == 0) continue;
    for (int threshold = 0; threshold <= 100; ++threshold) {
      const int32_t caught = countAtOrAbove(m.spam, threshold);
      const int32_t flagged = countAtOrAbove(m.ham, threshold);
      // Counted, not divided, so that a rate exactly at the limit is within it.
      if (static_cast<double>(flagged) > e.maxFalsePositive * hamScored + 1e-9) continue;
      Recommendation candidate{true, m.mode, threshold, rateOf(caught, spamScored),
                               rateOf(flagged, hamScored)};
      // On equal catch rates the lower false-positive rate wins, then the mode in force; within
      // one mode only a threshold strictly nearer e.threshold wins, so the lower of two equally
      // near ones stays, and between two modes neither in force the earlier one stays.
      bool better = !best.found || candidate.catchRate > best.catchRate;
      if (best.found && candidate.catchRate == best.catchRate) {
        if (candidate.falsePositiveRate != best.falsePositiveRate) {
          better = candidate.falsePositiveRate < best.falsePositiveRate;
        } else if ((candidate.mode == e.modeInForce) != (best.mode == e.modeInForce)) {
          better = candidate.mode == e.modeInForce;
        } else if (candidate.mode == best.mode) {
          better = std::abs(threshold - e.threshold) < std::abs(best.threshold - e.threshold);
        }
      }
      if (better) best = candidate;
    }
  }
  return best;
}

namespace {

std::string percentText(double rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f%%", rate * 100.0);
  return text;
}

}  // namespace

std::string recommendationSentence(const Evaluation& e) {
  const std::string limit = percentText(e.maxFalsePositive);
  std::string inForce;
  // A mode in force is mentioned only when it is 0 or above.
  if (e.modeInForce >= 0) inForce = "; the mode in force is " + std::to_string(e.modeInForce);
  const Recommendation& r = e.recommendation;
  if (!r.found) {
    return "Recommendation: none, since no mode and threshold evaluated keeps false positives "
           "within " + limit + inForce + ".";
  }
  return "Recommendation: mode " + std::to_string(r.mode) + " at threshold " +
         std::to_string(r.threshold) + ", which catches " + percentText(r.catchRate) +
         " of the spam with " + percentText(r.falsePositiveRate) +
         " false positives (at most " + limit + ")" + inForce + ".";
}

}  // namespace util
