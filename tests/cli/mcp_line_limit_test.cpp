// The server's bound on request lines, with the limit lowered so that the lines around it stay
// small: a line of exactly the limit is served, one byte more is refused and skipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/mcp_server.h"

namespace quarvel::cli {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

constexpr std::size_t kLimit = 64;
constexpr char kPing[] = "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ping\"}\n";
constexpr char kPingReply[] = "{\"id\":7,\"jsonrpc\":\"2.0\",\"result\":{}}\n";
constexpr char kTooLong[] =
    "{\"error\":{\"code\":-32700,\"message\":\"parse error: request line longer than 64 MiB\"},"
    "\"id\":null,\"jsonrpc\":\"2.0\"}\n";

// A ping request whose bytes before the line feed number exactly `size`, padded with blanks
// inside the object.
std::string ping_of_size(std::size_t size, const std::string& ending = "\n") {
  std::string line = "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ping\"";
  line.append(size - line.size() - 1, ' ');
  return line + "}" + ending;
}

struct Served {
  std::string out;
  int status = -1;
};

Served serve(const std::string& input) {
  FilePtr in(std::tmpfile());
  FilePtr out(std::tmpfile());
  if (!in || !out) return {};
  std::fwrite(input.data(), 1, input.size(), in.get());
  std::rewind(in.get());
  Served served;
  served.status = serve_mcp(in.get(), out.get(), kLimit);
  std::rewind(out.get());
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, out.get())) > 0) served.out.append(buf, n);
  return served;
}

TEST(McpLineLimit, LinesAroundTheLimit) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const std::string bad_utf8_long = std::string(kLimit + 10, '\xff') + "\n";
  const Case cases[] = {
      {"exactly the limit is served", ping_of_size(kLimit) + kPing,
       std::string(kPingReply) + kPingReply},
      {"one byte over is refused, the next line served", ping_of_size(kLimit + 1) + kPing,
       std::string(kTooLong) + kPingReply},
      {"the limit counts the bytes before the line feed, a carriage return included",
       ping_of_size(kLimit, "\r\n") + kPing, std::string(kTooLong) + kPingReply},
      {"a long line at the end of the input without a line feed",
       std::string(kPing) + ping_of_size(kLimit * 50, ""), std::string(kPingReply) + kTooLong},
      {"a skipped line is never decoded, so its bytes cannot end the server", bad_utf8_long + kPing,
       std::string(kTooLong) + kPingReply},
      {"several long lines in a row", ping_of_size(kLimit * 3) + ping_of_size(kLimit + 1) + kPing,
       std::string(kTooLong) + kTooLong + kPingReply},
  };
  for (const Case& c : cases) {
    const Served served = serve(c.input);
    EXPECT_EQ(served.status, 0) << c.name;
    EXPECT_EQ(served.out, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quarvel::cli
