// POSIX (Linux) implementation of the builder's operating-system calls. A Windows port replaces
// this file alone.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include "package/platform.h"

namespace quarvel::package::platform {
namespace {

// Owns one file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership (for fdopendir, which takes the descriptor over).
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and reports the result, so that a failing close of a written file is seen.
  int close_checked() {
    const int fd = release();
    return fd >= 0 ? ::close(fd) : 0;
  }

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

ErrorKind kind_of(int err) {
  switch (err) {
    case ENOENT:
      return ErrorKind::NotFound;
    case EEXIST:
    case ENOTEMPTY:
      return ErrorKind::Exists;
    default:
      return ErrorKind::Other;
  }
}

SysError sys_error(int err) {
  return SysError{kind_of(err),
                  std::system_category().message(err) + " (os error " + std::to_string(err) + ")"};
}

SysError sys_error(ErrorKind kind, int err) {
  SysError e = sys_error(err);
  e.kind = kind;
  return e;
}

SysError not_regular() {
  return SysError{ErrorKind::NotRegular, "not a regular file (symbolic link or special file)"};
}

// A path holding a NUL byte cannot be passed to the system: the call would act on the part
// before the NUL, which may name a different file or folder altogether.
bool has_nul(const std::filesystem::path& path) {
  return path.native().find('\0') != std::string::npos;
}

int open_retry(int dirfd, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(dirfd, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Reads everything from `fd`, refusing more than `max_size` bytes: at most `max_size` + 1 bytes
// are ever read or allocated, whatever the file's size claims or however it grows.
Result<std::string, SysError> read_all(int fd, std::uint64_t max_size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return make_err(sys_error(errno));
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > max_size) {
    return make_err(SysError{ErrorKind::TooLarge, "file is larger than the limit"});
  }
  const std::uint64_t cap = max_size == UINT64_MAX ? max_size : max_size + 1;
  // Read straight into the result, sized from the file's length when it has one; the file may
  // still grow or shrink while it is read.
  const std::uint64_t first =
      S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) + 1 : std::uint64_t{1} << 16;
  std::string out;
  std::size_t used = 0;
  out.resize(static_cast<std::size_t>(std::min(first, cap)));
  for (;;) {
    if (used == out.size()) {
      if (used >= cap)
        return make_err(SysError{ErrorKind::TooLarge, "file is larger than the limit"});
      out.resize(
          static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{out.size()} * 2, cap)));
    }
    const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_err(sys_error(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > max_size)
    return make_err(SysError{ErrorKind::TooLarge, "file is larger than the limit"});
  out.resize(used);
  return out;
}

// Classifies a failed no-follow open of `name` in `dirfd`: a link or special file is NotRegular.
SysError classify_open_failure(int dirfd, const char* name, int err) {
  struct stat st {};
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode) &&
      !S_ISDIR(st.st_mode)) {
    return not_regular();
  }
  if (err == ENOTDIR) return sys_error(ErrorKind::NotRegular, err);
  return sys_error(err);
}

// Opens the final component below `dir`, each component without following links. The result
// is a descriptor of a regular file.
Result<Fd, SysError> open_beneath(const std::filesystem::path& dir,
                                  const std::vector<std::string>& components) {
  if (has_nul(dir)) return make_err(sys_error(EINVAL));
  if (components.empty()) return make_err(sys_error(EINVAL));
  Fd current(open_retry(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY));
  if (!current.valid()) return make_err(sys_error(errno));
  for (std::size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    const char* name = components[i].c_str();
    // O_NONBLOCK keeps a planted FIFO from blocking the open; it is refused just below.
    const int flags = O_RDONLY | O_NOFOLLOW | (last ? O_NONBLOCK : O_DIRECTORY);
    Fd next(open_retry(current.get(), name, flags));
    if (!next.valid()) return make_err(classify_open_failure(current.get(), name, errno));
    if (last) {
      struct stat st {};
      if (::fstat(next.get(), &st) != 0) return make_err(sys_error(errno));
      if (!S_ISREG(st.st_mode)) return make_err(not_regular());
      return next;
    }
    current = std::move(next);
  }
  return make_err(sys_error(EINVAL));
}

}  // namespace

