/*
 * Tests the pieces of a package's address. created_at_from_epoch_text turns SOURCE_DATE_EPOCH text
 * into a UTC timestamp. The config record is written as compact JSON and hashed; that digest names
 * the package folder, and the input digest names the document. The last test shows each input to
 * compute_config_digest moves the digest.
 */
#include "package/config.h"

#include <gtest/gtest.h>

#include "model/ids.h"

namespace quarvel::package {
namespace {

// The cases show the accepted form: ASCII digits with at most one leading +, leading zeros
// allowed. Unset, empty, signed negative, spaced, suffixed, exponent and out-of-range text all
// give epoch zero. Years past 9999 print with more digits. Worked: 951782400 is 11,016 days;
// 10,957 reach 2000-01-01, and 59 more land on February 29.
TEST(CreatedAt, EpochValues) {
  struct Case {
    std::optional<std::string_view> value;
    std::string_view expected;
  };
  const Case cases[] = {
      {std::nullopt, "1970-01-01T00:00:00Z"},
      {"", "1970-01-01T00:00:00Z"},
      {"-1", "1970-01-01T00:00:00Z"},
      {" 5", "1970-01-01T00:00:00Z"},
      {"5s", "1970-01-01T00:00:00Z"},
      {"1e3", "1970-01-01T00:00:00Z"},
      {"+", "1970-01-01T00:00:00Z"},
      {"++5", "1970-01-01T00:00:00Z"},
      {"9223372036854775808", "1970-01-01T00:00:00Z"},
      {"-9223372036854775808", "1970-01-01T00:00:00Z"},
      {"+5", "1970-01-01T00:00:05Z"},
      {"-0", "1970-01-01T00:00:00Z"},
      {"0", "1970-01-01T00:00:00Z"},
      {"0007", "1970-01-01T00:00:07Z"},
      {"86399", "1970-01-01T23:59:59Z"},
      {"951782400", "2000-02-29T00:00:00Z"},
      {"1700000000", "2023-11-14T22:13:20Z"},
      {"253402300800", "10000-01-01T00:00:00Z"},
      {"9223372036854775807", "292277026596-12-04T15:30:07Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(created_at_from_epoch_text(c.value), c.expected)
        << (c.value ? std::string(*c.value) : "<unset>");
  }
}

// Input digest shared by the record tests below; its first 16 hex digits reappear in the document
// ids.
constexpr std::string_view kEmptySha =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// A default record writes profile markdown_canonical, all four options as null and the engine
// names and versions, in fixed key order with no spaces.
TEST(ConfigRecord, EmptyInputBytesAndDigest) {
  ConfigRecord record;
  record.input_sha256 = std::string(kEmptySha);
  record.created_at = "1970-01-01T00:00:00Z";
  const std::string bytes = config_record_to_compact_json(record);
  EXPECT_EQ(bytes,
            R"({"input_sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",)"
            R"("profile":"markdown_canonical","options":{"task":null,"model_profile_id":null,)"
            R"("chunk_preset":null,"budget":null},"engine":{"package_engine":"quarvel-package",)"
            R"("package_engine_version":"0.1.0","markdown_engine":"quarvel-md",)"
            R"("markdown_engine_version":"0.1.0"},"created_at":"1970-01-01T00:00:00Z",)"
            R"("schema_version":"0.1.0"})");
  // The digest from the parts must equal the SHA-256 of the record bytes above. The folder name
  // keeps "cfg_" plus its first 16 hex digits. The document id takes "md_" or "pdf_" from the flag
  // plus the first 16 digits of the input digest.
  const std::string digest = compute_config_digest(kEmptySha, model::Profile::MarkdownCanonical,
                                                   PackageOptions{}, "1970-01-01T00:00:00Z");
  EXPECT_EQ(digest, "c5a0ee95e4a881f7e69e938d8148ce49758874ce6c2710a5f3ef8c68655132fc");
  EXPECT_EQ(digest, model::sha256_hex_string(bytes));
  EXPECT_EQ(format_package_dir_name(digest), "cfg_c5a0ee95e4a881f7");
  EXPECT_EQ(make_document_id(false, kEmptySha), "md_e3b0c44298fc1c14");
  EXPECT_EQ(make_document_id(true, kEmptySha), "pdf_e3b0c44298fc1c14");
}

// Quotes and the line feed in task are escaped, the chunk preset is written in lower case, and the
// largest 64-bit budget is written as plain digits.
TEST(ConfigRecord, OptionsAreWrittenAndEscaped) {
  PackageOptions options;
  options.task = "say \"hi\"\n";
  options.model_profile_id = "verified-vision-example";
  options.chunk_preset = model::ChunkPreset::Large;
  options.budget = 18446744073709551615ull;
  model::CompactWriter w;
  write_package_options_json_buf(w, options);
  EXPECT_EQ(w.out, R"({"task":"say \"hi\"\n","model_profile_id":"verified-vision-example",)"
                   R"("chunk_preset":"large","budget":18446744073709551615})");
}

// Each variant changes one input. An empty task and a zero budget differ from unset ones, and
// created_at one second later also gives a new digest.
TEST(ConfigRecord, EveryInputChangesTheDigest) {
  const std::string base = compute_config_digest(kEmptySha, model::Profile::MarkdownCanonical,
                                                 PackageOptions{}, "1970-01-01T00:00:00Z");
  PackageOptions task;
  task.task = "";
  PackageOptions preset;
  preset.chunk_preset = model::ChunkPreset::Small;
  PackageOptions budget;
  budget.budget = 0;
  const std::string variants[] = {
      compute_config_digest(kEmptySha, model::Profile::PromptSharp, {}, "1970-01-01T00:00:00Z"),
      compute_config_digest(kEmptySha, model::Profile::MarkdownCanonical, task,
                            "1970-01-01T00:00:00Z"),
      compute_config_digest(kEmptySha, model::Profile::MarkdownCanonical, preset,
                            "1970-01-01T00:00:00Z"),
      compute_config_digest(kEmptySha, model::Profile::MarkdownCanonical, budget,
                            "1970-01-01T00:00:00Z"),
      compute_config_digest(kEmptySha, model::Profile::MarkdownCanonical, {},
                            "1970-01-01T00:00:01Z"),
      compute_config_digest(std::string(64, 'a'), model::Profile::MarkdownCanonical, {},
                            "1970-01-01T00:00:00Z"),
  };
  for (const std::string& v : variants) EXPECT_NE(v, base);
}

}  // namespace
}  // namespace quarvel::package
