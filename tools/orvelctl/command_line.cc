/*
 * Turns orvelctl's argument vector into a command. scanOptions consumes the leading -socket and
 * -json options, then the first remaining word picks the command, and the words after it are
 * checked for count and form. Any problem, as well as -h or -help, gives a parsedCommand with
 * exitNow set and the message to print; otherwise cmd holds the verb and its arguments.
 */
#include "orvelctl/command_line.h"

#include <optional>

#include "base/command_options.h"
#include "base/integer_text.h"

namespace orvel::ctl {

namespace {

// Every usage error exits with status 2, and its message is the problem line followed by the full
// usage text.
parsedCommand badUsage(const std::string& line) {
  parsedCommand p;
  p.exitNow = true;
  p.exitStatus = 2;
  p.message = "orvelctl: " + line + "\n" + usageText();
  return p;
}

// Joins args[from] onward with single spaces, and gives an empty string when from is past the end.
std::string joinArgs(const std::vector<std::string>& args, size_t from) {
  std::string out;
  for (size_t i = from; i < args.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += args[i];
  }
  return out;
}

}  // namespace

std::string usageText() {
  return "Usage: orvelctl [options] command\n"
         "\n"
         "Commands:\n"
         "  hello               the service's version and whether a core is running\n"
         "  status              \"running\" or \"stopped\"\n"
         "  log [-f]            the core's output log; -f then prints new lines until interrupted\n"
         "  stop                stop the core\n"
         "  start FILE          start a core with the configuration in FILE (- reads standard input)\n"
         "  sysproxy set PORT   point the system web proxies at 127.0.0.1:PORT\n"
         "  sysproxy clear      put the saved proxy settings back (\"repair\" does the same)\n"
         "\n"
         "Options:\n"
         "  -json\n"
         "    \tprint the service's reply as it came, one JSON line\n"
         "  -socket string\n"
         "    \tUnix socket of the service (default \"" +
         std::string(defaultSocketPath) +
         "\")\n"
         "\n"
         "Exit status: 0 done; 1 the service answered with an error, could not be reached,\n"
         "or the configuration file is missing or not a JSON object; 2 bad usage.\n";
}

// If splitDecimal gives a minus and "007", the loop leaves "7" and the result is "-7"; "000" keeps
// its last zero and gives "0".
std::string decimalInteger(const std::string& text) {
  // Any length: the range is the service's to judge.
  const auto parts = splitDecimal(text, integerRule{});
  // Empty signals "not a decimal integer", which the sysproxy set branch turns into a usage error.
  if (!parts) return {};
  std::string_view digits = parts->digits;
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  return (parts->negative ? "-" : "") + std::string(digits);
}

parsedCommand parseCommandLine(const std::vector<std::string>& args) {
  parsedCommand out;
  constexpr flagDefinition ctlFlags[] = {{"socket"}, {"json", true}};
  // The callback runs once for each option found and returns an empty string when the option is
  // fine; a bare -json sets json, and a -json with a value goes through switchValue, so a value it
  // refuses becomes the problem text.
  const optionScan scan = scanOptions(args, ctlFlags, [&out](std::string_view name, const std::optional<std::string>& value) {
    if (name == "socket") {
      out.cmd.socket = *value;
    } else if (!value) {
      out.cmd.json = true;
    } else {
      const auto b = switchValue(*value);
      if (!b) return "invalid boolean value \"" + *value + "\" for -json";
      out.cmd.json = *b;
    }
    return std::string();
  });
  // Bad options exit with status 2; help exits with status 0 and prints the usage text alone.
  if (scan.outcome == optionOutcome::bad) return badUsage(scan.problem);
  if (scan.outcome == optionOutcome::help) {
    out.exitNow = true;
    out.exitStatus = 0;
    out.message = usageText();
    return out;
  }
  // scan.next indexes the first word after the options, which must be the command.
  const size_t i = scan.next;

  if (i >= args.size()) return badUsage("no command given");
  const std::string& word = args[i];
  const size_t rest = args.size() - i - 1;  // arguments after the command word
  command& c = out.cmd;
  if (word == "hello" || word == "status" || word == "stop") {
    if (rest != 0) return badUsage(word + " takes no arguments, got: " + joinArgs(args, i + 1));
    c.what = word == "hello" ? verb::hello : word == "status" ? verb::status : verb::stop;
  } else if (word == "log") {
    c.what = verb::log;
    // Exactly one extra argument, -f or --f, turns on follow; anything else after log is an error.
    if (rest == 1 && (args[i + 1] == "-f" || args[i + 1] == "--f")) {
      c.follow = true;
    } else if (rest != 0) {
      return badUsage("log takes only -f, got: " + joinArgs(args, i + 1));
    }
    // This is checked here because c.json was set by the options, which come before the command
    // word.
    if (c.follow && c.json) return badUsage("-json does not go with log -f");
  } else if (word == "start") {
    if (rest != 1) return badUsage("start needs exactly one configuration file (- for standard input)");
    c.what = verb::start;
    // The path is stored as typed, "-" included; whether the file exists is not checked here.
    c.configPath = args[i + 1];
  } else if (word == "sysproxy") {
    if (rest == 0) return badUsage("sysproxy needs an action: set PORT, clear or repair");
    const std::string& action = args[i + 1];
    if (action == "set") {
      if (rest != 2) return badUsage("sysproxy set needs exactly one port");
      c.what = verb::sysproxySet;
      // The port is kept as normalized text, e.g. "08080" becomes "8080", and its range is left to
      // the service.
      c.port = decimalInteger(args[i + 2]);
      if (c.port.empty()) return badUsage("port \"" + args[i + 2] + "\" is not a decimal integer");
    } else if (action == "clear" || action == "repair") {
      if (rest != 1) return badUsage("sysproxy " + action + " takes no arguments, got: " + joinArgs(args, i + 2));
      c.what = verb::sysproxyClear;
      // Both words clear the settings; the word as typed is kept.
      c.sysproxyAction = action;
    } else {
      return badUsage("unknown sysproxy action \"" + action + "\" (set PORT, clear or repair)");
    }
  } else {
    return badUsage("unknown command \"" + word + "\"");
  }
  return out;
}

}  // namespace orvel::ctl
