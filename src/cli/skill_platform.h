// The operating-system calls of the skill installer: environment lookup, link-free inspection,
// whole-file reads and writes, directory creation and listing, and a rename that never replaces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"

namespace quarvel::cli {

// A failed system call: its errno value and the system's text for it.
struct OsError {
  int code = 0;
  std::string message;
  bool operator==(const OsError&) const = default;
};

OsError os_error_from_errno(int code);

// What is at a path, judged without following a link in its last component.
enum class PathKind : unsigned char { Missing, Directory, Symlink, Other };

// The raw value of an environment variable, or nothing when it is not set.
std::optional<std::string> read_env_var(const char* name);

// lstat: a missing path is `Missing`; any other failure is an error.
Result<PathKind, OsError> inspect_path(const std::string& path);

// Reads a regular file whole. A link in the last component, a FIFO, a device or a directory is
// refused without blocking; so is a file larger than `max_bytes`.
Result<std::string, OsError> read_regular_file(const std::string& path, std::uint64_t max_bytes);

// Creates or truncates a file and writes `bytes`; a link in the last component is refused.
Result<Unit, OsError> write_whole_file(const std::string& path, std::string_view bytes);

// Creates `path` and its missing parents. Existing parents may be links to directories.
Result<Unit, OsError> create_directories(const std::string& path);

// Moves `from` to `to`; when `to` exists the call fails with EEXIST and nothing moves.
Result<Unit, OsError> rename_no_replace(const std::string& from, const std::string& to);

struct DirEntry {
  std::string name;
  PathKind kind = PathKind::Other;
};

// The entries of a directory other than "." and "..", in no particular order. A link in the
// last component of `path` is refused.
Result<std::vector<DirEntry>, OsError> list_directory(const std::string& path);

// unlink(2) and rmdir(2).
Result<Unit, OsError> remove_file(const std::string& path);
Result<Unit, OsError> remove_empty_directory(const std::string& path);

}  // namespace quarvel::cli
