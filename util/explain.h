// Names shared by the subcommands that show scores.
#pragma once

#include <cstdint>

#include "scoring/bayesian_combiner.h"
#include "util/command_line.h"

namespace util {

// "unknown", "ham only", "spam only" or "ratio".
const char* ruleName(TokenRule rule);
// What the combiner of a calculation mode takes.
const char* modeDescription(int32_t mode);



}  // namespace util
