// Loading the PDF reader module: where the program looks for it, the messages of a module that
// cannot be loaded, and the loaded module reading a file as the linked-in reader does.
#include "pdf/reader_module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pdf/object_model.h"

namespace quarvel::pdf {
namespace {

namespace fs = std::filesystem;

std::string program_path() {
  return fs::read_symlink("/proc/self/exe").string();
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ReaderModulePath, BesideTheProgramWhenThereElseWhereItWasBuilt) {
  const fs::path program = program_path();
  // The test program stands in for a module beside itself.
  EXPECT_EQ(reader_module_path(program.filename().string(), "/built/module.so"), program.string());
  EXPECT_EQ(reader_module_path("no_such_module.so", "/built/module.so"), "/built/module.so");
}

TEST(ReaderModuleLoad, FailuresNameTheModuleAndTheReason) {
  const fs::path dir = fs::temp_directory_path() / ("quarvel-module-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string not_elf = (dir / "not_elf.so").string();
  std::ofstream(not_elf) << std::string(256, 'x');
  struct Case {
    std::string path;
    std::string reason;  // part of the message after the module's name
  };
  const Case cases[] = {
      {(dir / "missing.so").string(), "No such file or directory"},
      {not_elf, "invalid ELF header"},
      // A loadable library that is not the module.
      {"/lib/x86_64-linux-gnu/libz.so.1", "it has no quarvel_pdf_reader_module"},
  };
  for (const Case& c : cases) {
    auto loaded = load_reader_module(c.path);
    ASSERT_FALSE(loaded.ok()) << c.path;
    const std::string& message = loaded.error();
    EXPECT_EQ(message.rfind("PDF reader module " + c.path + " cannot be loaded: ", 0), 0u)
        << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
  }
  fs::remove_all(dir);
}

#ifdef QUARVEL_PDF_READER_MODULE_PATH
TEST(ReaderModuleLoad, TheBuiltModuleReadsAsTheLinkedReaderDoes) {
  auto loaded = load_reader_module(QUARVEL_PDF_READER_MODULE_PATH);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  // Loading again hands out the same entry: the module is loaded once per process.
  auto again = load_reader_module(QUARVEL_PDF_READER_MODULE_PATH);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(loaded.value(), again.value());
  for (const char* name : {"synthetic/flate.pdf", "object_model/object_streams.pdf"}) {
    const std::string bytes = read_file(fs::path(QUARVEL_FIXTURES_DIR) / "pdf" / name);
    auto through_module = loaded.value()(bytes);
    auto linked = analyze_pages_with_object_model(bytes);
    ASSERT_TRUE(through_module.ok()) << name;
    ASSERT_TRUE(linked.ok()) << name;
    EXPECT_EQ(through_module->pages, linked->pages) << name;
    EXPECT_FALSE(through_module->pages.empty()) << name;
  }
}
#endif

}  // namespace
}  // namespace quarvel::pdf
