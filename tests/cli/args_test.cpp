// The argument parser: check order, messages, codes and the command each error names.
#include "cli/args.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/run.h"

namespace quarvel::cli {
namespace {

using model::ChunkPreset;
using model::Profile;

struct ErrorCase {
  std::vector<std::string> args;
  std::string message;
  std::optional<CommandName> command;
  std::string code = "bad_args";
};

// Each case is one refusal: the argument words, the exact message, and the command the error
// names. The command is empty when parsing stopped before a command was settled. The code defaults
// to "bad_args" because no case in the table sets it.
TEST(ParseArgs, RefusalsInCheckOrder) {
  const std::optional<CommandName> none;
  const auto conv = CommandName::Convert;
  const auto pack = CommandName::Pack;
  const auto pre = CommandName::Preflight;
  const auto reh = CommandName::Rehydrate;
  const auto skill = CommandName::Skill;
  // The table shows the order of the checks. First, --json must appear somewhere. Next comes the
  // first word: "--version" is accepted only together with a single --json, "mcp" is not a command
  // here, and a first word that is not valid UTF-8 is reported as "<non-utf8>". The commands
  // without arguments allow exactly one --json and nothing else. Preflight and convert check
  // positional counts and flags left to right, so "a b --bogus" fails on "b" and "--bogus a" fails
  // on the flag. Rehydrate checks its count only after every flag is read. Convert then requires
  // --profile, then the input path, then --out.
  const std::vector<ErrorCase> cases = {
      {{}, "--json is required for the P2.2 CLI contract", none},
      {{"--version"}, "--json is required for the P2.2 CLI contract", none},
      {{"MCP", "serve"}, "--json is required for the P2.2 CLI contract", none},
      {{"mcp", "serve", "--json"}, "unsupported command: mcp", none},
      {{"--version", "--json", "--json"}, "unsupported command: --version", none},
      {{"--json", "profiles"}, "unsupported command: --json", none},
      {{"version", "--json"}, "unsupported command: version", none},
      {{"\xff", "--json"}, "unsupported command: <non-utf8>", none},
      {{"profiles", "--json", "--json"}, "--json is the only supported flag here", none},
      {{"eval", "--json", "x"}, "--json is the only supported flag here", none},
      {{"demo", "x", "--json"}, "--json is the only supported flag here", none},
      {{"doctor", "--json", "--all"}, "--json is the only supported flag here", none},
      {{"preflight", "a", "b", "--bogus", "--json"},
       "preflight accepts exactly one input path",
       pre},
      {{"preflight", "--bogus", "a", "--json"}, "unknown flag: --bogus", pre},
      {{"preflight", "--json"}, "input path is required", pre},
      {{"rehydrate", "a", "b", "c", "--json"}, "rehydrate requires <package-dir> <rec_id>", reh},
      {{"rehydrate", "a", "b", "c", "--bogus", "--json"}, "unknown flag: --bogus", reh},
      {{"rehydrate", "a", "--json"}, "rehydrate requires <package-dir> <rec_id>", reh},
      {{"convert", "--json"}, "--profile is required", conv},
      {{"convert", "in.md", "--profile", "audit_package", "--json"}, "--out is required", conv},
      {{"convert", "--profile", "audit_package", "--json"}, "input path is required", conv},
      {{"convert", "a", "b", "--json"}, "convert accepts exactly one input path", conv},
      {{"pack", "a", "b", "--json"}, "pack accepts exactly one input path", pack},
      {{"convert", "--bogus", "--json"}, "unknown flag: --bogus", conv},
      {{"convert", "--profile", "bogus", "--json"}, "unknown profile: bogus", none},
      {{"convert", "--profile", "prompt_sharp", "--json"},
       "profile prompt_sharp belongs to pack, not convert",
       conv},
      {{"convert", "--profile", "rag_package", "--json"},
       "profile rag_package belongs to pack, not convert",
       conv},
      {{"convert", "--profile", "prompt_light", "--json"},
       "profile prompt_light belongs to pack, not convert",
       conv},
      {{"pack", "--profile", "markdown_canonical", "--json"},
       "profile markdown_canonical belongs to convert, not pack",
       pack},
      {{"pack", "--profile", "audit_package", "--json"},
       "profile audit_package belongs to convert, not pack",
       pack},
      {{"convert", "--out"}, "--json is required for the P2.2 CLI contract", none},
      {{"convert", "--json", "--out"}, "--out requires a value", none},
      {{"convert", "--out", "--json"}, "--out requires a value", none},
      {{"convert", "--task", "\xc3", "--json"}, "--task value must be valid UTF-8", none},
      {{"convert", "--budget", "--5", "--json"}, "--budget requires a value", none},
      {{"convert", "--chunk-preset", "Small", "--json"},
       "unknown chunk preset: Small; expected small|standard|large",
       none},
      // Option values are checked as they are read: a bad early value fails even when the
      // profile is missing or a good value follows.
      {{"convert", "--budget", "0", "--budget", "5", "--json"},
       "--budget must be a positive integer",
       conv},
      {{"pack", "--profile", "bogus", "--budget", "0", "--json"},
       "--budget must be a positive integer",
       pack},
      {{"skill", "--json"}, "unsupported skill action: --json", skill},
      {{"skill"}, "--json is required for the P2.2 CLI contract", none},
      {{"skill", "\xff", "--json"}, "skill requires install|status|uninstall", skill},
      {{"skill", "Install", "--json"}, "unsupported skill action: Install", skill},
      {{"skill", "status", "--bogus", "--json"}, "unknown skill flag: --bogus", skill},
      {{"skill", "status", "extra", "--json"}, "unexpected skill argument: extra", skill},
  };
  // Each word is wrapped in brackets so that empty words, spaces and invalid bytes stay visible in
  // a failure message. Every refusal, whatever its message, exits with 2 and proposes no safe
  // profile.
  for (const ErrorCase& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    auto parsed = parse_args(c.args);
    ASSERT_FALSE(parsed.ok()) << joined;
    const CommandError& e = parsed.error();
    EXPECT_EQ(e.message, c.message) << joined;
    EXPECT_EQ(e.code, c.code) << joined;
    EXPECT_EQ(e.command, c.command) << joined;
    EXPECT_EQ(e.exit_code, 2) << joined;
    EXPECT_FALSE(e.nearest_safe_profile.has_value()) << joined;
  }
}

// A budget is a whole number in the uint64 range. A leading '+' and leading zeros are allowed, so
// "+1" gives 1 and "007" gives 7. 18446744073709551615 is the largest accepted value, and one more
// is refused.
TEST(ParseArgs, BudgetValues) {
  const std::vector<std::pair<std::string, std::uint64_t>> good = {
      {"1", 1}, {"+1", 1}, {"007", 7}, {"18446744073709551615", 18446744073709551615ull}};
  for (const auto& [text, value] : good) {
    auto parsed = parse_args({"convert", "in.md", "--profile", "markdown_canonical", "--out", "o",
                              "--budget", text, "--json"});
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_EQ(std::get<ConvertCmd>(parsed.value()).options.budget, value) << text;
  }
  // Zero, even written "+0", a bare sign, a negative number, a fraction, surrounding spaces, an
  // empty word and a doubled sign all give the same message. Unlike "--5", a word starting with a
  // single '-' is taken as the value, so "-1" and "-" reach the number check rather than "--budget
  // requires a value". Budget errors name the command.
  for (const std::string text :
       {"0", "+0", "+", "-1", "1.5", " 1", "18446744073709551616", "", "-", "1 ", "++1"}) {
    auto parsed = parse_args({"convert", "in.md", "--profile", "markdown_canonical", "--out", "o",
                              "--budget", text, "--json"});
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().message, "--budget must be a positive integer") << text;
    EXPECT_EQ(parsed.error().command, CommandName::Convert) << text;
  }
}

// Neither an input path nor --out is given, yet the vision_ingest refusal comes first. It has its
// own code and names markdown_canonical as the nearest safe profile, but it still exits with 2
// like the plain argument errors.
TEST(ParseArgs, VisionIngestIsRefusedBeforeInputAndOut) {
  for (const std::string word : {"convert", "pack"}) {
    auto parsed = parse_args({word, "--profile", "vision_ingest", "--json"});
    ASSERT_FALSE(parsed.ok());
    const CommandError& e = parsed.error();
    EXPECT_EQ(e.code, "lossy_profile_fail_closed");
    EXPECT_EQ(e.message,
              "profile vision_ingest requires a verified dense model profile; "
              "nearest_safe_profile=markdown_canonical");
    EXPECT_EQ(e.nearest_safe_profile, "markdown_canonical");
    EXPECT_EQ(e.command, word == "convert" ? CommandName::Convert : CommandName::Pack);
    EXPECT_EQ(e.exit_code, 2);
  }
}

// "--version" takes --json on either side. A single "-" and the empty word are input paths, not
// flags.
TEST(ParseArgs, AcceptedCommands) {
  EXPECT_EQ(parse_args({"--version", "--json"}).value(), Command{VersionCmd{}});
  EXPECT_EQ(parse_args({"--json", "--version"}).value(), Command{VersionCmd{}});
  EXPECT_EQ(parse_args({"profiles", "--json"}).value(), Command{ProfilesCmd{}});
  EXPECT_EQ(parse_args({"eval", "--json"}).value(), Command{EvalCmd{}});
  EXPECT_EQ(parse_args({"doctor", "--json"}).value(), Command{DoctorCmd{}});
  EXPECT_EQ(parse_args({"demo", "--json"}).value(), Command{DemoCmd{}});
  // Single characters, "-" and the empty argument are input paths; "--json" may repeat.
  EXPECT_EQ(parse_args({"preflight", "--json", "-", "--json"}).value(), Command{PreflightCmd{"-"}});
  EXPECT_EQ(parse_args({"preflight", "", "--json"}).value(), Command{PreflightCmd{""}});
  const Command rehydrate{RehydrateCmd{"pkg", "rec_1"}};
  // --json may sit between rehydrate's two positional words; they are still taken in order as
  // package directory and record id.
  EXPECT_EQ(parse_args({"rehydrate", "pkg", "--json", "rec_1"}).value(), rehydrate);
}

// The first --profile, prompt_sharp, belongs to pack and would be refused for convert. The call
// succeeds, so the profile-to-command check runs on the last value only. "-" is accepted as a
// --task value. No --budget was given, so the budget stays unset rather than taking a default.
TEST(ParseArgs, ConvertOptionsLastValueWins) {
  auto parsed = parse_args({"convert", "in.md", "--profile", "prompt_sharp", "--profile",
                            "markdown_canonical", "--out", "a", "--out", "b", "--task", "-",
                            "--model-profile", "m", "--chunk-preset", "large", "--json"});
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  const ConvertOptions& o = std::get<ConvertCmd>(parsed.value()).options;
  EXPECT_EQ(o.input_path, "in.md");
  EXPECT_EQ(o.profile, Profile::MarkdownCanonical);
  EXPECT_EQ(o.out_dir, "b");
  EXPECT_EQ(o.task, "-");
  EXPECT_EQ(o.model_profile_id, "m");
  EXPECT_EQ(o.chunk_preset, ChunkPreset::Large);
  EXPECT_FALSE(o.budget.has_value());

  // A pack call with only its required options leaves all four optional settings unset.
  auto minimal = parse_args({"pack", "in.md", "--profile", "rag_package", "--out", "o", "--json"});
  ASSERT_TRUE(minimal.ok());
  const ConvertOptions& m = std::get<PackCmd>(minimal.value()).options;
  EXPECT_FALSE(m.task || m.model_profile_id || m.chunk_preset || m.budget);
}

TEST(ParseArgs, NonUtf8Arguments) {
  // An input path that is not UTF-8 is taken with U+FFFD for each invalid sequence.
  auto pre = parse_args({"preflight", "a\xff.md", "--json"});
  ASSERT_TRUE(pre.ok());
  EXPECT_EQ(std::get<PreflightCmd>(pre.value()).input_path, "a\xEF\xBF\xBD.md");
  auto conv =
      parse_args({"convert", "\xc3(", "--profile", "markdown_canonical", "--out", "o", "--json"});
  ASSERT_TRUE(conv.ok());
  EXPECT_EQ(std::get<ConvertCmd>(conv.value()).options.input_path, "\xEF\xBF\xBD(");
  // An option value is refused.
  auto out =
      parse_args({"convert", "in", "--profile", "markdown_canonical", "--out", "o\xff", "--json"});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().message, "--out value must be valid UTF-8");
}

