#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "cli/run.h"

namespace {

// One command is one short pass that allocates and frees buffers of many megabytes. Keeping
// freed memory in the heap, instead of handing each large buffer back to the system and faulting
// it in again, makes a conversion noticeably faster. The long-running server keeps the defaults.
void tune_for_one_command() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
  // Progress lines are flushed line by line as stages start and end; only bursts of
  // diagnostic lines are gathered into one write.
  std::setvbuf(stderr, nullptr, _IOFBF, 1 << 16);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that closes the pipe early must turn into exit code 4, not a killed process.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!quarvel::cli::is_mcp_serve(args)) tune_for_one_command();
  return quarvel::cli::run(args);
}
