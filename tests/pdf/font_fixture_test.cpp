// Text of PDFs whose fonts real producers wrote without a way to Unicode other than the font
// itself (tests/fixtures/pdf/fonts): every line comes back, with no unmapped character.
#include <gtest/gtest.h>

#include <sstream>

#include "fixture_text.h"
#include "pdf/object_model.h"

namespace quarvel::pdf {
namespace {

const std::string kDir = std::string(QUARVEL_FIXTURES_DIR) + "/pdf/fonts/";

using fixture_text::collapse_space;
using fixture_text::read_file;

std::vector<std::string> fixture_files() {
  std::vector<std::string> files;
  std::istringstream table(read_file(kDir + "fixtures.tsv"));
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) files.push_back(line.substr(0, line.find('\t')));
  return files;
}

TEST(FontFixtures, EveryLineComesBack) {
  const auto files = fixture_files();
  EXPECT_EQ(files.size(), 1u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    auto analysis = analyze_pages_with_object_model(read_file(kDir + file));
    ASSERT_TRUE(analysis.ok()) << to_display(analysis.error());
    std::string text;
    std::size_t warnings = 0;
    for (const PdfPage& page : analysis->pages) {
      for (const TextRun& run : page.text_runs) text += run.text + "\n";
      warnings += page.diagnostics.size();
    }
    const std::string expected = read_file(kDir + file.substr(0, file.size() - 4) + ".txt");
    EXPECT_EQ(collapse_space(text), collapse_space(expected));
    EXPECT_EQ(warnings, 0u);
  }
}

}  // namespace
}  // namespace quarvel::pdf
