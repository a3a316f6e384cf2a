#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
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