Result<std::string, SysError> read_file(const std::filesystem::path& path, std::uint64_t max_size) {
  if (has_nul(path)) return make_err(sys_error(EINVAL));
  Fd fd(open_retry(AT_FDCWD, path.c_str(), O_RDONLY));
  if (!fd.valid()) return make_err(sys_error(errno));
  return read_all(fd.get(), max_size);
}

Result<std::string, SysError> read_regular_file(const std::filesystem::path& path,
                                                std::uint64_t max_size) {
  if (has_nul(path)) return make_err(sys_error(EINVAL));
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  Fd fd(open_retry(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK));
  if (!fd.valid()) return make_err(sys_error(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return make_err(sys_error(errno));
  if (!S_ISREG(st.st_mode)) return make_err(SysError{ErrorKind::NotRegular, "not a regular file"});
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return make_err(sys_error(errno));
  }
  return read_all(fd.get(), max_size);
}

Result<std::string, SysError> read_file_beneath(const std::filesystem::path& dir,
                                                const std::vector<std::string>& components) {
  auto fd = open_beneath(dir, components);
  if (!fd.ok()) return make_err(std::move(fd).error());
  return read_all(fd->get(), UINT64_MAX);
}

Result<std::uint64_t, SysError> stream_file_beneath(
    const std::filesystem::path& dir, const std::vector<std::string>& components,
    const std::function<void(std::string_view)>& sink) {
  auto fd = open_beneath(dir, components);
  if (!fd.ok()) return make_err(std::move(fd).error());
  std::vector<char> buf(std::size_t{1} << 18);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd->get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_err(sys_error(errno));
    }
    if (n == 0) break;
    sink(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    total += static_cast<std::uint64_t>(n);
  }
  return total;
}

Result<Unit, SysError> stat_file_beneath(const std::filesystem::path& dir,
                                         const std::vector<std::string>& components) {
  auto fd = open_beneath(dir, components);
  if (!fd.ok()) return make_err(std::move(fd).error());
  return Unit{};
}

