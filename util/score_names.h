// Shared by the commands that show scores (explain, stats, lookup, evaluate,
// crossvalidate): the names of the token rules and the calculation modes.
#pragma once

#include <cstdint>

#include "scoring/bayesian_combiner.h"

namespace util {

// "unknown", "ham only", "spam only" or "ratio".
const char* ruleName(TokenRule rule);
// What the combiner of a calculation mode takes.
const char* modeDescription(int32_t mode);

}  // namespace util
