#include "util/command_line.h"
#include "util/commands.h"

namespace util {

const std::vector<CommandSpec>& commandTable() {
  static const std::vector<CommandSpec> table = {
      explainCommand(),  statsCommand(),    lookupCommand(),        convertCommand(),
      evaluateCommand(), crossvalidateCommand(), trainCommand(), restoreCommand(),
      importCommand(),   settingsCommand(),
  };
  return table;
}

}  // namespace util
