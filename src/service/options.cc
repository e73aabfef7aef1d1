/*
 * Turns the service's command line into an options value, or into a message and exit status that
 * runDaemon prints and returns. kOptions feeds the usage text, serviceFlags tells scanOptions
 * which names exist and which one is a switch, and the callback in parseOptions converts each
 * value into its field.
 */
#include "service/options.h"

#include <optional>

#include "base/command_options.h"
#include "base/integer_text.h"

namespace orvel {

namespace {

// One usage entry; an empty type or default leaves that part out, as for the unconfined-core
// switch.
struct optionInfo {
  const char* name;
  const char* type;
  const char* help;
  const char* defaultShown;
};

// Listed in the order the usage text shows them (by name).
// A switch has no type and shows no default.
constexpr optionInfo kOptions[] = {
    {"core-user", "string", "user a core without a tun inbound runs as", "\"nobody\""},
    {"dir", "string", "folder with xray, its geo files and the backups", "\"/Library/Application Support/Orvel\""},
    {"networksetup", "string", "networksetup binary", "\"/usr/sbin/networksetup\""},
    {"owner", "int", "uid of the user allowed to open the socket", "-1"},
    {"socket", "string", "Unix socket the app talks to", "\"/var/run/orvel-core.sock\""},
    {"unconfined-core", "", "run the core without confinement, with the service's privileges", ""},
};

// A decimal integer with an optional sign, within the range chown accepts
// (a larger value would silently wrap to another user, or to "no change").
std::optional<int64_t> parseOwner(const std::string& text) {
  const auto owner = readInteger(text, integerRule{.plusSign = true});
  // A negative value such as -1 passes and means no chown in listen; "+501" reads as 501, while
  // 4294967295 and above fail.
  if (!owner || *owner >= 0xFFFFFFFFll) return std::nullopt;  // (uid_t)-1 means "leave the owner"
  return owner;
}

// Status 2, with the problem line followed by the full usage text.
parsedOptions failure(const std::string& line, const std::string& program) {
  parsedOptions p;
  p.exitNow = true;
  p.exitStatus = 2;
  p.message = line + "\n" + usageText(program);
  return p;
}

// The names scanOptions accepts; true marks unconfined-core as a switch. The callback's final else
// treats any other name as owner.
constexpr flagDefinition serviceFlags[] = {{"socket"},    {"owner"},    {"dir"},
                                           {"networksetup"}, {"core-user"}, {"unconfined-core", true}};

}  // namespace

std::string usageText(const std::string& program) {
  std::string text = "Usage of " + program + ":\n";
  for (const auto& o : kOptions) {
    text += "  -" + std::string(o.name);
    if (*o.type) text += " " + std::string(o.type);
    text += "\n    \t" + std::string(o.help);
    if (*o.defaultShown) text += " (default " + std::string(o.defaultShown) + ")";
    text += "\n";
  }
  return text;
}

parsedOptions parseOptions(const std::vector<std::string>& args, const std::string& program) {
  parsedOptions out;
  // Returns an empty string when the value is taken, otherwise the text of the failure.
  const optionScan scan = scanOptions(args, serviceFlags, [&out](std::string_view name, const std::optional<std::string>& value) {
    if (name == "socket") {
      out.values.socket = *value;
    } else if (name == "dir") {
      out.values.dir = *value;
    } else if (name == "networksetup") {
      out.values.networksetup = *value;
    } else if (name == "core-user") {
      out.values.coreUser = *value;
    } else if (name == "unconfined-core") {
      // A bare -unconfined-core turns it on; with a value, switchValue decides.
      const auto on = value ? switchValue(*value) : std::optional<bool>(true);
      if (!on) return "invalid boolean value \"" + *value + "\" for -unconfined-core: parse error";
      out.values.unconfinedCore = *on;
    } else {
      const auto owner = parseOwner(*value);
      if (!owner) return "invalid value \"" + *value + "\" for flag -owner: parse error";
      out.values.owner = *owner;
    }
    return std::string();
  });
  if (scan.outcome == optionOutcome::bad) return failure(scan.problem, program);
  // Help is not a failure: the usage alone, with status 0.
  if (scan.outcome == optionOutcome::help) {
    out.exitNow = true;
    out.exitStatus = 0;
    out.message = usageText(program);
  }
  return out;
}

}  // namespace orvel
