// Scoring whole folders as cvspamcmd -v scores them, message by message,
// and the rates that measure a dictionary: how much spam it catches and how
// much ham it flags at a threshold of the spam probability (SP).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "procedures/session.h"
#include "scoring/folder_verification.h"
#include "util/file_access.h"

namespace util {

// Parses a list of modes such as "0,2": each 0, 1 or 2, at most once, in
// the order given. False when text is not one.
bool parseModes(const std::string& text, std::vector<int32_t>* modes);

// One message file as one verification run scored it.
struct ScoredMessage {
  std::string path;
  int decile = -1;  // -1: the file was not read and holds no decile
  double sp = 0.0;  // the record's SP, WC and WF when it has a decile
  long wc = 0;
  long wf = 0;
};

// The phrase state that the dictionary the session loaded now leaves a new
// process in.
PhraseState phraseStartOfLoad(const Session& session);

// Scores the named files of folder against the loaded dictionary in mode,
// as one 'cvspamcmd -v' run over a folder listing those files: one after
// the other, the phrase state set to start before the first and carried
// from each message to the next. The scoring's own lines are held back.
std::vector<ScoredMessage> scoreFiles(Session& session, const std::string& folder,
                                      const std::vector<std::string>& names, int32_t mode,
                                      const PhraseState& start);

// The same in several modes at once, one list of scores per mode in the
// order of modes: each message is read and cut into tokens once, and its
// tokens combined in every mode. The scores are those scoreFiles gives in
// each mode alone.
std::vector<std::vector<ScoredMessage>> scoreFilesInModes(Session& session,
                                                          const std::string& folder,
                                                          const std::vector<std::string>& names,
                                                          const std::vector<int32_t>& modes,
                                                          const PhraseState& start);

// What a run of one class of messages came to.
struct ClassTally {
  int32_t files = 0;
  int32_t unread = 0;  // files without a decile
  int32_t deciles[kDecileCount] = {};
  int32_t scored() const { return files - unread; }
};

ClassTally tallyOf(const std::vector<ScoredMessage>& messages);

// How many of the messages with a decile have an SP at or above threshold.
int32_t countAtOrAbove(const std::vector<ScoredMessage>& messages, double threshold);

// count / of, or 0 when of is 0.
double rateOf(int32_t count, int32_t of);

// The catch rate (spam at or above the threshold, of the spam scored) and
// the false-positive rate (ham at or above it, of the ham scored) at each
// decile threshold 0, 10, ..., 90, from the decile counts.
struct RateCurve {
  double catchRate[kDecileCount];
  double falsePositiveRate[kDecileCount];
};
RateCurve rateCurve(const ClassTally& spam, const ClassTally& ham);

// One calculation mode's scores of both folders and what they come to.
struct ModeEvaluation {
  int32_t mode = 0;
  std::vector<ScoredMessage> spam;
  std::vector<ScoredMessage> ham;
  ClassTally spamTally;
  ClassTally hamTally;
  RateCurve curve{};
  int32_t spamCaught = 0;  // spam at or above the threshold
  int32_t hamFlagged = 0;  // ham at or above the threshold
};

// Scores both folders in mode and works out its tallies and rates.
ModeEvaluation evaluateMode(Session& session, int32_t mode, const std::string& spamFolder,
                            const std::vector<std::string>& spamNames, const std::string& hamFolder,
                            const std::vector<std::string>& hamNames, const PhraseState& start,
                            int threshold);

// The same for every mode of modes, in their order, reading each message of
// the folders once for them all.
std::vector<ModeEvaluation> evaluateModes(Session& session, const std::vector<int32_t>& modes,
                                          const std::string& spamFolder,
                                          const std::vector<std::string>& spamNames,
                                          const std::string& hamFolder,
                                          const std::vector<std::string>& hamNames,
                                          const PhraseState& start, int threshold);

// The mode and whole threshold with the highest catch rate whose
// false-positive rate stays within a limit.
struct Recommendation {
  bool found = false;
  int32_t mode = 0;
  int threshold = 0;
  double catchRate = 0.0;
  double falsePositiveRate = 0.0;
};

// An evaluate run: the dictionary, the folders, the threshold and each mode.
struct Evaluation {
  std::string dictionary;
  std::string format;
  long spamMessages = 0;  // the dictionary's message totals and rows
  long hamMessages = 0;
  long rows = 0;
  std::string spamFolder;
  std::string hamFolder;
  int threshold = 90;
  std::vector<ModeEvaluation> modes;
  int32_t modeInForce = -1;        // the calculation mode of the settings
  double maxFalsePositive = 0.005;  // the limit the recommendation keeps to
  Recommendation recommendation;
  bool logFalsePositives = false;  // the rate chart's false-positive axis
};

// Of every mode evaluated and every whole threshold from 0 to 100, the one
// with the highest catch rate whose false-positive rate is at most
// e.maxFalsePositive; of equal rates, the mode in force and the threshold
// nearest e.threshold. None when no such pair (or nothing scored).
Recommendation recommend(const Evaluation& e);

// The recommendation as the one sentence that opens the report.
std::string recommendationSentence(const Evaluation& e);

// The report as one self-contained HTML page: per mode, the spam and the
// ham distributions over the deciles overlaid in an SVG chart with the
// tables; and one SVG chart of the catch rate against the false-positive
// rate of every mode, the latter on a linear or a logarithmic axis.
std::string htmlReport(const Evaluation& evaluation);

}  // namespace util
