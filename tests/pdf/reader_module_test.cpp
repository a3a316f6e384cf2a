// Loading the PDF reader module: where the program looks for it, the messages of a module that
// cannot be loaded, and the loaded module reading a file as the linked-in reader does.
#include "pdf/reader_module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/program_files.h"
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

// A folder of its own for one test, removed afterwards.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name)
      : path_(fs::temp_directory_path() /
              ("quarvel-module-" + name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(ReaderModulePlaces, BesideTheProgramThenInItsInstallation) {
  const fs::path program = program_path();
  EXPECT_EQ(model::program_file_places("m.so", "lib/quarvel"),
            (std::vector<fs::path>{program.parent_path() / "m.so",
                                   program.parent_path().parent_path() / "lib/quarvel/m.so"}));
}

TEST(ReaderModulePlaces, TheFirstPlaceWithAFileWinsAndNoneNamesThemAll) {
  const ScratchDir dir("find");
  const fs::path beside = dir.path() / "bin" / "m.so";
  const fs::path installed = dir.path() / "lib" / "m.so";
  fs::create_directories(beside.parent_path());
  fs::create_directories(installed.parent_path());
  const std::vector<fs::path> places{beside, installed};

  auto none = find_reader_module(places);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "PDF reader module not found at " + beside.string() + " or " +
                              installed.string() + "; reinstall quarvel");

  std::ofstream(installed) << "x";
  EXPECT_EQ(find_reader_module(places).value(), installed.string());
  // Anything beside the program is taken, even what is no module: loading it then fails
  // clearly rather than passing over it to another file.
  ASSERT_EQ(::mkfifo(beside.c_str(), 0600), 0);
  EXPECT_EQ(find_reader_module(places).value(), beside.string());
}

TEST(ReaderModuleLoad, FailuresNameTheModuleAndTheReason) {
  const ScratchDir dir("load");
  const std::string not_elf = (dir.path() / "not_elf.so").string();
  std::ofstream(not_elf) << std::string(256, 'x');
  // Opening a FIFO for reading would wait for a writer that never comes.
  const std::string fifo = (dir.path() / "fifo.so").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = (dir.path() / "folder.so").string();
  fs::create_directories(folder);
  struct Case {
    std::string path;
    std::string reason;  // the message after the module's name
  };
  const Case cases[] = {
      {(dir.path() / "missing.so").string(), "No such file or directory"},
      {not_elf, "invalid ELF header"},
      {fifo, "it is not a regular file"},
      {folder, "it is not a regular file"},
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
    EXPECT_TRUE(message.ends_with("; reinstall quarvel")) << message;
  }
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
