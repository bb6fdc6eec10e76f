// The dispatcher of cvspamutil: reads the command line, prints the overview
// and each command's help from the command table, and runs the command the
// arguments name (each lives in util/commands/, one file a command).
#include "util/dispatcher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dictionary/storage.h"
#include "host/filter_settings.h"
#include "platform/platform.h"
#include "platform/standard_streams.h"
#include "procedures/session.h"
#include "util/command_line.h"
#include "util/output.h"
#include "util/text.h"
#include "winservices/com.h"

namespace util {

namespace {

// The program name begins every error line, synopsis and overview line, and the version output.
constexpr const char* kProgram = "cvspamutil";
constexpr const char* kVersion = "3.5";

// Builds one usage line from the command table entry. For example, a flag "--csv" and an option
// "--limit" with value name "N" print as "cvspamutil NAME [--csv] [--limit N] OPERANDS".
void printSynopsis(FILE* out, const CommandSpec& command) {
  std::fprintf(out, "%s %s", kProgram, command.name);
  for (const OptionSpec& option : command.options) {
    if (option.valueName != nullptr) {
      std::fprintf(out, " [%s %s]", option.name, option.valueName);
    } else {
      std::fprintf(out, " [%s]", option.name);
    }
  }
  // operands is tested by its first character, so an entry with no operands must hold "" and not a
  // null pointer.
  if (command.operands[0] != '\0') std::fprintf(out, " %s", command.operands);
  std::fputc('\n', out);
}

void printOverview(FILE* out) {
  std::fprintf(out,
               "Usage: %s [-q] COMMAND [OPTIONS] [ARGUMENTS]\n"
               "       %s help COMMAND\n"
               "       %s --version\n\n"
               "The companion of cvspamcmd: it explains scores and looks after the token\n"
               "dictionaries that cvspamcmd trains, with the same rules and settings.\n\n"
               "Commands:\n",
               kProgram, kProgram, kProgram);
  // Commands are listed in table order, with names padded to 14 columns.
  for (const CommandSpec& command : commandTable()) {
    std::fprintf(out, "  %-14s %s\n", command.name, command.summary);
  }
  std::fprintf(out,
               "\n-q (--quiet), before the command or among its arguments, prints only\n"
               "errors. -V is --version.\n"
               "\nRun '%s help COMMAND' for the arguments and options of one.\n"
               "Exit status: 0 done, 1 failed, 2 the command line was wrong.\n",
               kProgram);
}

void printCommandHelp(FILE* out, const CommandSpec& command) {
  std::fputs("Usage: ", out);
  printSynopsis(out, command);
  std::fprintf(out, "\n%s\n", command.summary);
  // details is printed as is, with no newline added, so its text supplies its own line ends.
  if (command.details[0] != '\0') std::fprintf(out, "\n%s", command.details);
  if (!command.options.empty()) {
    std::fputs("\nOptions:\n", out);
    for (const OptionSpec& option : command.options) {
      std::string shown = option.name;
      if (option.valueName != nullptr) shown += std::string(" ") + option.valueName;
      // Each option's name and value name are joined before padding to 18 columns, so the help
      // texts line up.
      std::fprintf(out, "  %-18s %s\n", shown.c_str(), option.help);
    }
  }
}

// Names must match exactly, including case. Nullptr means no such command.
const CommandSpec* findCommand(const char* name) {
  for (const CommandSpec& command : commandTable()) {
    if (std::strcmp(command.name, name) == 0) return &command;
  }
  return nullptr;
}

// Option names are compared whole, so any "=value" must already be split off the name.
const OptionSpec* findOption(const CommandSpec& command, const std::string& name) {
  for (const OptionSpec& option : command.options) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// argv[2] names the command to describe. With "help" alone (argc 2), the overview is printed and
// the call succeeds.
int helpCommand(FILE* out, int argc, char** argv) {
  if (argc <= 2) {
    printOverview(out);
    return kSuccess;
  }
  const CommandSpec* command = findCommand(argv[2]);
  if (command == nullptr) {
    return report(kUsageError, std::string("no command '") + argv[2] + "' (see '" + kProgram +
                                   " --help')");
  }
  printCommandHelp(out, *command);
  return kSuccess;
}

// Reads the operands and options that follow the command's name. "--"
// ends the options; "--name=value" and "--name value" both give a value.
int parseArguments(const CommandSpec& command, int argc, char** argv, Invocation* invocation) {
  invocation->command = &command;
  bool optionsEnded = false;
  // Parsing starts at 2 because argv[0] is the program and argv[1] is the command name.
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    // An argument that is only "-", or that does not start with '-', is an operand.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      invocation->operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = argument;
    std::string value;
    bool hasValue = false;
    const size_t equals = argument.find('=');
    // Only long options are split at '='. A short "-x=1" is looked up whole, so it is unknown
    // unless declared with that exact name.
    if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
      hasValue = true;
    }
    const OptionSpec* option = findOption(command, name);
    if (option == nullptr) return usageError(*invocation, "unknown option '" + name + "'");
    if (option->valueName != nullptr && !hasValue) {
      // The next argument is the value unless it is an option itself: a
      // forgotten value must not turn "--csv --json" into a file named
      // "--json". A value that begins with '-' is given as --name=value.
      const bool nextIsOption = i + 1 < argc && argv[i + 1][0] == '-' && argv[i + 1][1] != '\0';
      if (i + 1 >= argc || nextIsOption) {
        return usageError(*invocation, "option " + name + " needs a value" +
                                           (nextIsOption ? " (give " + name +
                                                               "=VALUE for one that begins with '-')"
                                                         : std::string()));
      }
      // The pre-increment uses up the value, so the loop does not read it again as an operand.
      value = argv[++i];
    } else if (option->valueName == nullptr && hasValue) {
      return usageError(*invocation, "option " + name + " takes no value");
    }
    // Options are kept in the order given, repeats included. A flag is stored with an empty value.
    invocation->options.emplace_back(name, value);
  }
  // Operand counts are checked only after every argument has been read. A negative maximumOperands
  // means no upper limit.
  const int count = static_cast<int>(invocation->operands.size());
  if (count < command.minimumOperands) {
    return usageError(*invocation, std::string("missing arguments: ") + command.operands);
  }
  if (command.maximumOperands >= 0 && count > command.maximumOperands) {
    return usageError(*invocation, "too many arguments");
  }
  return kSuccess;
}

}  // namespace

