// Runs the built quarvel binary with its standard input fed through a pipe, as an agent's
// harness does, under a time limit, reporting the peak memory the process used.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

namespace quarvel::e2e {

struct PipeRunResult {
  RunResult run;
  bool timed_out = false;
  long max_rss_kb = 0;  // peak resident memory of the process
};

// A piece of standard input: `bytes` written `repeat` times. Long inputs are made of pieces, so
// that the test process never holds them and its memory cannot count as the program's (a
// spawned child starts out with its parent's peak).
struct InputPiece {
  std::string bytes;
  std::size_t repeat = 1;
};

// Runs `binary` with `args` and exactly `env`, writes `input` to its standard input through a
// pipe (then closes it) and waits at most `limit` before killing it.
inline PipeRunResult run_with_stdin_pipe(const std::string& binary,
                                         const std::vector<std::string>& args,
                                         const std::map<std::string, std::string>& env,
                                         const std::vector<InputPiece>& input,
                                         std::chrono::seconds limit = std::chrono::seconds(60)) {
  // The program may exit without reading everything; the writer must not die of SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  ScratchDir io;
  const std::string out_path = (io / "stdout").string();
  const std::string err_path = (io / "stderr").string();
  int in_pipe[2] = {-1, -1};
  PipeRunResult result;
  if (::pipe(in_pipe) != 0) return result;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  SpawnVectors vectors(binary, args, env);

  pid_t pid = 0;
  const int rc =
      posix_spawn(&pid, binary.c_str(), &actions, nullptr, vectors.argv(), vectors.envp());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  if (rc != 0) {
    ::close(in_pipe[1]);
    return result;
  }
  std::thread writer([fd = in_pipe[1], &input] {
    for (const InputPiece& piece : input) {
      for (std::size_t i = 0; i < piece.repeat; ++i) {
        std::size_t done = 0;
        while (done < piece.bytes.size()) {
          const ssize_t n = ::write(fd, piece.bytes.data() + done, piece.bytes.size() - done);
          if (n <= 0) {  // the program closed its end
            ::close(fd);
            return;
          }
          done += static_cast<std::size_t>(n);
        }
      }
    }
    ::close(fd);
  });

  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  struct rusage usage {};
  for (;;) {
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  writer.join();
  result.run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.run.out = read_file(out_path);
  result.run.err = read_file(err_path);
  result.max_rss_kb = usage.ru_maxrss;
  return result;
}

}  // namespace quarvel::e2e
