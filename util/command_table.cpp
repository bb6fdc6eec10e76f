// The command table: every cvspamutil command's row, in the order help lists
// them. Each row and its run function live in util/commands/NAME.cpp.
#include "util/command_line.h"
#include "util/commands.h"

namespace util {

const std::vector<CommandSpec>& commandTable() {
  static const std::vector<CommandSpec> table = {
      explainCommand(),  classifyCommand(), statsCommand(),    lookupCommand(),
      convertCommand(),  evaluateCommand(), crossvalidateCommand(), trainCommand(),
      restoreCommand(),  importCommand(),   settingsCommand(),  learnCommand(),
      forgetCommand(),   notifyCommand(),
  };
  return table;
}

}  // namespace util
