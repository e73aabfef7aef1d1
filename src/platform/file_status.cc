/*
 * Turns a stat(2) or lstat(2) result into a fileStatus; statusOf follows links, linkStatusOf does
 * not, and both share statusFrom.
 */
#include "platform/file_status.h"

#include <sys/stat.h>

#include <cerrno>

namespace orvel {
namespace {

fileStatus statusFrom(const struct stat& st) {
  fileStatus s;
  // Only three kinds are told apart; sockets, fifos and devices keep kind::other, and symlink
  // comes only through lstat, since stat follows links.
  if (S_ISREG(st.st_mode)) {
    s.type = fileStatus::kind::regular;
  } else if (S_ISDIR(st.st_mode)) {
    s.type = fileStatus::kind::directory;
  } else if (S_ISLNK(st.st_mode)) {
    s.type = fileStatus::kind::symlink;
  }
  s.owner = st.st_uid;
  // 07777 keeps set-id and sticky bits but drops the type bits: 0100755 becomes 0755.
  s.permissions = st.st_mode & 07777;
  return s;
}

}  // namespace

result<fileStatus> statusOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) < 0) return error::fromErrno(errno, "stat " + path);
  return statusFrom(st);
}

result<fileStatus> linkStatusOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) < 0) return error::fromErrno(errno, "lstat " + path);
  return statusFrom(st);
}

}  // namespace orvel
