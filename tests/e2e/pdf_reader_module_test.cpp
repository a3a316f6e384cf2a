// The PDF reader module as an installed program meets it: the program looks for the module
// beside itself, loads it only when a PDF needs the object model, and answers a module that
// cannot be loaded with an internal-error envelope naming it, never with a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process.h"

namespace quarvel::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kSynthetic = fs::path(QUARVEL_FIXTURES_DIR) / "pdf" / "synthetic";

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A copy of the program with a file beside it, where the module belongs, that is no module.
class BrokenReaderModule : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(scratch_ / "bin");
    // A hard link runs as a program of that directory (/proc/self/exe names the link), without
    // copying the program; across file systems it is copied.
    std::error_code linked;
    fs::create_hard_link(QUARVEL_BINARY, program(), linked);
    if (linked) fs::copy_file(QUARVEL_BINARY, program());
    // The lock file travels with the program as the module does.
    fs::copy_file(fs::path(QUARVEL_BINARY).parent_path() / "dependencies.lock",
                  scratch_ / "bin" / "dependencies.lock");
    write_file(module(), std::string(256, 'x'));
  }
  std::string program() const { return (scratch_ / "bin" / "quarvel").string(); }
  std::string module() const { return (scratch_ / "bin" / "quarvel_pdf_reader.so").string(); }
  RunResult quarvel(const std::vector<std::string>& args) {
    return run_program(program(), args,
                       {{"PATH", "/usr/bin:/bin"}, {"HOME", scratch_.path().string()}});
  }
  std::string out() const { return (scratch_ / "out").string(); }
  ScratchDir scratch_;
};

TEST_F(BrokenReaderModule, PdfsThatNeedTheObjectModelGetAnInternalError) {
  struct Case {
    std::vector<std::string> args;
    std::string command;
    std::string message_start;
  };
  const std::string flate = (kSynthetic / "flate.pdf").string();
  // An encrypted file is read through the object model too: it must not pass for a file
  // without pages.
  const std::string encrypted = (kSynthetic / "encrypted_user_password.pdf").string();
  const Case cases[] = {
      {{"preflight", flate, "--json"}, "preflight", "PDF reader module "},
      {{"preflight", encrypted, "--json"}, "preflight", "PDF reader module "},
      {{"convert", flate, "--profile", "markdown_canonical", "--out", out(), "--json"},
       "convert",
       "PDF processing failed: PDF reader module "},
  };
  for (const Case& c : cases) {
    const RunResult r = quarvel(c.args);
    EXPECT_EQ(r.exit_code, 4) << r.out;
    EXPECT_TRUE(has(r.out, R"({"schema_version":"0.1.0","ok":false,"command":")" + c.command +
                               R"(","error":{"code":"internal_error","message":")" +
                               c.message_start + module() + " cannot be loaded: "))
        << r.out;
    EXPECT_TRUE(has(r.out, "invalid ELF header")) << r.out;  // the loader's own words
    EXPECT_TRUE(has(r.out, R"("exit_code":4}})")) << r.out;
  }
}

TEST_F(BrokenReaderModule, CallsThatDoNotNeedItNeverLoadIt) {
  const std::string text_pdf = (kSynthetic / "text.pdf").string();
  write_file(scratch_ / "notes.md", "# Notes\n\nPlain text.\n");
  const std::vector<std::string> calls[] = {
      {"preflight", text_pdf, "--json"},
      {"convert", text_pdf, "--profile", "markdown_canonical", "--out", out(), "--json"},
      {"convert", (scratch_ / "notes.md").string(), "--profile", "markdown_canonical", "--out",
       out(), "--json"},
      {"--version", "--json"},
  };
  for (const auto& args : calls) {
    const RunResult r = quarvel(args);
    EXPECT_EQ(r.exit_code, 0) << args[0] << ": " << r.out;
    EXPECT_TRUE(has(r.out, R"("ok":true)")) << r.out;
  }
}

}  // namespace
}  // namespace quarvel::e2e
