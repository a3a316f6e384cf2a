/*
 * Reads command input from disk and formats system errors in the form the envelope's messages
 * carry. read_whole_file opens the path with POSIX calls and sizes its string from fstat. It reads
 * 64 KiB chunks until end of file and retries reads interrupted by a signal, and the Fd guard
 * closes the descriptor on every return. read_input_file goes through the package's own reader
 * instead and wraps its I/O error as bad_args. looks_like_pdf judges an input by its leading bytes
 * first and its extension second.
 */
#include "cli/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "cli/handlers.h"
#include "cli/text.h"
#include "package/package.h"

namespace quarvel::cli {

namespace {

// Owns one descriptor and closes it on destruction; copying is deleted so it is closed at most
// once, and a negative value from a failed open is never closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string system_error_text(int err) {
  return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

Result<std::string, std::string> read_whole_file(const std::string& path) {
  // The system would open the file named by the bytes before a NUL, which is not this path.
  if (path.find('\0') != std::string::npos) return make_err(system_error_text(EINVAL));
  // O_CLOEXEC keeps the descriptor from passing into any program this process executes.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return make_err(system_error_text(errno));
  std::string bytes;
  struct stat st {};
  // The size is only a capacity hint: when fstat fails or reports 0, the loop still reads until
  // end of file.
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      // A read interrupted by a signal before any data arrived is retried instead of being
      // reported as an error.
      if (errno == EINTR) continue;
      return make_err(system_error_text(errno));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return bytes;
}

Result<package::InputFile, CommandError> read_input_file(CommandName command,
                                                         const PathBytes& path) {
  auto read = package::read_input_file(std::filesystem::path(path));
  if (!read) {
    // The error is taken as the Io alternative; std::get throws std::bad_variant_access if it
    // holds any other.
    const auto& io = std::get<package::package_error::Io>(read.error());
    return make_err(bad_args("read input failed for " + path + ": " + io.message, command));
  }
  return std::move(read).value();
}

bool looks_like_pdf(std::string_view path, std::string_view bytes) {
  // The content check comes first, so a file that starts with the PDF magic counts as a PDF
  // whatever its name.
  if (bytes.size() >= 5 && bytes.substr(0, 5) == "%PDF-") return true;
  const std::string_view ext = path_extension(path);
  // An extension that is not valid UTF-8 never matches; for example report.PDF and report.pdf both
  // match.
  return is_valid_utf8(ext) && equals_ignore_ascii_case(ext, "pdf");
}

}  // namespace quarvel::cli
