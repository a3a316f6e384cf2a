// The operating-system calls of the package builder: whole-file reads, reads that never follow
// a symbolic link below a directory, exclusive creation, durable writes and no-replace rename.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"

namespace quarvel::package::platform {

enum class ErrorKind : unsigned char {
  NotFound,    // the file or a directory on its path does not exist
  Exists,      // the target already exists (exclusive create, no-replace rename)
  NotRegular,  // a symbolic link or a special file where a regular file or folder was expected
  TooLarge,    // larger than the caller's limit; nothing was read
  Other,
};

struct SysError {
  ErrorKind kind = ErrorKind::Other;
  std::string message;  // the system's text, e.g. "No such file or directory (os error 2)"
};

// Reads a whole file (following symbolic links, as for a user's input path). A file larger
// than `max_size` bytes fails with TooLarge before its contents are read.
Result<std::string, SysError> read_file(const std::filesystem::path& path, std::uint64_t max_size);

// Opens the path once (following symbolic links) and reads it whole when it is a regular file:
// anything else gives NotRegular before a byte is read (the open itself never waits for a
// pipe's writer). A file larger than `max_size` gives TooLarge, by its size before reading and
// otherwise after reading at most `max_size` + 1 bytes.
Result<std::string, SysError> read_regular_file(const std::filesystem::path& path,
                                                std::uint64_t max_size);

// Reads the regular file `dir` / components..., never following a symbolic link in any of the
// components (a link, or anything that is not a regular file or a folder, gives NotRegular).
// `dir` itself is opened as given.
Result<std::string, SysError> read_file_beneath(const std::filesystem::path& dir,
                                                const std::vector<std::string>& components);

// Streams the regular file `dir` / components... (links never followed, as above) to `sink`
// in pieces of a fixed buffer, without holding the whole file; returns its length.
Result<std::uint64_t, SysError> stream_file_beneath(
    const std::filesystem::path& dir, const std::vector<std::string>& components,
    const std::function<void(std::string_view)>& sink);

// Whether a regular file exists at `dir` / components... without following links; a link or
// special file counts as present but is reported as NotRegular.
Result<Unit, SysError> stat_file_beneath(const std::filesystem::path& dir,
                                         const std::vector<std::string>& components);

// One file found below a directory by walk_files: its components relative to the directory.
struct WalkEntry {
  std::vector<std::string> components;
  bool regular = true;  // false for a symbolic link or a special file (never followed)
};

struct WalkError {
  std::string operation;  // "read package dir" or "read package dir entry"
  std::filesystem::path path;
  SysError error;
};

// Lists every non-directory entry below `dir`, entries of one folder in ascending byte order of
// their names, each sub-folder's contents in place before the next entry. Walks with an
// explicit stack and never descends through a symbolic link.
Result<std::vector<WalkEntry>, WalkError> walk_files(const std::filesystem::path& dir);

// Whether anything (a link included) exists at the path; a failed query counts as absence.
bool exists_no_follow(const std::filesystem::path& path);

// Creates the folder and its missing parents; an existing folder is no error.
Result<Unit, SysError> create_dir_all(const std::filesystem::path& path);

// create_dir_all that also lists the folders it created, outermost first.
Result<std::vector<std::filesystem::path>, SysError> create_dir_all_listed(
    const std::filesystem::path& path);

// Removes the folder only when it is empty; anything else is left as it is.
void remove_empty_dir(const std::filesystem::path& path);

// Creates one folder; an existing entry at the path is the Exists error.
Result<Unit, SysError> create_dir_exclusive(const std::filesystem::path& path);

// Creates a new file (never through a link, never an existing one), writes every byte and
// flushes it to stable storage before closing.
Result<Unit, SysError> write_new_file_durable(const std::filesystem::path& path,
                                              std::string_view bytes);

// Flushes a folder's entries to stable storage.
Result<Unit, SysError> sync_dir(const std::filesystem::path& path);

// Renames `from` to `to` only when nothing exists at `to` (Exists otherwise).
Result<Unit, SysError> rename_no_replace(const std::filesystem::path& from,
                                         const std::filesystem::path& to);

// Removes a folder tree without following links inside it; a missing path is no error.
Result<Unit, SysError> remove_tree(const std::filesystem::path& path);

std::uint64_t process_id();

// Prepares the heap of a process that runs one build: a build allocates and frees buffers of
// many megabytes, so freed memory stays in the heap instead of going back to the system and
// being faulted in again, and the first part of the heap asks for huge pages. A long-running
// process (the MCP server) keeps the defaults.
void tune_heap_for_one_build();

// Hands the heap's free memory back to the system, that of every thread's arena included, when
// there is much of it: once a worker thread that held much memory has ended, what it freed is
// never reused by the main thread and would otherwise count to the end of the process.
void release_free_memory();

// `count` bytes from the kernel's random source, as lower-case hex.
Result<std::string, SysError> random_hex(std::size_t count);

// The identity of a file or folder: equal for two paths or handles exactly when they name the
// same object.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t mtime_seconds = 0;  // not part of the identity
  bool same_object(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

// A folder held open. Files and sub-folders are created through it, never by path, so a folder
// put in its place under the same name receives nothing.
class DirHandle {
 public:
  DirHandle() = default;
  ~DirHandle();
  DirHandle(DirHandle&& other) noexcept;
  DirHandle& operator=(DirHandle&& other) noexcept;
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;

 private:
  explicit DirHandle(int fd) : fd_(fd) {}
  int fd_ = -1;
  friend struct DirAccess;
};

// Creates one new folder (an existing entry at the path is the Exists error) and opens it,
// without following a link put there meanwhile.
Result<DirHandle, SysError> create_dir_exclusive_open(const std::filesystem::path& path);

// Opens the folder `name` inside `dir`, creating it first when it is missing; a link there is
// never followed.
Result<DirHandle, SysError> open_or_create_subdir(const DirHandle& dir, const std::string& name);

// A new file being written, created through a folder handle.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

 private:
  explicit NewFile(int fd) : fd_(fd) {}
  int fd_ = -1;
  friend struct DirAccess;
};

// Creates the new file `name` inside `dir` for writing (never through a link, never an existing
// one).
Result<NewFile, SysError> create_file_at(const DirHandle& dir, const std::string& name);
// Writes every byte at the end of what was written before.
Result<Unit, SysError> write_to(NewFile& file, std::string_view bytes);
// Starts writing the file out to stable storage, without waiting for it, and closes it,
// reporting a failing close. sync_file_at makes it durable.
Result<Unit, SysError> finish_file(NewFile& file);
// Flushes the regular file `name` inside `dir` to stable storage (a link is never followed).
// Files whose writing out was started together are flushed by the first such call, which
// makes the others cheap.
Result<Unit, SysError> sync_file_at(const DirHandle& dir, const std::string& name);

// Hands bytes [offset, offset + length) of the regular file `name` inside `dir` to `piece`, in
// pieces of a fixed buffer; a link is never followed. Fewer bytes than asked is an error.
Result<Unit, SysError> read_range_at(const DirHandle& dir, const std::string& name,
                                     std::uint64_t offset, std::uint64_t length,
                                     const std::function<void(std::string_view)>& piece);

// Flushes the entries of an open folder to stable storage.
Result<Unit, SysError> sync_dir(const DirHandle& dir);

Result<FileIdentity, SysError> identity_of(const DirHandle& dir);
// The identity of whatever is at the path, links not followed.
Result<FileIdentity, SysError> identity_at(const std::filesystem::path& path);

// One entry of a folder listing: its name and, when it is a folder (not a link to one), its
// identity.
struct DirEntry {
  std::string name;
  bool is_dir = false;
  FileIdentity identity;
};

// The entries of a folder whose names `wanted` accepts, "." and ".." left out, in no particular
// order.
Result<std::vector<DirEntry>, SysError> list_dir(
    const std::filesystem::path& path, const std::function<bool(std::string_view)>& wanted);

}  // namespace quarvel::package::platform
