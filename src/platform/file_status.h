// Who owns a file, who may write it, and what kind it is: what has to be
// known about a program and its folder before running it as root.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/error.h"

namespace orvel {

struct fileStatus {
  enum class kind { regular, directory, symlink, other };
  kind type = kind::other;
  uid_t owner = 0;
  mode_t permissions = 0;  // the permission bits only (07777)
};

// stat(2): a symbolic link is followed to the file it names.
result<fileStatus> statusOf(const std::string& path);
// lstat(2): a symbolic link is described itself, not followed.
result<fileStatus> linkStatusOf(const std::string& path);

}  // namespace orvel
