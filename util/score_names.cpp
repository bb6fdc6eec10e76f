// The names of the token rules and the calculation modes, as the commands
// that show scores print them.
#include "util/score_names.h"

namespace util {

const char* ruleName(TokenRule rule) {
  switch (rule) {
    case TokenRule::Unknown:
      return "unknown";
    case TokenRule::HamOnly:
      return "ham only";
    case TokenRule::SpamOnly:
      return "spam only";
    case TokenRule::Ratio:
      return "ratio";
  }
  return "unknown";
}

const char* modeDescription(int32_t mode) {
  switch (mode) {
    case 0:
      return "by probability: the 8 lowest, and the 8 highest of more than 8 tokens";
    case 1:
      return "by occurrences: the 8 most frequent tokens, the most frequent first";
    default:
      return "by weight (occurrences x probability): the 7 lowest, and the 7 highest of more "
             "than 7 tokens";
  }
}

}  // namespace util
