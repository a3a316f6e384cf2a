// Runs the built quarvel binary as an agent does: arguments and environment in; standard
// output, standard error and the exit status out. Scratch directories are removed on exit.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quarvel::e2e {

struct RunResult {
  std::string out;
  std::string err;
  int exit_code = -1;  // -1 when the process did not exit normally
};

// Where the program's standard output goes.
enum class OutMode { Capture, ClosedPipe, DevFull };

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A fresh directory under the system's temporary folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quarvel-e2e-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The argument and environment vectors posix_spawn takes, with the strings they point into.
// Built in place and never moved, so the pointers stay valid for its life.
class SpawnVectors {
 public:
  SpawnVectors(const std::string& binary, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env)
      : argv_store_{binary} {
    argv_store_.insert(argv_store_.end(), args.begin(), args.end());
    for (std::string& a : argv_store_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    for (const auto& [k, v] : env) env_store_.push_back(k + "=" + v);
    for (std::string& e : env_store_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }
  SpawnVectors(const SpawnVectors&) = delete;
  SpawnVectors& operator=(const SpawnVectors&) = delete;
  char* const* argv() { return argv_.data(); }
  char* const* envp() { return envp_.data(); }

 private:
  std::vector<std::string> argv_store_;
  std::vector<std::string> env_store_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// Runs `binary` with `args` and exactly the environment `env` (nothing is inherited), with
// standard input from /dev/null.
inline RunResult run_program(const std::string& binary, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env,
                             OutMode mode = OutMode::Capture, const std::string& in_file = "") {
  ScratchDir io;
  const std::string out_path = (io / "stdout").string();
  const std::string err_path = (io / "stderr").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_file.empty() ? "/dev/null" : in_file.c_str(),
                                   O_RDONLY, 0);
  int pipe_fds[2] = {-1, -1};
  if (mode == OutMode::Capture) {
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  } else if (mode == OutMode::DevFull) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
  } else {
    // A pipe whose reading end is already closed: every write fails with EPIPE.
    if (::pipe(pipe_fds) != 0) return {};
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  }
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);

  SpawnVectors vectors(binary, args, env);

  if (mode == OutMode::ClosedPipe) ::close(pipe_fds[0]);
  pid_t pid = 0;
  const int rc =
      posix_spawn(&pid, binary.c_str(), &actions, nullptr, vectors.argv(), vectors.envp());
  posix_spawn_file_actions_destroy(&actions);
  if (mode == OutMode::ClosedPipe) ::close(pipe_fds[1]);
  RunResult result;
  if (rc != 0) return result;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (mode == OutMode::Capture) result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

}  // namespace quarvel::e2e
