// What the envelope of convert and pack claims and blames, end to end: dense pages stay only
// when they make the package cheaper to read, a PDF's source estimate is that of its raw bytes
// as in preflight, and a PDF that cannot be read is the input's fault in convert as in
// preflight, on the command line and in the MCP server alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../pdf/synthetic_pdf.h"
#include "package/token_estimate.h"
#include "pipe_process.h"
#include "process.h"

namespace quarvel::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kBinary = QUARVEL_BINARY;
const fs::path kSynthetic = fs::path(QUARVEL_FIXTURES_DIR) / "pdf" / "synthetic";

class Economy : public ::testing::Test {
 protected:
  RunResult quarvel(const std::vector<std::string>& args) {
    return run_program(kBinary, args,
                       {{"PATH", "/usr/bin:/bin"}, {"HOME", scratch_.path().string()}});
  }
  std::string out() const { return (scratch_ / "out").string(); }
  fs::path write(const std::string& name, const std::string& bytes) {
    write_file(scratch_ / name, bytes);
    return scratch_ / name;
  }
  ScratchDir scratch_;
};

// The raw text of a member of a compact JSON object: a number, or a string with its quotes.
std::string member(const std::string& json, const std::string& key) {
  const std::string needle = "\"" + key + "\":";
  const std::size_t at = json.find(needle);
  if (at == std::string::npos) return {};
  const std::size_t start = at + needle.size();
  if (json[start] == '"') return json.substr(start, json.find('"', start + 1) - start + 1);
  return json.substr(start, json.find_first_of(",}", start) - start);
}

// ASCII prose of exactly n bytes, without facts.
std::string prose(std::size_t n) {
  static constexpr std::string_view kWords = "the quick brown fox jumps over a lazy dog ";
  std::string out;
  while (out.size() < n) out += kWords;
  out.resize(n);
  return out;
}

