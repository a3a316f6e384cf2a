#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/run.h"
#include "package/platform.h"

namespace {

void tune_for_one_command() {
  quarvel::package::platform::tune_heap_for_one_build();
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
