// A fresh folder under TMPDIR (or /tmp), removed with everything in it.
#pragma once

#include <string>

namespace orvel::testing {

class tempDir {
 public:
  tempDir();
  // Under `base` instead of TMPDIR.
  explicit tempDir(const std::string& base);
  ~tempDir();
  tempDir(const tempDir&) = delete;
  tempDir& operator=(const tempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whole file content, or "" when it cannot be read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data, unsigned mode = 0644);
bool fileExists(const std::string& path);

// A folder every user can enter, for a test that runs a program as another
// user: the checkout and TMPDIR may sit under a folder only their owner can
// enter (a fresh clone in a home folder; macOS gives each user a private
// TMPDIR). It is made under /tmp with mode 0777, and what the other user
// runs is copied into it.
class sharedFolder {
 public:
  sharedFolder();
  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  // A copy of the program at `program` in this folder (mode 0755), or "" when
  // it cannot be made.
  std::string copyProgram(const std::string& program) const;
  // Why another user cannot reach this folder ("" when every folder on the
  // way lets others through): the test's reason to skip.
  std::string unreachable() const;

 private:
  tempDir dir_;
};

}  // namespace orvel::testing

namespace orvel::testing {

// True when `line` starts with the service log's "YYYY/MM/DD HH:MM:SS ".
bool hasLogStamp(const std::string& line);
// `text` with the "YYYY/MM/DD HH:MM:SS " stamp removed from each line.
std::string withoutLogStamps(const std::string& text);

}  // namespace orvel::testing
