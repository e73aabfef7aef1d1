// File-system calls used by the service: the socket file, the backups.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/error.h"

namespace orvel {

// Joins a folder and a file name with one separator.
std::string joinPath(const std::string& dir, const std::string& name);

// `path` made absolute against the working directory (not resolving links).
result<std::string> absolutePath(const std::string& path);
// The text of the symbolic link at `path` (readlink(2)).
result<std::string> linkTarget(const std::string& path);

// `path` with every link, "." and ".." resolved (realpath(3)); an error when
// it does not exist.
result<std::string> canonicalPath(const std::string& path);

// Removes a file of any kind, or an empty folder.
error removePath(const std::string& path);
// lstat-free existence test: stat(2) succeeds.
error statPath(const std::string& path);
// The user id that owns the file at `path` (following links).
result<uid_t> ownerOf(const std::string& path);
error changeOwner(const std::string& path, uid_t uid);  // group unchanged
error changeMode(const std::string& path, mode_t mode);
// Sets the file-creation mask and returns the previous one.
mode_t setFileCreationMask(mode_t mask);

result<std::string> readWholeFile(const std::string& path);
// The first `n` bytes of the file at `path` (fewer if it is shorter); a
// symbolic link is not followed (ELOOP).
result<std::string> readFileStart(const std::string& path, size_t n);
// Creates or truncates `path` with `mode` and writes `data` to it, flushed to
// stable storage before it returns (F_FULLFSYNC where plain fsync stops at
// the drive's cache).
error writeFileDurably(const std::string& path, const std::string& data, mode_t mode);
error renamePath(const std::string& from, const std::string& to);
// Flushes a folder's entries (a rename in it) to stable storage.
error syncFolder(const std::string& dir);

}  // namespace orvel
