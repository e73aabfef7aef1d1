#include "service/options.h"

#include <charconv>
#include <optional>

namespace orvel {

namespace {

struct optionInfo {
  const char* name;
  const char* type;
  const char* help;
  const char* defaultShown;
};

// Listed in the order the usage text shows them (by name).
constexpr optionInfo kOptions[] = {
    {"dir", "string", "folder with xray, its geo files and the backups", "\"/Library/Application Support/Orvel\""},
    {"networksetup", "string", "networksetup binary", "\"/usr/sbin/networksetup\""},
    {"owner", "int", "uid of the user allowed to open the socket", "-1"},
    {"socket", "string", "Unix socket the app talks to", "\"/var/run/orvel-core.sock\""},
};

// A decimal integer with an optional sign, within the range chown accepts
// (a larger value would silently wrap to another user, or to "no change").
std::optional<int64_t> parseOwner(const std::string& text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (negative) {
    if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return magnitude == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
  }
  if (magnitude >= 0xFFFFFFFFull) return std::nullopt;  // (uid_t)-1 means "leave the owner"
  return static_cast<int64_t>(magnitude);
}

parsedOptions failure(const std::string& line, const std::string& program) {
  parsedOptions p;
  p.exitStatus = 2;
  p.message = line + "\n" + usageText(program);
  return p;
}

}  // namespace

std::string usageText(const std::string& program) {
  std::string text = "Usage of " + program + ":\n";
  for (const auto& o : kOptions) {
    text += "  -" + std::string(o.name) + " " + o.type + "\n    \t" + o.help + " (default " + o.defaultShown + ")\n";
  }
  return text;
}

parsedOptions parseOptions(const std::vector<std::string>& args, const std::string& program) {
  parsedOptions out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // not an option: stop
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) break;  // "--" ends the options
    }
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return failure("bad flag syntax: " + arg, program);
    std::optional<std::string> value;
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name == "h" || name == "help") {
      out.exitStatus = 0;
      out.message = usageText(program);
      return out;
    }
    if (name != "socket" && name != "owner" && name != "dir" && name != "networksetup") {
      return failure("flag provided but not defined: -" + name, program);
    }
    if (!value) {
      if (i + 1 >= args.size()) return failure("flag needs an argument: -" + name, program);
      value = args[++i];
    }
    if (name == "socket") {
      out.values.socket = *value;
    } else if (name == "dir") {
      out.values.dir = *value;
    } else if (name == "networksetup") {
      out.values.networksetup = *value;
    } else {
      const auto owner = parseOwner(*value);
      if (!owner) return failure("invalid value \"" + *value + "\" for flag -owner: parse error", program);
      out.values.owner = *owner;
    }
  }
  return out;
}

}  // namespace orvel
