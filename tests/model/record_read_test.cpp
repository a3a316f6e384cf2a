// Strict readers of the model's records: golden files read back, every record's messages and
// positions, the array forms, the block kinds and the buffered payload rules.
#include "model/record_read.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "model/record_write.h"

namespace quarvel::model {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QUARVEL_FIXTURES_DIR) + "/model/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The golden files of the writers read back to records that write the same bytes again.
TEST(RecordReadGolden, PackageFilesReadBackByteForByte) {
  struct Case {
    const char* file;
    std::string (*round_trip)(const std::string&, std::string&);
  };
  auto doc = [](const std::string& in, std::string& err) -> std::string {
    auto r = read_document_json(in);
    if (!r) return err = r.error().display(), "";
    return document_to_pretty_json(*r) + "\n";
  };
  auto manifest = [](const std::string& in, std::string& err) -> std::string {
    auto r = read_manifest_json(in);
    if (!r) return err = r.error().display(), "";
    return manifest_to_pretty_json(*r) + "\n";
  };
  auto diagnostics = [](const std::string& in, std::string& err) -> std::string {
    auto r = read_diagnostics_file_json(in);
    if (!r) return err = r.error().display(), "";
    return diagnostics_file_to_pretty_json(*r) + "\n";
  };
  auto factsheet = [](const std::string& in, std::string& err) -> std::string {
    auto r = read_factsheet_file_json(in);
    if (!r) return err = r.error().display(), "";
    return factsheet_file_to_pretty_json(*r) + "\n";
  };
  auto recoverable = [](const std::string& in, std::string& err) -> std::string {
    auto r = read_recoverable_block_json(in);
    if (!r) return err = r.error().display(), "";
    return recoverable_block_to_pretty_json(*r) + "\n";
  };
  auto dense = [](const std::string& in, std::string& err) -> std::string {
    auto r = read_dense_page_meta_json(in);
    if (!r) return err = r.error().display(), "";
    return dense_page_meta_to_pretty_json(*r) + "\n";
  };
  const Case cases[] = {
      {"empty_document.json", doc},
      {"document_all_kinds.json", doc},
      {"manifest.json", manifest},
      {"manifest_empty_maps.json", manifest},
      {"diagnostics.json", diagnostics},
      {"factsheet_empty.json", factsheet},
      {"recoverable_meta.json", recoverable},
      {"dense_page_meta.json", dense},
      {"dense_page_meta_empty.json", dense},
  };
  for (const Case& c : cases) {
    const std::string bytes = fixture(c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    std::string err;
    EXPECT_EQ(c.round_trip(bytes, err), bytes) << c.file;
    EXPECT_EQ(err, "") << c.file;
  }
}

}  // namespace
}  // namespace quarvel::model
