/*
 * Creates unique test folders with mkdtemp and removes them recursively on destruction. Also
 * provides small file helpers, a world-enterable folder under /tmp for programs run as another
 * user, and stripping of the service log's timestamps.
 */
#include "support/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvel::testing {

namespace {

std::string tmpdirOrTmp() {
  const char* base = ::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

}  // namespace

tempDir::tempDir() : tempDir(tmpdirOrTmp()) {}

tempDir::tempDir(const std::string& base) {
  std::string pattern = base + "/orvel-test-XXXXXX";
  // mkdtemp fills in the X's in place, hence the writable buffer; a failure throws before path_ is
  // set.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  // A core runs as another user (nobody): it must reach a data folder in here.
  ::chmod(pattern.c_str(), 0755);
  // Folders handed to the service are compared as absolute paths: resolve
  // any link in TMPDIR.
  path_ = std::filesystem::canonical(pattern).string();
}

tempDir::~tempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const std::string& path, const std::string& data, unsigned mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
  }
  ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

bool fileExists(const std::string& path) {
  struct stat st {};
  // lstat, so a dangling link still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

// The constructor made it 0755; 0777 also lets the other user write into it.
sharedFolder::sharedFolder() : dir_("/tmp") { ::chmod(dir_.path().c_str(), 0777); }

std::string sharedFolder::copyProgram(const std::string& program) const {
  const std::string copy = file(std::filesystem::path(program).filename().string());
  std::error_code ec;
  std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec || ::chmod(copy.c_str(), 0755) != 0) return {};
  return copy;
}

std::string sharedFolder::unreachable() const {
  // The path is canonical: no link on the way leads elsewhere.
  for (std::filesystem::path p = path(); ; p = p.parent_path()) {
    struct stat st {};
    // Walks up to the root; each folder needs the execute bit for others, and reaching / with none
    // missing returns "".
    if (::stat(p.c_str(), &st) != 0) return p.string() + " cannot be read";
    if ((st.st_mode & S_IXOTH) == 0) return "other users cannot enter " + p.string();
    if (p == p.root_path()) return {};
  }
}

}  // namespace orvel::testing

namespace orvel::testing {

bool hasLogStamp(const std::string& line) {
  static constexpr char shape[] = "dddd/dd/dd dd:dd:dd ";
  // sizeof counts the terminating NUL, hence the minus one: twenty characters are needed.
  if (line.size() < sizeof shape - 1) return false;
  for (size_t i = 0; i + 1 < sizeof shape; ++i) {
    const char c = line[i];
    if (shape[i] == 'd' ? (c < '0' || c > '9') : c != shape[i]) return false;
  }
  return true;
}

std::string withoutLogStamps(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Erases exactly the 20 stamp characters; a last line without a newline gets none added, so
    // "a\nb" keeps one newline.
    if (hasLogStamp(line)) line.erase(0, 20);
    out += line;
    if (end < text.size()) out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace orvel::testing
