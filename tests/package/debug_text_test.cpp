#include "package/debug_text.h"

#include <gtest/gtest.h>

#include "package/build.h"
#include "package/package_write.h"
#include "test_util.h"

namespace quarvel::package {
namespace {

using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_file;

// Every combining mark (Grapheme_Extend) is escaped, also outside the common blocks; letters,
// spacing vowel signs and symbols of the same scripts stay as they are.
TEST(DebugText, CombiningMarksAreEscaped) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"\u0901", "\"\\u{901}\""},              // Devanagari candrabindu
      {"zz\u0941", "\"zz\\u{941}\""},          // Devanagari vowel sign u
      {"\u0E01\u0E31", "\"\u0E01\\u{e31}\""},  // Thai mai han-akat after ko kai
      {"\U0001D165", "\"\\u{1d165}\""},        // musical symbol combining stem (Mc)
      {"e\u0301", "\"e\\u{301}\""},            // combining acute accent
      {"\u200C", "\"\\u{200c}\""},             // zero width non-joiner
      {"\uFF9E", "\"\\u{ff9e}\""},             // halfwidth katakana voiced sound mark
      {"\u0915\u093E", "\"\u0915\u093E\""},    // ka and the spacing vowel sign aa
      {"\u0E01\u0E33", "\"\u0E01\u0E33\""},    // ko kai and sara am (spacing)
      {"\u00E9\u00DF\u4E2D\U0001F600", "\"\u00E9\u00DF\u4E2D\U0001F600\""},
      {"\u05D0", "\"\u05D0\""},  // Hebrew alef
  };
  for (const Case& c : cases) EXPECT_EQ(debug_quoted(c.in), c.out) << c.in;
}

// A tampered manifest key ending in a combining mark is shown escaped in the mismatch message.
TEST(DebugText, CacheMessageEscapesAMarkInAKey) {
  ScopedEnv epoch{"SOURCE_DATE_EPOCH", std::nullopt};
  ScratchDir scratch;
  const std::filesystem::path in = scratch.path() / "a.md";
  write_file(in, "# Title\n\nText.\n");
  const PackageRequest request{
      InputPath{in}, scratch.path() / "out", model::Profile::MarkdownCanonical, {}};
  auto first = build_package(request, {});
  ASSERT_TRUE(first.ok()) << to_display(first.error());

  model::Manifest manifest = first->manifest;
  manifest.outputs["zz\u0941"] = "zz";
  manifest.outputs_sha256["zz\u0941"] = std::string(64, '0');
  write_file(first->package_dir / "manifest.json", serialize_manifest_file(manifest));

  auto again = build_package(request, {});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(to_display(again.error()),
            to_display(package_error::ConfigMismatch{first->package_dir.string(),
                                                     "outputs[\"zz\\u{941}\"]=\"zz\"",
                                                     "self-mapped deterministic output path"}));
}

}  // namespace
}  // namespace quarvel::package
