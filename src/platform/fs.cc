/*
 * Thin wrappers over POSIX file calls that turn each failure into an error carrying errno and the
 * path. Reads and writes go through openFile, readSome and writeAll from io, so descriptors are
 * close-on-exec and interrupted calls are retried. writeFileDurably, renamePath and syncFolder can
 * be combined as a durable write, a rename over the old file, then a sync of the folder holding
 * it.
 */
#include "platform/fs.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/io.h"

namespace orvel {

std::string joinPath(const std::string& dir, const std::string& name) {
  // An empty folder gives the bare name: joinPath("", "a") is "a", not "/a".
  if (dir.empty()) return name;
  // A trailing slash is not doubled: "/tmp/" and "x" give "/tmp/x".
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

result<std::string> absolutePath(const std::string& path) {
  // No ".." or "." inside a relative path is resolved; it is appended as it stands.
  if (!path.empty() && path[0] == '/') return path;
  std::string buf(4096, '\0');
  // getcwd fails with ERANGE when the buffer is too small; the buffer doubles (4096, 8192, ...)
  // until it fits.
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return error::fromErrno(errno, "getcwd");
    buf.resize(buf.size() * 2);
  }
  // Trims the zero padding so the string holds only what getcwd wrote.
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  // An empty path or "." is the working directory itself, so no "/." is appended.
  if (path.empty() || path == ".") return buf;
  return joinPath(buf, path);
}

result<std::string> linkTarget(const std::string& path) {
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return error::fromErrno(errno, "readlink " + path);
    // A full buffer may hold a cut text: read again with more room.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    // readlink adds no terminating zero and fills at most the buffer, so a result of exactly
    // buf.size() bytes may be cut: 256 becomes 512, and so on.
    buf.resize(buf.size() * 2);
  }
}

result<std::string> canonicalPath(const std::string& path) {
  // With a null buffer realpath allocates the result with malloc, hence the free after copying.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return error::fromErrno(errno, path);
  std::string out(resolved);
  ::free(resolved);
  return out;
}

error removePath(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return {};
  const int unlinkErr = errno;
  // unlink on a folder gives EISDIR on Linux and EPERM on some other systems; only then is rmdir
  // tried, and if it fails unlink's error is the one reported.
  if ((unlinkErr == EISDIR || unlinkErr == EPERM) && ::rmdir(path.c_str()) == 0) return {};
  return error::fromErrno(unlinkErr, "remove " + path);
}

error statPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) < 0) return error::fromErrno(errno, "stat " + path);
  return {};
}

result<uid_t> ownerOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) < 0) return error::fromErrno(errno, "stat " + path);
  return st.st_uid;
}

error changeOwner(const std::string& path, uid_t uid) {
  // A group id of -1 tells chown to leave the group as it is.
  if (::chown(path.c_str(), uid, static_cast<gid_t>(-1)) < 0) return error::fromErrno(errno, "chown " + path);
  return {};
}

error changeMode(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) < 0) return error::fromErrno(errno, "chmod " + path);
  return {};
}

// umask cannot fail; the old mask is returned so a caller can restore it.
mode_t setFileCreationMask(mode_t mask) { return ::umask(mask); }

result<std::string> readWholeFile(const std::string& path) {
  // Reads 64 KiB at a time until readSome returns 0 at end of file; a read error discards what was
  // gathered.
  auto fd = openFile(path.c_str(), O_RDONLY);
  if (!fd) return fd.err();
  std::string data;
  char buf[65536];
  for (;;) {
    auto n = readSome(fd->get(), buf, sizeof buf);
    if (!n) return n.err();
    if (*n == 0) return data;
    data.append(buf, *n);
  }
}

result<std::string> readFileStart(const std::string& path, size_t n) {
  auto fd = openFile(path.c_str(), O_RDONLY | O_NOFOLLOW);
  if (!fd) return fd.err();
  // The buffer is sized n up front and trimmed to the bytes read: asking 100 bytes of a 10-byte
  // file gives 10.
  std::string data(n, '\0');
  size_t got = 0;
  while (got < n) {
    auto r = readSome(fd->get(), data.data() + got, n - got);
    if (!r) return r.err();
    if (*r == 0) break;
    got += *r;
  }
  data.resize(got);
  return data;
}

namespace {
error flushToDisk(int fd, const std::string& what) {
#if defined(HAVE_F_FULLFSYNC)
  // On macOS fsync only reaches the drive's cache; F_FULLFSYNC asks the drive
  // to write it out. Some file systems refuse it: fall back to fsync.
  if (::fcntl(fd, F_FULLFSYNC) == 0) return {};
#endif
  // fsync is retried on EINTR; any other failure is returned with the given name.
  while (::fsync(fd) < 0) {
    if (errno != EINTR) return error::fromErrno(errno, "sync " + what);
  }
  return {};
}
}  // namespace

error writeFileDurably(const std::string& path, const std::string& data, mode_t mode) {
  // O_TRUNC drops any earlier contents; mode applies only when the file is created, and the umask
  // is applied to it.
  auto fd = openFile(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (!fd) return fd.err();
  if (auto e = writeAll(fd->get(), data)) return error::wrap("write " + path + ": %w", e);
  if (auto e = flushToDisk(fd->get(), path)) return e;
  // The descriptor is taken out of uniqueFd and closed here so that a failing close is returned to
  // the caller; EINTR from close is not counted as a failure and close is not called again.
  const int raw = fd->release();
  if (::close(raw) < 0 && errno != EINTR) return error::fromErrno(errno, "close " + path);
  return {};
}

error renamePath(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) < 0) return error::fromErrno(errno, "rename " + from + " " + to);
  return {};
}

error syncFolder(const std::string& dir) {
  // An empty name means the working directory; fsync on the folder's descriptor flushes its
  // entries, such as a rename into it.
  auto fd = openFile(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (!fd) return fd.err();
  return flushToDisk(fd->get(), dir);
}

}  // namespace orvel