// Returns true if the option was given at least once.
bool Invocation::has(const char* option) const {
  for (const auto& given : options) {
    if (given.first == option) return true;
  }
  return false;
}

// The loop runs to the end, so the last occurrence wins: "--limit 5 --limit 7" gives "7". The
// fallback is returned only when the option is absent.
std::string Invocation::value(const char* option, const std::string& fallback) const {
  std::string found = fallback;
  for (const auto& given : options) {
    if (given.first == option) found = given.second;
  }
  return found;
}

// Collects every occurrence, in command-line order.
std::vector<std::string> Invocation::values(const char* option) const {
  std::vector<std::string> found;
  for (const auto& given : options) {
    if (given.first == option) found.push_back(given.second);
  }
  return found;
}

// Returns the status it is given, so a caller can write return report(status, message).
int report(int status, const std::string& message) {
  // What the command printed comes first.
  std::fflush(stdout);
  // Messages name files, folders and tokens, which may hold anything.
  std::fprintf(stderr, "%s: %s\n", kProgram, displayText(message).c_str());
  return status;
}

// The message is prefixed with the command's name when one was found, and ends with a pointer to
// that command's help.
int usageError(const Invocation& invocation, const std::string& message) {
  const std::string name = invocation.command != nullptr ? invocation.command->name : "";
  return report(kUsageError, (name.empty() ? "" : name + ": ") + message + " (see '" +
                                 kProgram + " help " + name + "')");
}

