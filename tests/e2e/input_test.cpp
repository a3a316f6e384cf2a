// The input file of preflight, convert and pack is opened once, must be a regular file of at
// most 1 GiB, and the package is built from the very bytes that were read: pipes, devices,
// folders and oversized files are refused at once with one envelope, on the command line and
// over the MCP server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pipe_process.h"
#include "process.h"

namespace quarvel::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kBinary = QUARVEL_BINARY;

std::string refusal(const std::string& command, const std::string& message) {
  return R"({"schema_version":"0.1.0","ok":false,"command":")" + command +
         R"(","error":{"code":"bad_args","message":")" + message + R"(","exit_code":2}})" + "\n";
}

class Input : public ::testing::Test {
 protected:
  std::map<std::string, std::string> env() const {
    return {{"PATH", "/usr/bin:/bin"}, {"HOME", scratch_.path().string()}};
  }
  PipeRunResult quarvel(const std::vector<std::string>& args, const std::string& stdin_bytes = "") {
    return run_with_stdin_pipe(kBinary, args, env(), {{stdin_bytes}}, std::chrono::seconds(20));
  }
  // The three commands that read an input, each with that input.
  static std::vector<std::vector<std::string>> commands(const std::string& input,
                                                        const std::string& out) {
    return {{"preflight", input, "--json"},
            {"convert", input, "--profile", "markdown_canonical", "--out", out, "--json"},
            {"pack", input, "--profile", "prompt_sharp", "--out", out, "--json"}};
  }
  ScratchDir scratch_;
};

TEST_F(Input, AnythingButARegularFileIsRefusedBeforeItIsRead) {
  const fs::path fifo = scratch_ / "named.pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = scratch_ / "folder.md";
  fs::create_directory(folder);
  const std::string out = (scratch_ / "out").string();
  struct Case {
    std::string input;
    std::string stdin_bytes;
  };
  // Standard input is a pipe holding a document: reading it once for the checks and again in
  // the builder used to package the empty remainder and report success.
  const Case cases[] = {
      {"/dev/stdin", "# Hello\n"},
      {fifo.string(), ""},  // a named pipe nobody writes to used to hang at the second open
      {"/dev/zero", ""},    // used to be read until memory ran out
      {folder.string(), ""},
  };
  for (const Case& c : cases) {
    for (const auto& args : commands(c.input, out)) {
      const PipeRunResult r = quarvel(args, c.stdin_bytes);
      ASSERT_FALSE(r.timed_out) << args[0] << " " << c.input;
      EXPECT_EQ(r.run.exit_code, 2) << args[0] << " " << c.input;
      EXPECT_EQ(r.run.out, refusal(args[0], "read input failed for " + c.input +
                                                ": input is not a regular file"))
          << args[0] << " " << c.input;
    }
  }
  EXPECT_FALSE(fs::exists(out + "/.quarvel"));
}

TEST_F(Input, AFileOverOneGibIsRefusedBySizeWithoutReadingIt) {
  const std::string out = (scratch_ / "out").string();
  struct Case {
    std::string name;
    std::uint64_t size;
  };
  // Sparse files: no disk space is used, and a command that read them would need gigabytes.
  const Case cases[] = {{"just_over.md", (std::uint64_t{1} << 30) + 1},
                        {"three_gib.md", std::uint64_t{3} << 30}};
  for (const Case& c : cases) {
    const fs::path path = scratch_ / c.name;
    {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.size)), 0);
      ::close(fd);
    }
    for (const auto& args : commands(path.string(), out)) {
      const PipeRunResult r = quarvel(args);
      ASSERT_FALSE(r.timed_out) << args[0] << " " << c.name;
      EXPECT_EQ(r.run.exit_code, 2) << args[0] << " " << c.name;
      EXPECT_EQ(r.run.out, refusal(args[0], "read input failed for " + path.string() +
                                                ": input is larger than 1 GiB"))
          << args[0] << " " << c.name;
      EXPECT_LT(r.max_rss_kb, 64 * 1024) << args[0] << " " << c.name;
    }
  }
}

TEST_F(Input, ARegularFileReachedThroughStandardInputIsPackagedWhole) {
  // /dev/stdin naming a regular file is a regular file: the package holds its bytes, the
  // synthetic name and the same digest as the file converted by its own name.
  const fs::path doc = scratch_ / "doc.md";
  write_file(doc, "# Hello\n\nSome text.\n");
  const std::string out = (scratch_ / "out").string();
  const RunResult by_name = run_program(
      kBinary, {"convert", doc.string(), "--profile", "markdown_canonical", "--out", out, "--json"},
      env());
  const RunResult by_stdin = run_program(
      kBinary, {"convert", "/dev/stdin", "--profile", "markdown_canonical", "--out", out, "--json"},
      env(), OutMode::Capture, doc.string());
  ASSERT_EQ(by_name.exit_code, 0) << by_name.out;
  ASSERT_EQ(by_stdin.exit_code, 0) << by_stdin.out;
  const auto input_record = [](const std::string& envelope) {
    const auto at = envelope.find(R"("input":{)");
    return at == std::string::npos ? std::string()
                                   : envelope.substr(at, envelope.find('}', at) - at);
  };
  EXPECT_EQ(input_record(by_name.out), input_record(by_stdin.out));
  EXPECT_NE(input_record(by_stdin.out).find(R"("filename":"input.md")"), std::string::npos);
  EXPECT_NE(by_stdin.out.find(R"("cached":true)"), std::string::npos) << by_stdin.out;
}

TEST_F(Input, McpConvertOfStandardInputLeavesTheFollowingRequestsAlone) {
  const std::string out = (scratch_ / "out").string();
  const std::string call =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"convert","arguments":)"
      R"({"input":"/dev/stdin","profile":"markdown_canonical","out":")" +
      out + R"("}}})" + "\n";
  const std::string ping = R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                           "\n";
  const PipeRunResult r = quarvel({"mcp", "serve"}, call + ping);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.run.exit_code, 0);
  const std::string envelope =
      R"({\"schema_version\":\"0.1.0\",\"ok\":false,\"command\":\"convert\",\"error\":)"
      R"({\"code\":\"bad_args\",\"message\":\"read input failed for /dev/stdin: input is not a )"
      R"(regular file\",\"exit_code\":2}})";
  EXPECT_EQ(r.run.out, R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":")" + envelope +
                           R"(","type":"text"}],"isError":true}})"
                           "\n"
                           R"({"id":2,"jsonrpc":"2.0","result":{}})"
                           "\n");
}

}  // namespace
}  // namespace quarvel::e2e
