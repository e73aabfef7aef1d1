#include <algorithm>
#include <array>
#include <string_view>

#include "platform/seatbelt.h"

namespace orvel {

namespace {

// macOS's top-level links into /private: a rule on a path through one of
// them never matches what the kernel sees.
constexpr std::array<std::string_view, 3> linkedFolders = {"etc", "var", "tmp"};

// Empty when `path` is absolute and canonical as far as its text can tell.
error checkCanonical(std::string_view what, const std::string& path) {
  if (path.empty()) return error::make(std::string(what) + " is empty");
  for (char c : path) {
    // A NUL would cut the value short and widen the rule to a parent; the
    // path is not echoed, since it could hold anything.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return error::make(std::string(what) + " holds a control character");
  }
  const std::string named = std::string(what) + " " + path;
  if (path.front() != '/') return error::make(named + " is not an absolute path");
  if (path == "/") return {};
  size_t start = 1;
  bool first = true;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = std::string_view(path).substr(start, end - start);
    if (part.empty() || part == "." || part == "..") {
      return error::make(named + " is not canonical (an empty, \".\" or \"..\" component)");
    }
    if (first) {
      for (std::string_view link : linkedFolders) {
        if (part == link) {
          return error::make(named + " is not canonical (/" + std::string(link) + " is a link into /private)");
        }
      }
      first = false;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

result<std::vector<seatbeltParameter>> coreProfileParameters(const coreSandboxPaths& paths) {
  if (error e = checkCanonical("data folder", paths.dataFolder)) return e;
  // The whole disk is no confinement.
  if (paths.dataFolder == "/") return error::make("data folder / is the root folder");
  if (error e = checkCanonical("core program", paths.coreProgram)) return e;
  return std::vector<seatbeltParameter>{
      {"DATA_DIR", paths.dataFolder},
      {"CORE_PROGRAM", paths.coreProgram},
  };
}

}  // namespace orvel
