#include "core/install_check.h"

#include "platform/file_status.h"
#include "platform/process_ids.h"

namespace orvel {
namespace {

error unsafe(const std::string& path, const std::string& why) {
  return error::make("unsafe core installation: " + path + " " + why);
}

// Owner and write bits, common to the folder and the program.
error checkControl(const std::string& path, const fileStatus& s) {
  constexpr mode_t groupOrOtherWrite = 0022;
  if (s.owner != 0 && s.owner != effectiveUserId()) {
    return unsafe(path, "is owned by uid " + std::to_string(s.owner) + ", not root or the service's user");
  }
  if ((s.permissions & groupOrOtherWrite) != 0) return unsafe(path, "is writable by group or others");
  return {};
}

}  // namespace

error checkCoreInstall(const std::string& dir, const std::string& program) {
  result<fileStatus> folder = statusOf(dir);
  if (!folder) return folder.err();
  if (folder->type != fileStatus::kind::directory) return unsafe(dir, "is not a folder");
  if (error e = checkControl(dir, *folder)) return e;

  result<fileStatus> file = linkStatusOf(program);
  if (!file) return file.err();
  if (file->type == fileStatus::kind::symlink) return unsafe(program, "is a symbolic link");
  if (file->type != fileStatus::kind::regular) return unsafe(program, "is not a regular file");
  return checkControl(program, *file);
}

}  // namespace orvel
