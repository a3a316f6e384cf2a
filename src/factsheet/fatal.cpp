#include "factsheet/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quarvel::factsheet {

namespace {

// _Exit skips every destructor and stdio flush, so nothing buffered on standard output (a
// half-written envelope) ever reaches the reader; standard error is written and flushed here.
[[noreturn]] void write_and_exit(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace

void fatal_builtin_data(std::string_view message) {
  std::string line(message);
  line.push_back('\n');
  write_and_exit(line);
}

void fatal_builtin_data(std::string_view message, std::string_view detail) {
  std::string line(message);
  if (!detail.empty()) {
    line.append(": ");
    line.append(detail);
  }
  line.push_back('\n');
  write_and_exit(line);
}

}  // namespace quarvel::factsheet