TEST_F(Economy, DensePagesStayOnlyWhenTheyShortenWhatIsRead) {
  struct Case {
    std::size_t paragraphs;
    std::size_t bytes;  // of each paragraph
    std::string dense_pages;
  };
  // 5,949 bytes: one page of 1,487 image tokens beats the text's 1,488, but the fact sheet read
  // beside it makes the package dearer than document.md. Larger texts pay for both.
  const std::vector<Case> cases = {{1, 5949, "0"}, {1, 6100, "1"}, {5, 8000, "5"}};
  for (const Case& c : cases) {
    std::string text;
    for (std::size_t i = 0; i < c.paragraphs; ++i) text += prose(c.bytes) + "\n\n";
    const fs::path in = write("p" + std::to_string(c.bytes) + ".md", text);
    const RunResult r =
        quarvel({"pack", in.string(), "--profile", "prompt_light", "--model-profile",
                 "verified-vision-example", "--out", out(), "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(member(r.out, "dense_pages"), c.dense_pages) << c.bytes;
    const double savings = std::stod(member(r.out, "est_savings_pct"));
    EXPECT_GE(savings, 0.0) << c.bytes << ": " << r.out;
    if (c.dense_pages != "0") {
      EXPECT_GT(savings, 0.0) << c.bytes;
      EXPECT_EQ(member(r.out, "floor_verdict"), R"("above_floor")") << c.bytes;
    }
  }
}

TEST_F(Economy, APdfIsEstimatedOverItsRawBytesByEveryCommand) {
  const fs::path producers = fs::path(QUARVEL_FIXTURES_DIR) / "pdf" / "producers";
  for (const fs::path& pdf : {kSynthetic / "two_pages.pdf", producers / "libreoffice_writer.pdf",
                              producers / "pdftex_article.pdf"}) {
    const std::string name = pdf.filename().string();
    const std::string raw = std::to_string(package::estimate_tokens(read_file(pdf)));
    const RunResult pre = quarvel({"preflight", pdf.string(), "--json"});
    const RunResult conv = quarvel(
        {"convert", pdf.string(), "--profile", "markdown_canonical", "--out", out(), "--json"});
    const RunResult pack =
        quarvel({"pack", pdf.string(), "--profile", "prompt_light", "--model-profile",
                 "verified-vision-example", "--out", out(), "--json"});
    // A second convert meets the package in the cache and estimates it the same way.
    const RunResult cached = quarvel(
        {"convert", pdf.string(), "--profile", "markdown_canonical", "--out", out(), "--json"});
    ASSERT_EQ(cached.exit_code, 0) << name << ": " << cached.out;
    EXPECT_EQ(member(cached.out, "cached"), "true") << name;
    for (const RunResult* r : {&pre, &conv, &pack, &cached}) {
      ASSERT_EQ(r->exit_code, 0) << name << ": " << r->out;
      EXPECT_EQ(member(r->out, "est_source_tokens"), raw) << name << ": " << r->out;
      EXPECT_EQ(member(r->out, "source_bytes"), std::to_string(fs::file_size(pdf))) << name;
    }
    // The accounting of the package keeps its own rule: the file's bytes over four.
    EXPECT_EQ(member(conv.out, "source_tokens"), std::to_string((fs::file_size(pdf) + 3) / 4))
        << name;
  }
}

TEST_F(Economy, APdfThatCannotBeReadBlamesTheInputAsPreflightDoes) {
  const std::string text = read_file(kSynthetic / "text.pdf");
  struct Case {
    std::string name;
    std::string bytes;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"notes.pdf", "# not a pdf\n", "not_pdf"},
      {"magic_only.md", "%PDF-1.7\n", "unsupported_pdf"},
      {"truncated.pdf", text.substr(0, text.size() / 2), "unsupported_pdf"},
      {"garbage.pdf", "%PDF-1.4\n" + std::string(4000, '\x9c'), "unsupported_pdf"},
  };
  for (const Case& c : cases) {
    const fs::path in = write(c.name, c.bytes);
    const RunResult pre = quarvel({"preflight", in.string(), "--json"});
    const RunResult conv = quarvel(
        {"convert", in.string(), "--profile", "markdown_canonical", "--out", out(), "--json"});
    const RunResult pack =
        quarvel({"pack", in.string(), "--profile", "prompt_light", "--model-profile",
                 "verified-vision-example", "--out", out(), "--json"});
    const std::string pre_message = member(pre.out, "message");
    ASSERT_EQ(pre.exit_code, 3) << c.name << ": " << pre.out;
    EXPECT_EQ(member(pre.out, "code"), "\"" + c.code + "\"") << c.name;
    for (const RunResult* r : {&conv, &pack}) {
      EXPECT_EQ(r->exit_code, 3) << c.name << ": " << r->out;
      EXPECT_EQ(member(r->out, "code"), "\"" + c.code + "\"") << c.name << ": " << r->out;
      // The reader's own message, after the builder's prefix.
      EXPECT_EQ(member(r->out, "message"), "\"PDF processing failed: " + pre_message.substr(1))
          << c.name;
    }
  }

  // The MCP server's convert tool answers with the same envelope.
  const fs::path truncated = scratch_ / "truncated.pdf";
  const std::string call =
      R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"convert","arguments":)"
      R"({"input":")" +
      truncated.string() + R"(","profile":"markdown_canonical","out":")" + out() + "\"}}}\n";
  const PipeRunResult served =
      run_with_stdin_pipe(kBinary, {"mcp", "serve"}, {{"PATH", "/usr/bin:/bin"}}, {{call}});
  ASSERT_FALSE(served.timed_out);
  EXPECT_EQ(served.run.exit_code, 0);
  EXPECT_NE(served.run.out.find(R"(\"code\":\"unsupported_pdf\")"), std::string::npos)
      << served.run.out;
  EXPECT_NE(served.run.out.find(R"("isError":true)"), std::string::npos) << served.run.out;
}

}  // namespace
}  // namespace quarvel::e2e
