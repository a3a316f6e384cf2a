// The CommonMark examples through the front end: document.md must mean what its source means
// (the same HTML from the parser) and convert to itself, except for the listed deliberate
// changes of the canonical form.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include "md/cmark_adapter.h"
#include "md_test_util.h"
#include "model/json_read.h"

namespace quarvel::md {
namespace {

using testing::canonical_document_md;
using testing::read_md_fixture;

struct Example {
  std::uint64_t number = 0;
  std::string markdown;
};

std::vector<Example> load_examples() {
  std::vector<Example> out;
  model::JsonResult<model::BufferedContent> parsed =
      model::read_json_value(read_md_fixture("commonmark_examples.json"));
  EXPECT_TRUE(parsed.ok());
  if (!parsed.ok()) return out;
  for (const model::BufferedContent& e : parsed.value().array) {
    const model::BufferedContent* number = e.find("example");
    const model::BufferedContent* markdown = e.find("markdown");
    if (number == nullptr || markdown == nullptr) continue;
    out.push_back({number->u64, markdown->string});
  }
  return out;
}

// Example number to reason, from lines "number<TAB>reason"; "#" starts a comment line.
std::map<std::uint64_t, std::string> load_deliberate() {
  std::map<std::uint64_t, std::string> out;
  std::istringstream in(read_md_fixture("commonmark_deliberate.tsv"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab = line.find('\t');
    EXPECT_NE(tab, std::string::npos) << line;
    if (tab == std::string::npos) continue;
    const std::uint64_t number = std::stoull(line.substr(0, tab));
    EXPECT_FALSE(line.substr(tab + 1).empty()) << "example " << number << " has no reason";
    EXPECT_TRUE(out.emplace(number, line.substr(tab + 1)).second) << "repeated " << number;
  }
  return out;
}

TEST(CommonmarkExamples, DocumentMdKeepsTheMeaningAndIsStable) {
  const std::vector<Example> examples = load_examples();
  ASSERT_EQ(examples.size(), 652u);
  const std::map<std::uint64_t, std::string> deliberate = load_deliberate();
  for (const Example& ex : examples) {
    const std::string once = canonical_document_md(ex.markdown);
    const bool same_html = commonmark_render_html(once) == commonmark_render_html(ex.markdown);
    const bool stable = canonical_document_md(once) == once;
    const auto listed = deliberate.find(ex.number);
    if (listed != deliberate.end()) {
      // An entry that no longer changes anything would hide a later fault.
      EXPECT_FALSE(same_html && stable)
          << "example " << ex.number << " is listed as a deliberate change but keeps its meaning";
      continue;
    }
    EXPECT_TRUE(same_html) << "example " << ex.number << " changes meaning\n--- source\n"
                           << ex.markdown << "--- document.md\n"
                           << once << "--- source html\n"
                           << commonmark_render_html(ex.markdown) << "--- document.md html\n"
                           << commonmark_render_html(once);
    EXPECT_TRUE(stable) << "example " << ex.number << " is not stable\n--- document.md\n"
                        << once << "--- converted again\n"
                        << canonical_document_md(once);
  }
}

}  // namespace
}  // namespace quarvel::md
