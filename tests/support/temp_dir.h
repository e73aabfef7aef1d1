// A fresh folder under TMPDIR (or /tmp), removed with everything in it.
#pragma once

#include <string>

namespace orvel::testing {

class tempDir {
 public:
  tempDir();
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

}  // namespace orvel::testing

namespace orvel::testing {

// True when `line` starts with the service log's "YYYY/MM/DD HH:MM:SS ".
bool hasLogStamp(const std::string& line);
// `text` with the "YYYY/MM/DD HH:MM:SS " stamp removed from each line.
std::string withoutLogStamps(const std::string& text);

}  // namespace orvel::testing
