// Text of PDFs written by real producers (tests/fixtures/pdf/producers), one file per font and
// encoding kind, against the text each was made from.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "pdf/object_model.h"

namespace quarvel::pdf {
namespace {

const std::string kDir = std::string(QUARVEL_FIXTURES_DIR) + "/pdf/producers/";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Runs of white space become one space and the ends are trimmed: producers fill paragraphs
// and lay out cells with their own line breaks.
std::string collapse_space(std::string_view text) {
  std::string out;
  bool space = false;
  for (const char c : text) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      space = !out.empty();
    } else {
      if (space) out.push_back(' ');
      space = false;
      out.push_back(c);
    }
  }
  return out;
}

struct Fixture {
  std::string file;
  std::string covers;
  std::string outcome;
};

std::vector<Fixture> fixtures() {
  std::vector<Fixture> out;
  std::istringstream table(read_file(kDir + "fixtures.tsv"));
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::vector<std::string> fields;
    std::stringstream row(line);
    for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
    if (fields.size() >= 4) out.push_back({fields[0], fields[2], fields[3]});
  }
  return out;
}

TEST(ProducerText, FixtureTableIsThere) {
  EXPECT_GE(fixtures().size(), 15u);
}

TEST(ProducerText, TextMatchesTheSourceForEveryFontKind) {
  for (const Fixture& fixture : fixtures()) {
    if (fixture.outcome != "text") continue;
    SCOPED_TRACE(fixture.file + " (" + fixture.covers + ")");
    auto analysis = analyze_pages_with_object_model(read_file(kDir + fixture.file));
    ASSERT_TRUE(analysis.ok()) << to_display(analysis.error());
    std::string text;
    std::size_t warnings = 0;
    for (const PdfPage& page : analysis->pages) {
      for (const TextRun& run : page.text_runs) text += run.text + "\n";
      warnings += page.diagnostics.size();
    }
    const std::string stem = fixture.file.substr(0, fixture.file.size() - 4);
    const std::string expected = read_file(kDir + stem + ".txt");
    EXPECT_EQ(collapse_space(text), collapse_space(expected));
    EXPECT_EQ(warnings, 0u);
  }
}

TEST(ProducerText, RefusalOutcomesAreVisible) {
  for (const Fixture& fixture : fixtures()) {
    if (fixture.outcome == "text") continue;
    SCOPED_TRACE(fixture.file);
    auto analysis = analyze_pages_with_object_model(read_file(kDir + fixture.file));
    ASSERT_TRUE(analysis.ok()) << to_display(analysis.error());
    if (fixture.outcome == "encrypted") {
      EXPECT_TRUE(analysis->encrypted);
      EXPECT_FALSE(analysis->producer.has_value());
    } else if (fixture.outcome == "extraction_forbidden") {
      EXPECT_TRUE(analysis->encrypted);
      EXPECT_FALSE(analysis->extraction_allowed);
    } else if (fixture.outcome == "image_only") {
      for (const PdfPage& page : analysis->pages) {
        EXPECT_TRUE(page.text_runs.empty());
        EXPECT_TRUE(page.paints_image);
      }
    } else {
      ADD_FAILURE() << "unknown outcome " << fixture.outcome;
    }
  }
  auto locked = analyze_pages_with_object_model(read_file(kDir + "qpdf_encrypt_user_password.pdf"));
  ASSERT_TRUE(locked.ok());
  EXPECT_TRUE(locked->password_required);
}

}  // namespace
}  // namespace quarvel::pdf