// With no harness flag, or with --all, both harnesses are selected. Repeated flags collapse, and
// the set always lists Claude before Codex whatever order the flags came in. A harness flag may
// also follow --json.
TEST(ParseArgs, SkillHarnesses) {
  using H = Harness;
  const std::vector<std::pair<std::vector<std::string>, SkillCmd>> cases = {
      {{"skill", "install", "--json"}, {SkillAction::Install, {H::Claude, H::Codex}}},
      {{"skill", "status", "--codex", "--claude", "--codex", "--json"},
       {SkillAction::Status, {H::Claude, H::Codex}}},
      {{"skill", "uninstall", "--codex", "--json"}, {SkillAction::Uninstall, {H::Codex}}},
      {{"skill", "status", "--json", "--claude"}, {SkillAction::Status, {H::Claude}}},
      {{"skill", "install", "--all", "--json"}, {SkillAction::Install, {H::Claude, H::Codex}}},
  };
  for (const auto& [args, expected] : cases) {
    auto parsed = parse_args(args);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(std::get<SkillCmd>(parsed.value()), expected);
  }
}

}  // namespace
}  // namespace quarvel::cli

namespace quarvel::cli {
namespace {

// Only the exact two lowercase words match. Adding --json makes the result false, which is why
// parse_args then refuses "mcp" as an unsupported command.
TEST(IsMcpServe, ExactlyTheTwoWords) {
  EXPECT_TRUE(is_mcp_serve({"mcp", "serve"}));
  EXPECT_FALSE(is_mcp_serve({"mcp", "serve", "--json"}));
  EXPECT_FALSE(is_mcp_serve({"MCP", "serve"}));
  EXPECT_FALSE(is_mcp_serve({"mcp", "Serve"}));
  EXPECT_FALSE(is_mcp_serve({"serve", "mcp"}));
  EXPECT_FALSE(is_mcp_serve({"mcp"}));
  EXPECT_FALSE(is_mcp_serve({}));
}

}  // namespace
}  // namespace quarvel::cli
