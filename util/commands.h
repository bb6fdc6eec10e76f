// The table rows of every subcommand, each defined in util/commands/NAME.cpp
// beside the command's run function.
#pragma once

#include "util/command_line.h"

namespace util {

const CommandSpec& explainCommand();
const CommandSpec& classifyCommand();
const CommandSpec& statsCommand();
const CommandSpec& lookupCommand();
const CommandSpec& convertCommand();
const CommandSpec& trainCommand();
const CommandSpec& restoreCommand();
const CommandSpec& importCommand();
const CommandSpec& settingsCommand();
const CommandSpec& evaluateCommand();
const CommandSpec& crossvalidateCommand();
const CommandSpec& learnCommand();
const CommandSpec& forgetCommand();
const CommandSpec& notifyCommand();

}  // namespace util