bool parseNumber(const std::string& text, long low, long high, long* out) {
  // Capping the length at 18 characters keeps every accepted text within long long, so strtoll
  // cannot overflow. The range check runs before the cast, so the cast cannot narrow a value
  // between low and high. Trailing characters are rejected ("12x" stops at 'x'), while leading
  // whitespace or a '+' sign, which strtoll skips, are accepted.
  if (text.empty() || text.size() > 18) return false;
  char* end = nullptr;
  const long long number = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || number < low || number > high) return false;
  *out = static_cast<long>(number);
  return true;
}

}  // namespace util

// Runs one command line in a fixed order. Quiet flags are stripped first, then the output stream
// is chosen, then help and version are handled, the command is looked up and its arguments parsed.
// Only after that are COM, the session and the settings set up around the command's run.
int runUtility(int argc, char** argv, platform::Env& env, const HostServices& services) {
  using namespace util;
  // -q and --quiet may come anywhere before "--": they are the program's,
  // not the command's. What is left is read as if they were not there.
  std::vector<char*> kept;
  bool quiet = false;
  bool optionsEnded = false;
  // argv[0] is always kept. "--" itself is also kept, so the parser still sees where options end.
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && !optionsEnded) {
      if (std::strcmp(argv[i], "--") == 0) optionsEnded = true;
      if (std::strcmp(argv[i], "-q") == 0 || std::strcmp(argv[i], "--quiet") == 0) {
        quiet = true;
        continue;
      }
    }
    kept.push_back(argv[i]);
  }
  // A null entry ends the new argv as a real one is ended, and argc does not count it. kept owns
  // the array, so argv is valid only within this call.
  kept.push_back(nullptr);
  argc = static_cast<int>(kept.size()) - 1;
  argv = kept.data();
  FILE* const out = output(quiet);

  // With no command, the overview goes to stderr with a usage status, even under -q.
  if (argc < 2) {
    printOverview(stderr);
    return kUsageError;
  }
  const std::string first = argv[1];
  if (first == "--help" || first == "-h" || first == "help") {
    // "help" passes the full count so argv[2] can name a command. "--help" and "-h" pass 2, so
    // they always print the overview and ignore anything after them.
    return helpCommand(out, first == "help" ? argc : 2, argv);
  }
  if (first == "--version" || first == "-V") {
    outf(out, "%s %s\n", kProgram, kVersion);
    return kSuccess;
  }
  const CommandSpec* command = findCommand(argv[1]);
  if (command == nullptr) {
    return report(kUsageError,
                  "no command '" + first + "' (see '" + kProgram + " --help')");
  }
  // Help is found before parsing, so it still works when the other arguments would fail to parse.
  // The scan stops at "--", so "--help" after it is left as an operand.
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      printCommandHelp(out, *command);
      return kSuccess;
    }
  }
  Invocation invocation;
  const int parsed = parseArguments(*command, argc, argv, &invocation);
  if (parsed != kSuccess) {
    // usageStatus lets a command pick its own exit status for a bad command line. usageError has
    // already printed the message.
    return command->usageStatus != nullptr ? command->usageStatus(argc, argv) : parsed;
  }
  // The stream is set only after a successful parse, since parse errors go to stderr through
  // report.
  invocation.out = out;

  // The same settings as cvspamcmd, read once, with the XML component's
  // apartment around the command.
  winservices::coInitializeEx(nullptr, winservices::kCoInitMultithreaded);
  // The command's dictionary, settings and lock live for this call only;
  // a command that wants another calculation mode passes it on itself.
  Session session(env, services);
  // Settings are read into the session before the command runs, so every command starts with them
  // loaded.
  loadFilterSettings(*services.registry, session.filterSettings);
  const int status = command->run(session, invocation);
  winservices::coUninitialize();
  // Flushing here ensures buffered output is written before the status is returned.
  std::fflush(out);
  return status;
}
