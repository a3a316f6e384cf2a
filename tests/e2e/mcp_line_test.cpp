// The MCP server holds no request line longer than 64 MiB: such a line is answered with a parse
// error and skipped, and the server goes on with the next line.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pipe_process.h"

namespace quarvel::e2e {
namespace {

const std::string kBinary = QUARVEL_BINARY;
constexpr std::size_t kLimit = std::size_t{64} << 20;

const std::string kPing = R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                          "\n";
const std::string kPingReply = R"({"id":2,"jsonrpc":"2.0","result":{}})"
                               "\n";
const std::string kTooLong =
    R"({"error":{"code":-32700,"message":"parse error: request line longer than 64 MiB"},)"
    R"("id":null,"jsonrpc":"2.0"})"
    "\n";

// A ping with id 1 whose bytes before the line feed number exactly `size`, as input pieces.
std::vector<InputPiece> ping_of_size(std::size_t size) {
  const std::string head = R"({"jsonrpc":"2.0","id":1,"method":"ping","pad":")";
  const std::string tail = "\"}\n";
  const std::size_t pad = size - head.size() - 2;
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  return {
      {head}, {std::string(kChunk, 'x'), pad / kChunk}, {std::string(pad % kChunk, 'x')}, {tail}};
}

std::vector<InputPiece> join(std::initializer_list<std::vector<InputPiece>> parts) {
  std::vector<InputPiece> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

PipeRunResult serve(const std::vector<InputPiece>& input) {
  return run_with_stdin_pipe(kBinary, {"mcp", "serve"}, {{"PATH", "/usr/bin:/bin"}}, input,
                             std::chrono::seconds(120));
}

TEST(McpLine, ALineOfExactly64MiBIsServed) {
  const PipeRunResult r = serve(join({ping_of_size(kLimit), {{kPing}}}));
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.run.exit_code, 0);
  EXPECT_EQ(r.run.out, R"({"id":1,"jsonrpc":"2.0","result":{}})"
                       "\n" +
                           kPingReply);
}

TEST(McpLine, ALongerLineIsRefusedWithoutBeingHeldWhole) {
  // Three times the limit: a server that held the line would need far more memory than one
  // that drops it once the limit is passed.
  const PipeRunResult over =
      serve(join({ping_of_size(kLimit + 1), ping_of_size(3 * kLimit), {{kPing}}}));
  ASSERT_FALSE(over.timed_out);
  EXPECT_EQ(over.run.exit_code, 0);
  EXPECT_EQ(over.run.out, kTooLong + kTooLong + kPingReply);
  EXPECT_LT(over.max_rss_kb, 2 * 64 * 1024);
}

}  // namespace
}  // namespace quarvel::e2e
