#include "core/install_check.h"

#include <algorithm>
#include <optional>

#include "platform/file_status.h"
#include "platform/fs.h"
#include "platform/process_ids.h"

namespace orvel {
namespace {

constexpr mode_t groupOrOtherWrite = 0022;
constexpr mode_t stickyBit = 01000;
// As many links as a path resolution follows on the systems we run on.
constexpr int maxLinks = 32;
// As many nested interpreters as Linux follows; macOS follows none.
constexpr int maxInterpreters = 4;
// The part of a script the system reads for its "#!" line.
constexpr size_t shebangBytes = 512;

error unsafe(const std::string& path, const std::string& why) {
  return error::make("unsafe core installation: " + path + " " + why);
}

bool ownedByUs(const fileStatus& s) { return s.owner == 0 || s.owner == effectiveUserId(); }

std::string ownerProblem(const fileStatus& s) {
  return "is owned by uid " + std::to_string(s.owner) + ", not root or the service's user";
}

// Owner and write bits, common to the data folder and the programs.
error checkControl(const std::string& path, const fileStatus& s) {
  if (!ownedByUs(s)) return unsafe(path, ownerProblem(s));
  if ((s.permissions & groupOrOtherWrite) != 0) return unsafe(path, "is writable by group or others");
  return {};
}

// A folder on the way: others may write to it only when it is root's and
// sticky, so that nobody else can rename or remove what it holds.
error checkAbove(const std::string& path, const fileStatus& s) {
  if (s.type != fileStatus::kind::directory) return unsafe(path, "is not a folder");
  if (!ownedByUs(s)) return unsafe(path, ownerProblem(s));
  const bool rootSticky = s.owner == 0 && (s.permissions & stickyBit) != 0;
  if ((s.permissions & groupOrOtherWrite) != 0 && !rootSticky) return unsafe(path, "is writable by group or others");
  return {};
}

std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Pushes the parts of `path` so that the first comes off the back first.
void pushParts(std::vector<std::string>& todo, const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    const size_t slash = std::min(path.find('/', at), path.size());
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  todo.insert(todo.end(), parts.rbegin(), parts.rend());
}

// Resolves `path` one part at a time as the system does, checking "/" and
// every folder it passes through with checkAbove (a link's own folder among
// them, as whoever can write there can point the link elsewhere). Returns
// the path with every link resolved; what it names is not checked.
result<std::string> resolveAlongSafeFolders(const std::string& path) {
  result<std::string> absolute = absolutePath(path);
  if (!absolute) return absolute.err();
  result<fileStatus> root = statusOf("/");
  if (!root) return root.err();
  if (error e = checkAbove("/", *root)) return e;

  std::vector<std::string> todo;
  pushParts(todo, *absolute);
  std::string at = "/";
  int links = 0;
  while (!todo.empty()) {
    const std::string part = std::move(todo.back());
    todo.pop_back();
    if (part == ".") continue;
    // `at` holds no links, so its parent is the folder checked before it.
    if (part == "..") {
      at = parentOf(at);
      continue;
    }
    const std::string next = joinPath(at, part);
    result<fileStatus> s = linkStatusOf(next);
    if (!s) return s.err();
    if (s->type == fileStatus::kind::symlink) {
      if (++links > maxLinks) return unsafe(*absolute, "has too many symbolic links");
      result<std::string> target = linkTarget(next);
      if (!target) return target.err();
      if (!target->empty() && target->front() == '/') at = "/";
      pushParts(todo, *target);
      continue;
    }
    if (!todo.empty()) {
      if (error e = checkAbove(next, *s)) return e;
    }
    at = next;
  }
  return at;
}

// The interpreter named on the "#!" line of `script` ("" when the line names
// none), or nothing when it is not a script. Like the system, the name ends
// at the first blank, line end or NUL.
result<std::optional<std::string>> interpreterOf(const std::string& script) {
  result<std::string> start = readFileStart(script, shebangBytes);
  if (!start) return start.err();
  if (start->rfind("#!", 0) != 0) return std::optional<std::string>();
  const size_t from = std::min(start->find_first_not_of(" \t", 2), start->size());
  constexpr std::string_view ends(" \t\n\0", 4);
  return std::optional<std::string>(start->substr(from, start->find_first_of(ends, from) - from));
}

// `program` and, when it is a script, the interpreters behind it.
error checkProgramChain(std::string program) {
  for (int depth = 0;; ++depth) {
    result<std::optional<std::string>> interpreter = interpreterOf(program);
    if (!interpreter) return interpreter.err();
    if (!interpreter->has_value()) return {};
    const std::string& named = **interpreter;
    if (named.empty() || named.front() != '/') {
      return unsafe(program, "names an interpreter that is not an absolute path");
    }
    if (depth == maxInterpreters) return unsafe(program, "nests interpreters too deeply");
    result<std::string> resolved = resolveAlongSafeFolders(named);
    if (!resolved) return resolved.err();
    result<fileStatus> s = linkStatusOf(*resolved);
    if (!s) return s.err();
    if (s->type != fileStatus::kind::regular) return unsafe(*resolved, "is not a regular file");
    if (error e = checkControl(*resolved, *s)) return e;
    program = *resolved;
  }
}

}  // namespace

error checkCoreInstall(const std::string& dir, const std::string& program) {
  result<std::string> resolvedDir = resolveAlongSafeFolders(dir);
  if (!resolvedDir) return resolvedDir.err();
  result<fileStatus> folder = statusOf(*resolvedDir);
  if (!folder) return folder.err();
  if (folder->type != fileStatus::kind::directory) return unsafe(dir, "is not a folder");
  if (error e = checkControl(dir, *folder)) return e;

  result<fileStatus> file = linkStatusOf(program);
  if (!file) return file.err();
  if (file->type == fileStatus::kind::symlink) return unsafe(program, "is a symbolic link");
  if (file->type != fileStatus::kind::regular) return unsafe(program, "is not a regular file");
  if (error e = checkControl(program, *file)) return e;
  return checkProgramChain(program);
}

error checkGeoFiles(const std::string& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    result<fileStatus> s = linkStatusOf(joinPath(dir, name));
    const bool inPlace = s && s->type == fileStatus::kind::regular && ownedByUs(*s) &&
                         (s->permissions & groupOrOtherWrite) == 0;
    if (!inPlace) return error::make("config rejected: geo file " + name + " is not in " + dir);
  }
  return {};
}

}  // namespace orvel
