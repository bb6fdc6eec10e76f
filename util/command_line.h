// The command line of cvspamutil: a subcommand, its operands and its
// options, checked against the subcommand's table row.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class Session;

namespace util {

// Exit status: 0 done, 1 failed, 2 the command line was wrong.
constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsageError = 2;

struct OptionSpec {
  const char* name;       // with its dashes: "--mode"
  const char* valueName;  // null for a flag
  const char* help;
};

struct Invocation;

struct CommandSpec {
  const char* name;
  const char* operands;  // as shown in the synopsis: "DICT MESSAGE"
  const char* summary;   // one line
  const char* details;   // the help text after the synopsis
  int minimumOperands;
  int maximumOperands;  // -1: no limit
  std::vector<OptionSpec> options;
  int (*run)(Session& session, const Invocation& invocation);
  // The exit status of a wrong command line, for a command whose options
  // may change it; null: kUsageError.
  int (*usageStatus)(int argc, char** argv) = nullptr;
};

struct Invocation {
  const CommandSpec* command = nullptr;
  std::vector<std::string> operands;
  std::vector<std::pair<std::string, std::string>> options;  // in the order given
  // Where the command writes its results: standard output, or a stream
  // that discards them when the run is quiet (-q).
  FILE* out = stdout;

  bool has(const char* option) const;
  // The value of the last use of option, or fallback.
  std::string value(const char* option, const std::string& fallback = std::string()) const;
  // Every value given to option, in order.
  std::vector<std::string> values(const char* option) const;
  bool json() const { return has("--json"); }
};

// The table of every subcommand, in the order help lists them.
const std::vector<CommandSpec>& commandTable();

// Prints "cvspamutil: " and the message to standard error; returns status.
int report(int status, const std::string& message);
// The same for a usage error, with a pointer to the command's help.
int usageError(const Invocation& invocation, const std::string& message);

// Parses a whole decimal number in [low, high]; false when text is not one.
bool parseNumber(const std::string& text, long low, long high, long* out);

}  // namespace util
