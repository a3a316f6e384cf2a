// Text lines of PDFs from real producers (tests/fixtures/pdf/text): right-to-left text with
// digits, Latin words and brackets inside, against the text a reader sees.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/object_model.h"

namespace quarvel::pdf {
namespace {

const std::string kDir = std::string(QUARVEL_FIXTURES_DIR) + "/pdf/text/";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The lines of each page: the .txt file ends every page with a form feed.
std::vector<std::vector<std::string>> expected_pages(const std::string& text) {
  std::vector<std::vector<std::string>> pages(1);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    for (std::size_t feed; (feed = line.find('\f')) != std::string::npos;) {
      if (feed > 0) pages.back().push_back(line.substr(0, feed));
      pages.emplace_back();
      line.erase(0, feed + 1);
    }
    if (!line.empty()) pages.back().push_back(line);
  }
  if (pages.back().empty()) pages.pop_back();
  return pages;
}

TEST(TextFixtures, LinesComeOutAsAReaderSeesThem) {
  struct Case {
    std::string file;
    std::string shows;
  };
  const std::vector<Case> cases = {
      {"libreoffice_rtl", "Hebrew and Arabic drawn glyph by glyph in visual order"},
      {"xetex_rtl", "Hebrew drawn in visual order, brackets by the glyph of their shape"},
      {"luatex_rtl", "Hebrew and Arabic presentation forms, digits and Latin inside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + ": " + c.shows);
    auto analysis = analyze_pages_with_object_model(read_file(kDir + c.file + ".pdf"));
    ASSERT_TRUE(analysis.ok()) << to_display(analysis.error());
    std::vector<std::vector<std::string>> pages;
    for (const PdfPage& page : analysis->pages) {
      pages.emplace_back();
      for (const TextRun& run : page.text_runs) pages.back().push_back(run.text);
    }
    EXPECT_EQ(pages, expected_pages(read_file(kDir + c.file + ".txt")));
  }
}

}  // namespace
}  // namespace quarvel::pdf
