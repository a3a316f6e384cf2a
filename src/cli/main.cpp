#include <cstdio>
#include <string>
#include <string_view>

#include "cli/version.h"

int main(int argc, char** argv) {
  if (argc == 3) {
    std::string_view a = argv[1], b = argv[2];
    if ((a == "--version" && b == "--json") || (a == "--json" && b == "--version")) {
      std::string out = quarvel::cli::version_envelope_json();
      out.push_back('\n');
      if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
        return 4;
      return 0;
    }
  }
  std::fputs("usage: quarvel <command> ... --json\n", stderr);
  return 2;
}
