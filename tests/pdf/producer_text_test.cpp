// Text of PDFs written by real producers (tests/fixtures/pdf/producers), one file per font and
// encoding kind, against the text each was made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>

#include "fixture_text.h"
#include "pdf/object_model.h"

namespace quarvel::pdf {
namespace {

const std::string kDir = std::string(QUARVEL_FIXTURES_DIR) + "/pdf/producers/";

using fixture_text::collapse_space;
using fixture_text::read_file;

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

// The text of every run, one run per line, and the number of page diagnostics.
struct ReadText {
  std::string text;
  std::size_t warnings = 0;
};

ReadText read_text(const ObjectModelAnalysis& analysis) {
  ReadText out;
  for (const PdfPage& page : analysis.pages) {
    for (const TextRun& run : page.text_runs) out.text += run.text + "\n";
    out.warnings += page.diagnostics.size();
  }
  return out;
}

std::string expected_text(const Fixture& fixture) {
  return read_file(kDir + fixture.file.substr(0, fixture.file.size() - 4) + ".txt");
}

// Up to `length` bytes of `text` from `from`, both ends moved back to the start of a UTF-8
// character.
std::string excerpt(const std::string& text, std::size_t from, std::size_t length) {
  const auto continuation = [&](std::size_t i) {
    return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  while (from > 0 && continuation(from)) --from;
  std::size_t end = std::min(text.size(), from + length);
  while (end > from && continuation(end)) --end;
  return text.substr(from, end - from);
}

// Where two texts part, for a one-line report.
std::string first_difference(const std::string& got, const std::string& want) {
  const auto mismatch = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  const auto at = static_cast<std::size_t>(mismatch.first - got.begin());
  const std::size_t from = at > 20 ? at - 20 : 0;
  return "from byte " + std::to_string(from) + " read \"" + excerpt(got, from, 60) +
         "\", expected \"" + excerpt(want, from, 60) + "\"";
}

TEST(ProducerText, TextMatchesTheSourceForEveryFontKind) {
  for (const Fixture& fixture : fixtures()) {
    if (fixture.outcome != "text") continue;
    SCOPED_TRACE(fixture.file + " (" + fixture.covers + ")");
    auto analysis = analyze_pages_with_object_model(read_file(kDir + fixture.file));
    ASSERT_TRUE(analysis.ok()) << to_display(analysis.error());
    const ReadText read = read_text(*analysis);
    EXPECT_EQ(collapse_space(read.text), collapse_space(expected_text(fixture)));
    EXPECT_EQ(read.warnings, 0u);
  }
}

// Fixtures whose text the reader does not get right yet are read all the same: they must not
// fail or crash. Whether each matches is reported; one that matches can become `text`.
TEST(ProducerText, PendingFixturesAreReadAndReported) {
  std::size_t pending = 0;
  for (const Fixture& fixture : fixtures()) {
    if (fixture.outcome != "text-pending") continue;
    ++pending;
    SCOPED_TRACE(fixture.file);
    auto analysis = analyze_pages_with_object_model(read_file(kDir + fixture.file));
    ASSERT_TRUE(analysis.ok()) << to_display(analysis.error());
    const std::string got = collapse_space(read_text(*analysis).text);
    const std::string want = collapse_space(expected_text(fixture));
    ASSERT_FALSE(want.empty());
    std::cout << "[ pending  ] " << fixture.file << ": "
              << (got == want ? std::string("matches its source text now")
                              : first_difference(got, want))
              << "\n";
  }
  std::cout << "[ pending  ] " << pending << " fixtures\n";
}

TEST(ProducerText, RefusalOutcomesAreVisible) {
  for (const Fixture& fixture : fixtures()) {
    if (fixture.outcome == "text" || fixture.outcome == "text-pending") continue;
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
