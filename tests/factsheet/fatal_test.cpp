#include "factsheet/fatal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace quarvel::factsheet {
namespace {

TEST(FatalBuiltinDataDeathTest, WritesTheMessageAndExits101) {
  EXPECT_EXIT(fatal_builtin_data("factsheet regex compiles"), testing::ExitedWithCode(101),
              "^factsheet regex compiles\n$");
  EXPECT_EXIT(fatal_builtin_data("factsheet regex set compiles", "too big"),
              testing::ExitedWithCode(101), "^factsheet regex set compiles: too big\n$");
}

TEST(FatalBuiltinDataDeathTest, BufferedStandardOutputIsDropped) {
  const std::string path = testing::TempDir() + "fatal_stdout.txt";
  std::remove(path.c_str());
  EXPECT_EXIT(
      {
        if (std::freopen(path.c_str(), "w", stdout) == nullptr) std::_Exit(1);
        std::fputs("{\"schema_version\":\"0.1.0\",\"ok\":", stdout);
        fatal_builtin_data("bundled model profile parses");
      },
      testing::ExitedWithCode(101), "^bundled model profile parses\n$");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream written;
  written << in.rdbuf();
  EXPECT_EQ(written.str(), "");
}

}  // namespace
}  // namespace quarvel::factsheet
