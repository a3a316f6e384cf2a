// The two skill documents: the embedded bytes are the repository files, every line ends in
// CR LF, and the facts they state about the tool agree with the code.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "cli/skill_install.h"
#include "cli/tokens.h"
#include "package/package.h"

namespace quarvel::cli {
namespace {

std::string read_repo_file(const std::string& relative) {
  std::ifstream in(std::string(QUARVEL_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// 1-based number of the first line that does not end in CR LF, or 0 when all do.
std::size_t first_line_without_crlf(std::string_view text) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) return line;
    if (c == '\n') {
      if (i == 0 || text[i - 1] != '\r') return line;
      ++line;
    }
  }
  // The last line must be terminated too.
  return text.empty() || text.back() == '\n' ? 0 : line;
}

TEST(SkillDocs, AssetsAreTheTwoDocumentsInOrder) {
  const auto assets = skill_assets();
  ASSERT_EQ(assets.size(), 2u);
  EXPECT_EQ(assets[0].file_name, "SKILL.md");
  EXPECT_EQ(assets[1].file_name, "reference.md");
}

TEST(SkillDocs, EmbeddedBytesEqualTheRepositoryFiles) {
  for (const SkillAsset& asset : skill_assets()) {
    const std::string file = read_repo_file("src/cli/skill/" + std::string(asset.file_name));
    ASSERT_FALSE(file.empty()) << asset.file_name;
    EXPECT_TRUE(asset.content == file) << asset.file_name << " differs from the embedded copy";
  }
}

TEST(SkillDocs, EveryLineEndsInCrLf) {
  for (const SkillAsset& asset : skill_assets()) {
    EXPECT_EQ(first_line_without_crlf(asset.content), 0u) << asset.file_name;
  }
}

TEST(SkillDocs, LineCheckCatchesBareLineFeedsAndCarriageReturns) {
  EXPECT_EQ(first_line_without_crlf("a\r\nb\r\n"), 0u);
  EXPECT_EQ(first_line_without_crlf("a\r\nb\nc\r\n"), 2u);
  EXPECT_EQ(first_line_without_crlf("a\rb\r\n"), 1u);
  EXPECT_EQ(first_line_without_crlf("a\r\nb"), 2u);
}

TEST(SkillDocs, SkillMdStartsWithFrontMatterNamingTolvar) {
  const std::string_view skill = skill_assets()[0].content;
  constexpr std::string_view kHead = "---\r\nname: tolvar\r\ndescription: ";
  ASSERT_TRUE(skill.starts_with(kHead)) << skill.substr(0, 40);
  // The front matter is closed by a second line of three hyphens, right after the description.
  const std::size_t description_end = skill.find("\r\n", kHead.size());
  ASSERT_NE(description_end, std::string_view::npos);
  EXPECT_EQ(skill.substr(description_end, 7), "\r\n---\r\n");
  // Harnesses cut or refuse a skill description longer than 1024 characters.
  EXPECT_LE(description_end - kHead.size(), 1024u);
}

TEST(SkillDocs, DocumentsAreValidUtf8WithoutTabs) {
  for (const SkillAsset& asset : skill_assets()) {
    std::string_view text = asset.content;
    std::size_t i = 0;
    while (i < text.size()) {
      const auto c = static_cast<unsigned char>(text[i]);
      ASSERT_NE(c, '\t') << asset.file_name << " at byte " << i;
      std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
      ASSERT_TRUE(c < 0x80 || (c >= 0xC2 && c <= 0xF4)) << asset.file_name << " at byte " << i;
      ASSERT_LE(i + len, text.size());
      for (std::size_t k = 1; k < len; ++k) {
        ASSERT_EQ(static_cast<unsigned char>(text[i + k]) >> 6, 0x2u) << asset.file_name;
      }
      i += len;
    }
  }
}

// The documents tell agents to call the tool for token economy only from 1,200 estimated
// source tokens on; the code's verdict must turn at the same place.
TEST(SkillDocs, SizeFloorAgreesWithTheFloorVerdict) {
  EXPECT_EQ(floor_verdict_for(10.0, 1199), FloorVerdict::GrayZone);
  EXPECT_EQ(floor_verdict_for(10.0, 1200), FloorVerdict::AboveFloor);
  EXPECT_EQ(floor_verdict_for(0.0, 5000), FloorVerdict::BelowFloor);
  const std::string_view skill = skill_assets()[0].content;
  const std::string_view reference = skill_assets()[1].content;
  EXPECT_NE(skill.find("size floor of 1,200 estimated tokens"), std::string_view::npos);
  EXPECT_NE(reference.find("| 1,199 or less | p < s | `gray_zone` |"), std::string_view::npos);
  EXPECT_NE(reference.find("| 1,200 or more | p < s | `above_floor` |"), std::string_view::npos);
}

TEST(SkillDocs, NameEveryBuiltInModelProfileById) {
  for (const auto& profile : package::list_model_profiles()) {
    const std::string id = "`" + profile.id + "`";
    for (const SkillAsset& asset : skill_assets()) {
      EXPECT_NE(asset.content.find(id), std::string_view::npos)
          << profile.id << " in " << asset.file_name;
    }
  }
}

TEST(SkillDocs, CommandTablesListEveryCommand) {
  const char* rows[] = {"`quarvel --version --json`",
                        "`quarvel profiles --json`",
                        "`quarvel preflight <file> --json`",
                        "`quarvel convert <file>",
                        "`quarvel pack <file>",
                        "`quarvel rehydrate <package-dir> <rec_id> --json`",
                        "`quarvel eval --json`"};
  for (const char* row : rows) {
    EXPECT_NE(skill_assets()[0].content.find(std::string("| ") + row), std::string_view::npos)
        << row;
  }
  const char* reference_rows[] = {
      "| `--version --json`", "| `profiles --json`", "| `preflight <file> --json`",
      "| `convert <file>",    "| `pack <file>",      "| `rehydrate <package-dir> <rec_id> --json`",
      "| `eval --json`",      "| `skill <action>",   "| `doctor --json`",
      "| `demo --json`"};
  for (const char* row : reference_rows) {
    EXPECT_NE(skill_assets()[1].content.find(row), std::string_view::npos) << row;
  }
}

TEST(SkillDocs, SkillMdPointsToTheReference) {
  EXPECT_NE(skill_assets()[0].content.find("read `reference.md` in this folder"),
            std::string_view::npos);
}

}  // namespace
}  // namespace quarvel::cli
