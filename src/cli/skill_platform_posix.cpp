// POSIX (Linux) implementation of the skill installer's operating-system calls.
// Every descriptor and directory stream is owned by a small RAII holder.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "cli/skill_platform.h"

namespace quarvel::cli {
namespace {

// Owns one descriptor. A negative value means it holds none and nothing is closed. Copying is
// deleted, so the descriptor is closed only once.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now so that a failing close (a delayed write error) can be reported.
  int close_now() {
    int fd = fd_;
    // The descriptor is marked gone before closing, so the destructor never closes it a second
    // time, even if this close fails.
    fd_ = -1;
    return ::close(fd);
  }

 private:
  int fd_;
};

// closedir also closes the descriptor the stream was opened on.
class DirStream {
 public:
  explicit DirStream(DIR* dir) : dir_(dir) {}
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  ~DirStream() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

// This reads errno when it is called, so it must come right after the failing call, before
// anything else can change errno.
Err<OsError> last_error() {
  return make_err(os_error_from_errno(errno));
}

// Regular files, FIFOs, devices and sockets all become Other.
PathKind kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return PathKind::Directory;
  if (S_ISLNK(mode)) return PathKind::Symlink;
  return PathKind::Other;
}

}  // namespace

OsError os_error_from_errno(int code) {
  return OsError{code, std::system_category().message(code)};
}

std::optional<std::string> read_env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Result<PathKind, OsError> inspect_path(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // Only ENOENT means Missing; EACCES, ENOTDIR and other failures are errors.
    if (errno == ENOENT) return PathKind::Missing;
    return last_error();
  }
  return kind_of(st.st_mode);
}

Result<std::string, OsError> read_regular_file(const std::string& path, std::uint64_t max_bytes) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the type check follows.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return last_error();
  if (S_ISDIR(st.st_mode)) return make_err(os_error_from_errno(EISDIR));
  // Non-regular files such as FIFOs and devices are refused with EINVAL; directories get EISDIR.
  if (!S_ISREG(st.st_mode)) return make_err(os_error_from_errno(EINVAL));
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    return make_err(os_error_from_errno(EFBIG));
  }
  std::string bytes;
  // The buffer starts at the size fstat reported. Example: size 10 and max 10 give a read of 10
  // bytes. The buffer is then full and not over the limit, so it grows to 4106; the next read
  // returns 0 and the result is trimmed back to 10.
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {
      // The file may have grown since fstat; one byte more than allowed is enough to know.
      if (bytes.size() > max_bytes) return make_err(os_error_from_errno(EFBIG));
      bytes.resize(bytes.size() + 4096);
    }
    ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  // Catches growth smaller than one 4096-byte chunk. Example: size 10, max 10, and 3 bytes
  // appended after fstat give done 13, which yields EFBIG.
  if (bytes.size() > max_bytes) return make_err(os_error_from_errno(EFBIG));
  return bytes;
}

Result<Unit, OsError> write_whole_file(const std::string& path, std::string_view bytes) {
  // An existing file is truncated. Mode 0644, reduced by the umask, applies only to a newly
  // created file.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) return last_error();
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may accept only part of the bytes, so the loop continues from where the previous call
    // stopped.
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    done += static_cast<std::size_t>(n);
  }
  // The close result is checked, because a delayed write error can first show up there.
  if (fd.close_now() != 0) return last_error();
  return Unit{};
}

Result<Unit, OsError> create_directories(const std::string& path) {
  // An empty path has no component to create, so it is reported as ENOENT.
  if (path.empty()) return make_err(os_error_from_errno(ENOENT));
  // Walk the prefixes that end before each separator, then the whole path.
  std::size_t pos = 0;
  for (;;) {
    // For "/h/.c/s" the prefixes are "" (skipped), "/h", "/h/.c", and finally the whole path. With
    // "a//b", the prefix "a/" ends in a slash and is skipped.
    std::size_t slash = path.find('/', pos);
    std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
    pos = slash == std::string::npos ? path.size() : slash + 1;
    if (!prefix.empty() && prefix.back() != '/') {
      if (::mkdir(prefix.c_str(), 0755) != 0) {
        int err = errno;
        if (err != EEXIST) return make_err(os_error_from_errno(err));
        // Something is there; it will do only if it is (or leads to) a directory.
        struct stat st {};
        // stat follows links, so an existing link to a directory is accepted as a parent.
        if (::stat(prefix.c_str(), &st) != 0) return last_error();
        if (!S_ISDIR(st.st_mode)) return make_err(os_error_from_errno(ENOTDIR));
      }
    }
    if (slash == std::string::npos) break;
  }
  return Unit{};
}

Result<Unit, OsError> rename_no_replace(const std::string& from, const std::string& to) {
  // renameat2 with RENAME_NOREPLACE checks and moves in one step. It is Linux-specific and fails
  // with EEXIST when `to` exists.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    return last_error();
  }
  return Unit{};
}

Result<std::vector<DirEntry>, OsError> list_directory(const std::string& path) {
  // O_NOFOLLOW makes a link in the last component fail, and O_DIRECTORY makes a non-directory
  // fail.
  int raw = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (raw < 0) return last_error();
  DIR* dir = ::fdopendir(raw);
  if (dir == nullptr) {
    int err = errno;
    ::close(raw);
    return make_err(os_error_from_errno(err));
  }
  DirStream stream(dir);  // owns `raw` from here on
  std::vector<DirEntry> entries;
  for (;;) {
    // errno is zeroed first, so the end of the stream (a null return with errno still 0) can be
    // told apart from a read error.
    errno = 0;
    const dirent* entry = ::readdir(stream.get());
    if (entry == nullptr) {
      if (errno != 0) return last_error();
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // The stat is relative to the stream's own descriptor and does not follow links, so a link
    // entry is reported as Symlink.
    if (::fstatat(::dirfd(stream.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return last_error();
    }
    entries.push_back(DirEntry{std::string(name), kind_of(st.st_mode)});
  }
  return entries;
}

Result<Unit, OsError> remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return last_error();
  return Unit{};
}

Result<Unit, OsError> remove_empty_directory(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return last_error();
  return Unit{};
}

}  // namespace quarvel::cli
