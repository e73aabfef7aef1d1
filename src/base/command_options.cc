/*
 * Reads the options at the front of an argument list in order, passing each name and its value to
 * the caller's taker, and reports where the command begins or why scanning stopped. Only the first
 * problem is reported, with `next` at the argument that caused it. switchValue turns a switch's
 * "=value" text into a boolean.
 */
#include "base/command_options.h"

namespace orvel {

namespace {

optionScan stopped(optionOutcome outcome, std::string problem, size_t next) {
  return optionScan{outcome, std::move(problem), next};
}

}  // namespace

std::optional<bool> switchValue(const std::string& text) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return true;
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return false;
  }
  return std::nullopt;
}

optionScan scanOptions(const std::vector<std::string>& args, std::span<const flagDefinition> known,
                       const optionTaker& take) {
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // not an option: the rest is the command
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the options
        ++i;
        break;
      }
    }
    std::string name = arg.substr(dashes);
    // After one or two dashes are stripped, the name must not start with a dash or '='. So "---x"
    // and "-=v" are bad syntax.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return stopped(optionOutcome::bad, "bad flag syntax: " + arg, i);
    }
    std::optional<std::string> value;
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name == "h" || name == "help") return stopped(optionOutcome::help, {}, i);
    const flagDefinition* flag = nullptr;
    // The last definition with a matching name wins.
    for (const flagDefinition& k : known) {
      if (k.name == name) flag = &k;
    }
    if (!flag) return stopped(optionOutcome::bad, "flag provided but not defined: -" + name, i);
    // A flag that is not a switch takes the next argument as its value even when that argument
    // starts with a dash, so "-o -v" gives o the value "-v".
    if (!value && !flag->isSwitch) {
      if (i + 1 >= args.size()) return stopped(optionOutcome::bad, "flag needs an argument: -" + name, i);
      value = args[++i];
    }
    if (std::string problem = take(name, value); !problem.empty()) {
      return stopped(optionOutcome::bad, std::move(problem), i);
    }
  }
  // `next` is one past the last option taken, or one past "--". For example, {"-v", "run"} with v
  // a switch gives 1.
  return stopped(optionOutcome::proceed, {}, i);
}

}  // namespace orvel