Result<std::vector<WalkEntry>, WalkError> walk_files(const std::filesystem::path& dir) {
  struct Frame {
    Fd fd;
    std::vector<std::string> prefix;
    std::vector<std::pair<std::string, bool>> entries;  // name, is a folder (not a link)
    std::vector<bool> regular;
    std::size_t next = 0;
  };

  const auto list = [](Frame& frame,
                       const std::filesystem::path& shown) -> Result<Unit, WalkError> {
    Fd copy(::fcntl(frame.fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!copy.valid()) return make_err(WalkError{"read package dir", shown, sys_error(errno)});
    DirStream handle(::fdopendir(copy.get()));
    if (!handle) return make_err(WalkError{"read package dir", shown, sys_error(errno)});
    copy.release();
    std::vector<std::pair<std::string, unsigned char>> names;
    for (;;) {
      errno = 0;
      const dirent* ent = ::readdir(handle.get());
      if (ent == nullptr) {
        if (errno != 0) {
          return make_err(WalkError{"read package dir entry", shown, sys_error(errno)});
        }
        break;
      }
      const std::string_view name = ent->d_name;
      if (name == "." || name == "..") continue;
      names.emplace_back(std::string(name), ent->d_type);
    }
    std::sort(names.begin(), names.end());
    for (auto& [name, type] : names) {
      struct stat st {};
      bool is_dir = false;
      bool regular = false;
      if (::fstatat(frame.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        is_dir = S_ISDIR(st.st_mode);
        regular = S_ISREG(st.st_mode);
      } else {
        // An entry whose metadata cannot be read is listed as a file.
        regular = type == DT_REG;
      }
      frame.entries.emplace_back(std::move(name), is_dir);
      frame.regular.push_back(regular);
    }
    return Unit{};
  };

  std::vector<WalkEntry> out;
  std::vector<Frame> stack;
  if (has_nul(dir)) return make_err(WalkError{"read package dir", dir, sys_error(EINVAL)});
  {
    Frame root;
    root.fd = Fd(open_retry(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY));
    if (!root.fd.valid()) return make_err(WalkError{"read package dir", dir, sys_error(errno)});
    auto listed = list(root, dir);
    if (!listed.ok()) return make_err(std::move(listed).error());
    stack.push_back(std::move(root));
  }
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    const std::size_t i = top.next++;
    const auto& [name, is_dir] = top.entries[i];
    std::vector<std::string> components = top.prefix;
    components.push_back(name);
    if (!is_dir) {
      out.push_back(WalkEntry{std::move(components), top.regular[i]});
      continue;
    }
    std::filesystem::path shown = dir;
    for (const std::string& c : components) shown /= c;
    Frame child;
    child.fd = Fd(open_retry(top.fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    if (!child.fd.valid()) {
      return make_err(WalkError{"read package dir", shown, sys_error(errno)});
    }
    child.prefix = std::move(components);
    auto listed = list(child, shown);
    if (!listed.ok()) return make_err(std::move(listed).error());
    stack.push_back(std::move(child));  // `top` is not used after this point
  }
  return out;
}

bool exists_no_follow(const std::filesystem::path& path) {
  if (has_nul(path)) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Result<Unit, SysError> create_dir_all(const std::filesystem::path& path) {
  if (has_nul(path)) return make_err(sys_error(EINVAL));
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return make_err(sys_error(ec.value()));
  return Unit{};
}

Result<std::vector<std::filesystem::path>, SysError> create_dir_all_listed(
    const std::filesystem::path& path) {
  if (has_nul(path)) return make_err(sys_error(EINVAL));
  // The path and its parents that do not exist yet, innermost first.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = path; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  std::vector<std::filesystem::path> created;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0777) == 0) {
      created.push_back(*it);
    } else if (errno != EEXIST) {
      return make_err(sys_error(errno));
    }
  }
  // Whatever stands at the path now must be a folder (another writer may have made it).
  if (auto r = create_dir_all(path); !r.ok()) return make_err(std::move(r).error());
  return created;
}

void remove_empty_dir(const std::filesystem::path& path) {
  if (has_nul(path)) return;
  (void)::rmdir(path.c_str());
}

Result<Unit, SysError> create_dir_exclusive(const std::filesystem::path& path) {
  if (has_nul(path)) return make_err(sys_error(EINVAL));
  if (::mkdir(path.c_str(), 0777) != 0) return make_err(sys_error(errno));
  return Unit{};
}

namespace {

// Writes every byte to a new file's descriptor and flushes it to stable storage before closing.
Result<Unit, SysError> write_all_durable(Fd fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_err(sys_error(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return make_err(sys_error(errno));
  if (fd.close_checked() != 0) return make_err(sys_error(errno));
  return Unit{};
}

}  // namespace

Result<Unit, SysError> write_new_file_durable(const std::filesystem::path& path,
                                              std::string_view bytes) {
  if (has_nul(path)) return make_err(sys_error(EINVAL));
  Fd fd(open_retry(AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666));
  if (!fd.valid()) return make_err(sys_error(errno));
  return write_all_durable(std::move(fd), bytes);
}

Result<Unit, SysError> sync_dir(const std::filesystem::path& path) {
  if (has_nul(path)) return make_err(sys_error(EINVAL));
  Fd fd(open_retry(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY));
  if (!fd.valid()) return make_err(sys_error(errno));
  if (::fsync(fd.get()) != 0) return make_err(sys_error(errno));
  return Unit{};
}

Result<Unit, SysError> rename_no_replace(const std::filesystem::path& from,
                                         const std::filesystem::path& to) {
  if (has_nul(from) || has_nul(to)) return make_err(sys_error(EINVAL));
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    return make_err(sys_error(errno));
  }
  return Unit{};
}

Result<Unit, SysError> remove_tree(const std::filesystem::path& path) {
  if (has_nul(path)) return make_err(sys_error(EINVAL));
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return make_err(sys_error(ec.value()));
  return Unit{};
}

std::uint64_t process_id() {
  return static_cast<std::uint64_t>(::getpid());
}

void tune_heap_for_one_build() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // The PDF worker and the build run one after the other, so one arena serves both: what the
  // reader frees is reused by the build, and handing free memory back to the system walks one
  // heap instead of one per thread.
  mallopt(M_ARENA_MAX, 1);
  // Most of a conversion's time is otherwise spent faulting in fresh 4 KiB pages. Reserve the
  // first part of the heap (address space only) and ask for huge pages there; every later
  // allocation that fits reuses it. Nothing is touched, so a small command costs nothing.
  constexpr std::uintptr_t kRegion = std::uintptr_t{256} << 20;
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (void* region = std::malloc(kRegion)) {
    const auto start = reinterpret_cast<std::uintptr_t>(region);
    const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + kRegion) & ~(kHugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    std::free(region);
  }
#endif
}

void release_free_memory() {
#if defined(__GLIBC__)
  // Free memory inside the heap (not at its top, which the heap keeps for what comes next) is
  // given back only when there is much of it: a small document's few megabytes cost less to
  // keep than to give back and fault in again.
  constexpr std::size_t kWorthReleasing = std::size_t{64} << 20;
  const struct mallinfo2 info = ::mallinfo2();
  if (info.fordblks - std::min(info.fordblks, info.keepcost) < kWorthReleasing) return;
  ::malloc_trim(0);
#endif
}

Result<std::string, SysError> random_hex(std::size_t count) {
  std::string raw(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::getrandom(raw.data() + done, count - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_err(sys_error(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * count);
  for (const char ch : raw) {
    const auto b = static_cast<unsigned char>(ch);
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

struct DirAccess {
  static int fd(const DirHandle& dir) { return dir.fd_; }
  static DirHandle adopt(Fd fd) { return DirHandle(fd.release()); }
  static int fd(const NewFile& file) { return file.fd_; }
  static NewFile adopt_file(Fd fd) { return NewFile(fd.release()); }
  static int release(NewFile& file) {
    const int fd = file.fd_;
    file.fd_ = -1;
    return fd;
  }
};

DirHandle::~DirHandle() {
  if (fd_ >= 0) ::close(fd_);
}

DirHandle::DirHandle(DirHandle&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

DirHandle& DirHandle::operator=(DirHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

namespace {

FileIdentity identity_from(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec)};
}

}  // namespace

Result<DirHandle, SysError> create_dir_exclusive_open(const std::filesystem::path& path) {
  if (has_nul(path)) return make_err(sys_error(EINVAL));
  if (::mkdir(path.c_str(), 0777) != 0) return make_err(sys_error(errno));
  Fd fd(open_retry(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  if (!fd.valid()) return make_err(sys_error(errno));
  return DirAccess::adopt(std::move(fd));
}

Result<DirHandle, SysError> open_or_create_subdir(const DirHandle& dir, const std::string& name) {
  if (name.find('\0') != std::string::npos) return make_err(sys_error(EINVAL));
  const int base = DirAccess::fd(dir);
  if (::mkdirat(base, name.c_str(), 0777) != 0 && errno != EEXIST) {
    return make_err(sys_error(errno));
  }
  Fd fd(open_retry(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  if (!fd.valid()) return make_err(classify_open_failure(base, name.c_str(), errno));
  return DirAccess::adopt(std::move(fd));
}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
}

NewFile::NewFile(NewFile&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Result<NewFile, SysError> create_file_at(const DirHandle& dir, const std::string& name) {
  if (name.find('\0') != std::string::npos) return make_err(sys_error(EINVAL));
  Fd fd(
      open_retry(DirAccess::fd(dir), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666));
  if (!fd.valid()) return make_err(sys_error(errno));
  return DirAccess::adopt_file(std::move(fd));
}

Result<Unit, SysError> write_to(NewFile& file, std::string_view bytes) {
  const int fd = DirAccess::fd(file);
  if (fd < 0) return make_err(sys_error(EBADF));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_err(sys_error(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return Unit{};
}

Result<Unit, SysError> finish_file(NewFile& file) {
  Fd fd(DirAccess::release(file));
  if (!fd.valid()) return make_err(sys_error(EBADF));
#if defined(__linux__)
  // Only a hint: the file's blocks are allocated and their writing begins now, so that the
  // file system commits them with the next flush instead of one commit per file.
  (void)::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  if (fd.close_checked() != 0) return make_err(sys_error(errno));
  return Unit{};
}

Result<Unit, SysError> sync_file_at(const DirHandle& dir, const std::string& name) {
  if (name.find('\0') != std::string::npos) return make_err(sys_error(EINVAL));
  const int base = DirAccess::fd(dir);
  Fd fd(open_retry(base, name.c_str(), O_RDONLY | O_NOFOLLOW));
  if (!fd.valid()) return make_err(classify_open_failure(base, name.c_str(), errno));
  if (::fsync(fd.get()) != 0) return make_err(sys_error(errno));
  return Unit{};
}

Result<Unit, SysError> read_range_at(const DirHandle& dir, const std::string& name,
                                     std::uint64_t offset, std::uint64_t length,
                                     const std::function<void(std::string_view)>& piece) {
  if (name.find('\0') != std::string::npos) return make_err(sys_error(EINVAL));
  const int base = DirAccess::fd(dir);
  Fd fd(open_retry(base, name.c_str(), O_RDONLY | O_NOFOLLOW));
  if (!fd.valid()) return make_err(classify_open_failure(base, name.c_str(), errno));
  // Left uninitialised, and no larger than the range: most copies are of a few hundred bytes.
  const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1 << 18));
  const std::unique_ptr<char[]> buf(new char[std::max<std::size_t>(size, 1)]);
  while (length > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, size));
    const ssize_t n = ::pread(fd.get(), buf.get(), want, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_err(sys_error(errno));
    }
    if (n == 0) return make_err(SysError{ErrorKind::Other, "file ended before the bytes to copy"});
    piece(std::string_view(buf.get(), static_cast<std::size_t>(n)));
    offset += static_cast<std::uint64_t>(n);
    length -= static_cast<std::uint64_t>(n);
  }
  return Unit{};
}

Result<Unit, SysError> sync_dir(const DirHandle& dir) {
  if (::fsync(DirAccess::fd(dir)) != 0) return make_err(sys_error(errno));
  return Unit{};
}

Result<FileIdentity, SysError> identity_of(const DirHandle& dir) {
  struct stat st {};
  if (::fstat(DirAccess::fd(dir), &st) != 0) return make_err(sys_error(errno));
  return identity_from(st);
}

Result<FileIdentity, SysError> identity_at(const std::filesystem::path& path) {
  if (has_nul(path)) return make_err(sys_error(EINVAL));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return make_err(sys_error(errno));
  return identity_from(st);
}

Result<std::vector<DirEntry>, SysError> list_dir(
    const std::filesystem::path& path, const std::function<bool(std::string_view)>& wanted) {
  if (has_nul(path)) return make_err(sys_error(EINVAL));
  Fd fd(open_retry(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY));
  if (!fd.valid()) return make_err(sys_error(errno));
  Fd copy(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) return make_err(sys_error(errno));
  DirStream handle(::fdopendir(copy.get()));
  if (!handle) return make_err(sys_error(errno));
  copy.release();
  std::vector<DirEntry> out;
  for (;;) {
    errno = 0;
    const dirent* ent = ::readdir(handle.get());
    if (ent == nullptr) {
      if (errno != 0) return make_err(sys_error(errno));
      break;
    }
    const std::string_view name = ent->d_name;
    if (name == "." || name == ".." || !wanted(name)) continue;
    DirEntry entry;
    entry.name = std::string(name);
    struct stat st {};
    if (::fstatat(fd.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode)) {
      entry.is_dir = true;
      entry.identity = identity_from(st);
    }
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace quarvel::package::platform
