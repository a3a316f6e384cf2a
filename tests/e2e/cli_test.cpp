// The command line end to end: every invocation prints exactly one envelope line on standard
// output with the matching exit code; convert and pack report progress on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "process.h"

namespace quarvel::e2e {
namespace {

namespace fs = std::filesystem;

// QUARVEL_BINARY and QUARVEL_FIXTURES_DIR are macros set at build time; they give the program
// under test and the fixture root.
const std::string kBinary = QUARVEL_BINARY;
const fs::path kFixtures = fs::path(QUARVEL_FIXTURES_DIR) / "cli";

// Each test gets a scratch folder, which is also its HOME.
class Cli : public ::testing::Test {
 protected:
  // The map handed to run_program starts with only PATH and HOME, where HOME is the scratch
  // folder. extra_env entries replace or add keys, so {"HOME", ""} gives the program an empty
  // HOME. The mode selects how standard output is connected.
  RunResult quarvel(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& extra_env = {},
                    OutMode mode = OutMode::Capture) {
    std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"},
                                              {"HOME", scratch_.path().string()}};
    for (const auto& [k, v] : extra_env) env[k] = v;
    return run_program(kBinary, args, env, mode);
  }

  // Writes under the scratch folder and returns the full path, which several tests embed verbatim
  // in the envelopes they expect.
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = scratch_ / name;
    write_file(path, bytes);
    return path;
  }

  // Google Test builds a new fixture for each test, so each test has its own scratch folder and
  // HOME.
  ScratchDir scratch_;
};

// Exactly one line, ending in the only line feed.
void expect_one_line(const RunResult& r) {
  // An ASSERT in a void helper returns only from the helper. It still guards back() on an empty
  // string, and the caller's test is marked failed.
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

// Builds the exact failure envelope: schema_version, ok, command, then error with code, message,
// exit_code and an optional nearest_safe_profile, then one line feed. The message goes in without
// escaping, so the expected messages contain no characters JSON would escape.
std::string failure(const std::string& command, const std::string& code, const std::string& message,
                    int exit_code, const std::string& safe_profile = "") {
  std::string s = R"({"schema_version":"0.1.0","ok":false,"command":")" + command +
                  R"(","error":{"code":")" + code + R"(","message":")" + message +
                  R"(","exit_code":)" + std::to_string(exit_code);
  if (!safe_profile.empty()) s += R"(,"nearest_safe_profile":")" + safe_profile + "\"";
  return s + "}}\n";
}

// The estimate of an ASCII text: non-blank characters plus one per gap between words, over 4.
std::uint64_t ascii_estimate(const std::string& text) {
  // Blank means a space or '\t' through '\r'. For example, "ab  cd\n" has 4 characters and 2
  // words, so n = 4 + 2 - 1 = 5 and the estimate is (5 + 3) / 4 = 2.
  std::uint64_t chars = 0;
  std::uint64_t words = 0;
  bool in_word = false;
  for (const char ch : text) {
    const bool blank = ch == ' ' || (ch >= '\t' && ch <= '\r');
    if (blank) {
      in_word = false;
      continue;
    }
    ++chars;
    if (!in_word) ++words;
    in_word = true;
  }
  // With no words, chars is 0 as well, and the guard keeps 0 + 0 - 1 from wrapping around in
  // unsigned arithmetic. Empty or blank text therefore estimates 0.
  const std::uint64_t n = words == 0 ? 0 : chars + words - 1;
  // Adding 3 before dividing rounds up, so any non-blank text is at least 1 token.
  return (n + 3) / 4;
}

// The value of a top-level-unique string member `"key":"..."` of an envelope.
std::string string_member(const std::string& json, const std::string& key) {
  // Takes the first match anywhere in the text, so callers pass an envelope in which that key
  // appears once, or a tail that starts where the wanted member is. The value ends at the next
  // quote character. A missing key gives an empty string.
  const std::string needle = "\"" + key + "\":\"";
  const std::size_t at = json.find(needle);
  if (at == std::string::npos) return {};
  const std::size_t start = at + needle.size();
  return json.substr(start, json.find('"', start) - start);
}

// The value runs to the next comma or closing brace, so `"source_bytes":64,` gives "64". Callers
// pass the tail starting at "token_economy" so that the first match lies inside that object.
std::string number_member(const std::string& json, const std::string& key) {
  const std::string needle = "\"" + key + "\":";
  const std::size_t at = json.find(needle);
  if (at == std::string::npos) return {};
  const std::size_t start = at + needle.size();
  return json.substr(start, json.find_first_of(",}", start) - start);
}

// The exact standard error of a build that runs the four stages, each with a start line and a done
// line, in this order.
const std::string kFreshBuildProgress =
    "progress=StageStarted { stage: ReadInput }\n"
    "progress=StageDone { stage: ReadInput }\n"
    "progress=StageStarted { stage: ParseMarkdown }\n"
    "progress=StageDone { stage: ParseMarkdown }\n"
    "progress=StageStarted { stage: RenderMarkdown }\n"
    "progress=StageDone { stage: RenderMarkdown }\n"
    "progress=StageStarted { stage: Package }\n"
    "progress=StageDone { stage: Package }\n";

// A run that stops after reading its input, whether it reuses a package or the builder refuses
// after reading, shows only these two lines. Several tests use them as a required prefix.
const std::string kCacheHitProgress =
    "progress=StageStarted { stage: ReadInput }\n"
    "progress=StageDone { stage: ReadInput }\n";

// The order of the cases shows the order of the checks. A missing --json is reported first, under
// command "error", even for the bare server form. Next the first argument must be a known command,
// so "--json profiles" names --json as the command. Then come flags, values and positional
// arguments. Flags whose value is missing or malformed, and unknown profiles, report command
// "error"; the other checks name the command.
TEST_F(Cli, ArgumentRefusalsPrintOneEnvelopeInCheckOrder) {
  struct Case {
    std::vector<std::string> args;
    std::string envelope;
  };
  const std::string no_json =
      failure("error", "bad_args", "--json is required for the P2.2 CLI contract", 2);
  const std::vector<Case> cases = {
      {{}, no_json},
      {{"--version"}, no_json},
      {{"MCP", "serve"}, no_json},
      {{"mcp", "serve", "--json"}, failure("error", "bad_args", "unsupported command: mcp", 2)},
      {{"--version", "--json", "--json"},
       failure("error", "bad_args", "unsupported command: --version", 2)},
      {{"--json", "profiles"}, failure("error", "bad_args", "unsupported command: --json", 2)},
      {{"\xff\xfe", "--json"}, failure("error", "bad_args", "unsupported command: <non-utf8>", 2)},
      {{"profiles", "--json", "--json"},
       failure("error", "bad_args", "--json is the only supported flag here", 2)},
      {{"eval", "--json", "--all"},
       failure("error", "bad_args", "--json is the only supported flag here", 2)},
      {{"preflight", "a", "b", "--bogus", "--json"},
       failure("preflight", "bad_args", "preflight accepts exactly one input path", 2)},
      {{"preflight", "--bogus", "a", "--json"},
       failure("preflight", "bad_args", "unknown flag: --bogus", 2)},
      {{"preflight", "--json"}, failure("preflight", "bad_args", "input path is required", 2)},
      {{"rehydrate", "a", "b", "c", "--json"},
       failure("rehydrate", "bad_args", "rehydrate requires <package-dir> <rec_id>", 2)},
      {{"rehydrate", "a", "b", "c", "--bogus", "--json"},
       failure("rehydrate", "bad_args", "unknown flag: --bogus", 2)},
      {{"convert", "in.md", "--json"}, failure("convert", "bad_args", "--profile is required", 2)},
      {{"convert", "--profile", "nope", "--json"},
       failure("error", "bad_args", "unknown profile: nope", 2)},
      {{"convert", "--profile", "prompt_sharp", "--json"},
       failure("convert", "bad_args", "profile prompt_sharp belongs to pack, not convert", 2)},
      {{"pack", "--profile", "audit_package", "--json"},
       failure("pack", "bad_args", "profile audit_package belongs to convert, not pack", 2)},
      {{"pack", "--profile", "vision_ingest", "--json"},
       failure("pack", "lossy_profile_fail_closed",
               "profile vision_ingest requires a verified dense model profile; "
               "nearest_safe_profile=markdown_canonical",
               2, "markdown_canonical")},
      {{"convert", "--profile", "audit_package", "--json", "in.md"},
       failure("convert", "bad_args", "--out is required", 2)},
      {{"convert", "--profile", "audit_package", "--json"},
       failure("convert", "bad_args", "input path is required", 2)},
      {{"convert", "a", "b", "--json"},
       failure("convert", "bad_args", "convert accepts exactly one input path", 2)},
      {{"pack", "x", "--budget", "--5", "--json"},
       failure("error", "bad_args", "--budget requires a value", 2)},
      {{"pack", "x", "--budget", "0", "--json"},
       failure("pack", "bad_args", "--budget must be a positive integer", 2)},
      {{"convert", "x", "--out", "--json"},
       failure("error", "bad_args", "--out requires a value", 2)},
      {{"convert", "x", "--task", "\xc3\x28", "--json"},
       failure("error", "bad_args", "--task value must be valid UTF-8", 2)},
      {{"convert", "--chunk-preset", "Small", "--json"},
       failure("error", "bad_args", "unknown chunk preset: Small; expected small|standard|large",
               2)},
      {{"skill", "--json"}, failure("skill", "bad_args", "unsupported skill action: --json", 2)},
      {{"skill", "status", "--bogus", "--json"},
       failure("skill", "bad_args", "unknown skill flag: --bogus", 2)},
      {{"skill", "status", "extra", "--json"},
       failure("skill", "bad_args", "unexpected skill argument: extra", 2)},
  };
  for (const Case& c : cases) {
    // Bracketing each argument keeps empty or repeated arguments visible in a failure message.
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    const RunResult r = quarvel(c.args);
    EXPECT_EQ(r.out, c.envelope) << joined;
    EXPECT_EQ(r.exit_code, 2) << joined;
    EXPECT_EQ(r.err, "") << joined;
  }
  // Pins the byte length of the no-json envelope as well as its text.
  EXPECT_EQ(no_json.size(), 155u);  // 154 bytes and the line feed
}

// --version is accepted before or after --json, and both orders give the same envelope with exit
// code 0 and nothing on standard error.
TEST_F(Cli, VersionEvalAndDemoEnvelopes) {
  const std::string version =
      R"({"schema_version":"0.1.0","ok":true,"command":"version","version":"0.1.0",)"
      R"("profiles":["markdown_canonical","prompt_sharp","audit_package","rag_package",)"
      R"("prompt_light"]})"
      "\n";
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--version", "--json"}, {"--json", "--version"}}) {
    const RunResult r = quarvel(args);
    EXPECT_EQ(r.out, version);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
  }

  // With HOME set to an empty string, eval still succeeds and prints a fixed scorecard with empty
  // gates and metrics.
  const RunResult eval = quarvel({"eval", "--json"}, {{"HOME", ""}});
  EXPECT_EQ(eval.out,
            R"({"schema_version":"0.1.0","ok":true,"command":"eval","scorecard":{)"
            R"("corpus_lock_sha256":"not_applicable","engine_version":"0.1.0","gates":[],)"
            R"("hardware":{},"metrics":{},"negative_results":[],"run_id":"cli-wrapper"}})"
            "\n");
  EXPECT_EQ(eval.exit_code, 0);

  // demo reads nothing, not even HOME.
  const RunResult demo = run_program(kBinary, {"demo", "--json"}, {});
  EXPECT_EQ(demo.out,
            R"({"schema_version":"0.1.0","ok":true,"command":"demo","demo":{"skill_name":)"
            R"("tolvar","install_command":"quarvel skill install --all --json",)"
            R"("status_command":"quarvel skill status --all --json"}})"
            "\n");
  // The size pins the demo envelope to 193 bytes, including its line feed.
  EXPECT_EQ(demo.out.size(), 193u);
  EXPECT_EQ(demo.exit_code, 0);
}

// The five package profile names appear twice, at the top level and inside profile_report,
// followed by the two model profiles in a fixed order.
TEST_F(Cli, ProfilesEnvelope) {
  const RunResult r = quarvel({"profiles", "--json"});
  const std::string names =
      R"(["markdown_canonical","prompt_sharp","audit_package","rag_package","prompt_light"])";
  EXPECT_EQ(r.out, R"({"schema_version":"0.1.0","ok":true,"command":"profiles","profiles":)" +
                       names + R"(,"profile_report":{"profiles":)" + names +
                       R"(,"model_profiles":[{"id":"text-only-default","display_name":)"
                       R"("Text-only default","text_first":true,"supports_dense_visual":false,)"
                       R"("verified_dense_visual":false,"default_lossiness":)"
                       R"("exact_text_or_fail_closed"},{"id":"verified-vision-example",)"
                       R"("display_name":"Verified vision example","text_first":false,)"
                       R"("supports_dense_visual":true,"verified_dense_visual":true,)"
                       R"("default_lossiness":"dense_visual_gist_with_exact_facts"}],)"
                       R"("dense_visual_profiles_enabled":true}})"
                       "\n");
  EXPECT_EQ(r.exit_code, 0);
}

// The same 64-byte fixture is used under each name. Only the last extension counts,
// case-insensitively, and a name that is only ".md" is read as text. The package read estimate
// equals the source estimate of 16, so savings are 0.0 and the verdict is below_floor.
TEST_F(Cli, PreflightOfTextInput) {
  const std::string notes = read_file(kFixtures / "notes.md");
  const std::string sha = "c0658eb92b40de79e0bf069bd45382a51448ae5c0a4f6eb1e3d51e3443521b58";
  struct Case {
    std::string name;
    std::string kind;
  };
  const std::vector<Case> cases = {
      {"a.md", "markdown"}, {"a.MD", "markdown"}, {"a.Markdown", "markdown"},
      {"a.txt", "text"},    {"noext", "text"},    {"a.markdown.txt", "text"},
      {".md", "text"},
  };
  for (const Case& c : cases) {
    const fs::path path = write(c.name, notes);
    const RunResult r = quarvel({"preflight", path.string(), "--json"});
    EXPECT_EQ(r.out, R"({"schema_version":"0.1.0","ok":true,"command":"preflight","preflight":{)"
                     R"("input_path":")" +
                         path.string() + R"(","input_kind":")" + c.kind + R"(","source_sha256":")" +
                         sha +
                         R"(","source_bytes":64,"est_source_tokens":16,"doc_shaped":true,)"
                         R"("floor_verdict":"below_floor","diagnostics":[]},"token_economy":{)"
                         R"("method":"chars_div_4_estimate_v0","source_bytes":64,)"
                         R"("est_source_tokens":16,"est_package_read_tokens":16,)"
                         R"("est_savings_pct":0.0,"floor_verdict":"below_floor"}})"
                         "\n")
        << c.name;
    EXPECT_EQ(r.exit_code, 0) << c.name;
    EXPECT_EQ(r.err, "");
  }

  // Input "a" has 1 character and 1 word, so n = 1 and (1 + 3) / 4 = 1. Even one character reports
  // one token.
  const fs::path one = write("one.txt", "a");
  const RunResult r = quarvel({"preflight", "--json", one.string()});
  EXPECT_NE(r.out.find(R"("est_source_tokens":1,)"), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 0);
}

// Content refusals exit 3, and a file that cannot be read exits 2. U+00A0 and U+3000 count as
// blank like ASCII whitespace, and an upper-case .PDF name is checked for PDF content.
TEST_F(Cli, PreflightRefusals) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string code;
    std::string message;
    int exit_code;
  };
  const std::vector<Case> cases = {
      {"empty.md", "", "zero_text_input", "input contains no text", 3},
      {"blank.md", " \t\n\r\n  ", "zero_text_input", "input contains no text", 3},
      {"nbsp.md", "\xC2\xA0\xE3\x80\x80", "zero_text_input", "input contains no text", 3},
      {"bad.md",
       "ab\xff"
       "cd",
       "unsupported_text_encoding", "Wave 2 preflight supports PDF and UTF-8 markdown/text inputs",
       3},
      {"doc.PDF", "plain text", "not_pdf", "input is not a PDF", 3},
  };
  for (const Case& c : cases) {
    const fs::path path = write(c.name, c.bytes);
    const RunResult r = quarvel({"preflight", path.string(), "--json"});
    EXPECT_EQ(r.out, failure("preflight", c.code, c.message, c.exit_code)) << c.name;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
  }
  const std::string missing = (scratch_ / "missing.md").string();
  const RunResult r = quarvel({"preflight", missing, "--json"});
  EXPECT_EQ(
      r.out,
      failure("preflight", "bad_args",
              "read input failed for " + missing + ": No such file or directory (os error 2)", 2));
  EXPECT_EQ(r.exit_code, 2);
}

// The first run builds and logs all four stages. The second finds the package, logs only ReadInput
// and reports cached true with the same package_dir. rfind(prefix, 0) == 0 is a starts-with check.
TEST_F(Cli, ConvertBuildsThenReusesThePackage) {
  const std::string out = (scratch_ / "out").string();
  const std::string input = (kFixtures / "notes.md").string();
  const std::vector<std::string> args = {"convert", input, "--profile", "markdown_canonical",
                                         "--out",   out,   "--json"};
  const RunResult first = quarvel(args);
  expect_one_line(first);
  EXPECT_EQ(first.exit_code, 0) << first.out;
  EXPECT_EQ(first.err, kFreshBuildProgress);
  EXPECT_EQ(first.out.rfind(R"({"schema_version":"0.1.0","ok":true,"command":"convert",)"
                            R"("report":{"manifest":{)",
                            0),
            0u)
      << first.out;
  EXPECT_NE(first.out.find(R"(,"cached":false,"document_id":"md_c0658eb92b40de79",)"),
            std::string::npos);
  EXPECT_NE(first.out.find(R"(}},"token_economy":{"method":"chars_div_4_estimate_v0",)"),
            std::string::npos);
  EXPECT_EQ(first.out.find("\"error\""), std::string::npos);

  const RunResult second = quarvel(args);
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.err, kCacheHitProgress);
  EXPECT_NE(second.out.find(R"("cached":true,)"), std::string::npos);
  EXPECT_EQ(string_member(second.out, "package_dir"), string_member(first.out, "package_dir"));
  // The token estimate of a reused package is made the same way.
  EXPECT_EQ(second.out.substr(second.out.find("\"token_economy\"")),
            first.out.substr(first.out.find("\"token_economy\"")));
}

// For each profile, est_package_read_tokens must equal the sum of ascii_estimate over exactly the
// listed files. This ties the reported number to the files that profile produces.
TEST_F(Cli, TokenEconomyReadsEachProfilesFiles) {
  // Long enough that a compact package saves something; ASCII only, so the test's own
  // estimate applies.
  std::string text = "# Quarterly notes\n\n";
  for (int i = 0; i < 400; ++i) {
    text += "Item " + std::to_string(i) + " ships on time and within the agreed budget.   \n\n";
  }
  const fs::path input = write("long.md", text);
  struct Case {
    std::string command;
    std::string profile;
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {"convert", "markdown_canonical", {"document.md"}},
      {"convert",
       "audit_package",
       {"document.md", "factsheet.json", "diagnostics.json", "recoverable.json"}},
      {"pack", "prompt_sharp", {"prompt.md"}},
      {"pack", "rag_package", {"rag/chunks.json", "factsheet.json"}},
  };
  const std::uint64_t s = ascii_estimate(text);
  for (const Case& c : cases) {
    const RunResult r = quarvel({c.command, input.string(), "--profile", c.profile, "--out",
                                 (scratch_ / "out").string(), "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    // The package folder comes from the envelope's first package_dir member.
    const fs::path dir = string_member(r.out, "package_dir");
    std::uint64_t p = 0;
    for (const std::string& f : c.files) p += ascii_estimate(read_file(dir / f));
    const std::string economy = r.out.substr(r.out.find("\"token_economy\""));
    EXPECT_EQ(number_member(economy, "source_bytes"), std::to_string(text.size()));
    EXPECT_EQ(number_member(economy, "est_source_tokens"), std::to_string(s)) << c.profile;
    EXPECT_EQ(number_member(economy, "est_package_read_tokens"), std::to_string(p)) << c.profile;
    // The savings are rounded to two decimals; for example, s = 5000 and p = 4000 give 20.0. The
    // verdict is below_floor when nothing is saved; otherwise it is gray_zone under 1200 source
    // tokens and above_floor from 1200 up.
    const double pct = std::round((double(s) - double(p)) / double(s) * 10000.0) / 100.0;
    EXPECT_DOUBLE_EQ(std::stod(number_member(economy, "est_savings_pct")), pct) << c.profile;
    const std::string verdict =
        pct <= 0.0 ? "below_floor" : (s < 1200 ? "gray_zone" : "above_floor");
    EXPECT_EQ(string_member(economy, "floor_verdict"), verdict) << c.profile;
  }
}

// The floor looks at the source estimate: 1199 tokens is the gray zone, 1200 above the floor,
// when the package saves something (here: links to one address become reference links).
TEST_F(Cli, FloorVerdictTurnsAt1200SourceTokens) {
  // Forty links to one repeated URL make a source that the package can shrink.
  std::string base = "# Links\n\n";
  for (int i = 0; i < 40; ++i) {
    base += "See [item " + std::to_string(i) +
            "](https://example.com/a/long/path/to/one/reference/page.html) now.\n\n";
  }
  for (const auto& [tokens, verdict] : std::vector<std::pair<std::uint64_t, std::string>>{
           {1199, "gray_zone"}, {1200, "above_floor"}}) {
    // A last paragraph of letters fills the source up to exactly 4 * tokens characters.
    ASSERT_LT(ascii_estimate(base), tokens);
    // The last word grows while the estimate is below the target, or while one more "z" would
    // still hit it. It stops at the longest text estimating exactly tokens, where n = 4 * tokens.
    // The final line feed adds no characters.
    std::string text = base + "z";
    while (ascii_estimate(text) < tokens || (ascii_estimate(text + "z") == tokens)) text += "z";
    text += "\n";
    ASSERT_EQ(ascii_estimate(text), tokens);
    const fs::path input = write("floor" + std::to_string(tokens) + ".md", text);
    const RunResult r = quarvel({"convert", input.string(), "--profile", "markdown_canonical",
                                 "--out", (scratch_ / "out").string(), "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string economy = r.out.substr(r.out.find("\"token_economy\""));
    EXPECT_EQ(number_member(economy, "est_source_tokens"), std::to_string(tokens));
    // A package estimate below the source estimate means savings are positive, so the verdict
    // depends only on the source's 1199 or 1200 tokens.
    EXPECT_LT(std::stoull(number_member(economy, "est_package_read_tokens")), tokens);
    EXPECT_EQ(string_member(economy, "floor_verdict"), verdict);
  }
}

// prompt_light is refused whatever model profile is given. These refusals happen before any
// progress line and before the output folder exists.
TEST_F(Cli, BuilderAndHandlerErrorsMapToCodes) {
  const std::string out = (scratch_ / "out").string();
  const std::string notes = (kFixtures / "notes.md").string();
  const std::string light_refusal =
      "profile prompt_light requires a verified dense model profile; "
      "nearest_safe_profile=prompt_sharp";
  struct Case {
    std::vector<std::string> args;
    std::string envelope;
    int exit_code;
  };
  const fs::path bad = write("bad.md",
                             "ab\xff"
                             "cd");
  // The file is named notes.md, but its content starts with the PDF magic bytes, so the content
  // rather than the name decides the PDF path.
  const fs::path fake_pdf = write("notes.md", "%PDF-1.4\n");
  const std::string missing = (scratch_ / "missing.md").string();
  const std::vector<Case> cases = {
      {{"pack", notes, "--profile", "prompt_light", "--out", out, "--json"},
       failure("pack", "lossy_profile_fail_closed", light_refusal, 2, "prompt_sharp"),
       2},
      {{"pack", notes, "--profile", "prompt_light", "--model-profile", "text-only-default", "--out",
        out, "--json"},
       failure("pack", "lossy_profile_fail_closed", light_refusal, 2, "prompt_sharp"),
       2},
      {{"pack", notes, "--profile", "prompt_light", "--model-profile", "nope", "--out", out,
        "--json"},
       failure("pack", "lossy_profile_fail_closed", light_refusal, 2, "prompt_sharp"),
       2},
      {{"convert", notes, "--profile", "markdown_canonical", "--model-profile", "nope", "--out",
        out, "--json"},
       failure("convert", "lossy_profile_fail_closed", light_refusal, 2, "prompt_sharp"),
       2},
      {{"convert", missing, "--profile", "markdown_canonical", "--out", out, "--json"},
       failure("convert", "bad_args",
               "read input failed for " + missing + ": No such file or directory (os error 2)", 2),
       2},
      {{"convert", bad.string(), "--profile", "markdown_canonical", "--out", out, "--json"},
       failure("convert", "unsupported_text_encoding",
               "Wave 2 package conversion requires UTF-8 markdown/text input", 3),
       3},
      {{"pack", fake_pdf.string(), "--profile", "prompt_sharp", "--out", out, "--json"},
       failure("pack", "pdf_pack_wave3",
               "PDF pack is only available for profile prompt_light; use convert --profile "
               "markdown_canonical",
               3),
       3},
  };
  // All of these fail before the builder reads the input: no progress lines.
  for (const Case& c : cases) {
    const RunResult r = quarvel(c.args);
    EXPECT_EQ(r.out, c.envelope) << c.args[1] << " " << c.args[3];
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, "") << c.args[3];
  }
  // None of the refusals above created the output folder.
  EXPECT_FALSE(fs::exists(out));

  // A budget below the package's size: the build ran, then refused.
  const RunResult budget = quarvel({"convert", notes, "--profile", "markdown_canonical", "--out",
                                    out, "--budget", "1", "--json"});
  // The budget refusal comes after the build started, so standard error begins with the ReadInput
  // lines while standard output is still a single envelope.
  EXPECT_EQ(budget.exit_code, 2);
  EXPECT_EQ(budget.out.rfind(R"({"schema_version":"0.1.0","ok":false,"command":"convert",)"
                             R"("error":{"code":"bad_args","message":"token budget 1 cannot fit )"
                             R"(exact text; minimum safe package requires )",
                             0),
            0u)
      << budget.out;
  EXPECT_EQ(budget.err.rfind("progress=StageStarted { stage: ReadInput }\n", 0), 0u);
  expect_one_line(budget);

  // A PDF (by its magic) under a text-only profile is refused by the builder, after reading.
  const RunResult pdf =
      quarvel({"convert", fake_pdf.string(), "--profile", "audit_package", "--out", out, "--json"});
  // The builder read the input first, so standard error starts with the two ReadInput lines.
  EXPECT_EQ(pdf.out, failure("convert", "bad_args",
                             "unsupported profile: audit_package; "
                             "nearest_safe_profile=markdown_canonical",
                             2));
  EXPECT_EQ(pdf.exit_code, 2);
  EXPECT_EQ(pdf.err.rfind(kCacheHitProgress, 0), 0u) << pdf.err;

  // Bytes that are not UTF-8 in a file named as a PDF are not checked as text: the builder
  // takes them the PDF way, and the input is to blame, as preflight says of the same file.
  const fs::path binary_pdf = write("scan.Pdf", "\xff\xfe\x00binary");
  const RunResult not_text = quarvel(
      {"convert", binary_pdf.string(), "--profile", "markdown_canonical", "--out", out, "--json"});
  EXPECT_EQ(not_text.exit_code, 3) << not_text.out;
  // The error's code and message are the only members with those names, so string_member finds
  // them.
  EXPECT_EQ(string_member(not_text.out, "code"), "not_pdf");
  EXPECT_EQ(string_member(not_text.out, "message"), "PDF processing failed: input is not a PDF");
  EXPECT_EQ(not_text.err.rfind(kCacheHitProgress, 0), 0u) << not_text.err;

  // An output folder that cannot be created is an internal failure.
  const fs::path blocker = write("blocker", "a file, not a folder");
  // blocker is a regular file, so creating the output folder at that path fails. This is exit 4,
  // internal_error, and the message names the failed operation.
  const RunResult io = quarvel(
      {"convert", notes, "--profile", "markdown_canonical", "--out", blocker.string(), "--json"});
  EXPECT_EQ(io.exit_code, 4) << io.out;
  EXPECT_EQ(string_member(io.out, "code"), "internal_error");
  EXPECT_NE(string_member(io.out, "message").find(" failed for "), std::string::npos) << io.out;
  expect_one_line(io);
}

// An id that was never written gives unknown_recoverable_id with exit 2. Two hand-written records
// share one digest: the one whose text matches it rehydrates, and the edited one gives
// rehydrate_corruption with exit 4.
TEST_F(Cli, RehydrateRecordsAndErrors) {
  const std::string out = (scratch_ / "out").string();
  const RunResult built = quarvel({"convert", (kFixtures / "notes.md").string(), "--profile",
                                   "markdown_canonical", "--out", out, "--json"});
  ASSERT_EQ(built.exit_code, 0) << built.out;
  const fs::path dir = string_member(built.out, "package_dir");

  const RunResult unknown = quarvel({"rehydrate", dir.string(), "rec_00000000", "--json"});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_EQ(string_member(unknown.out, "code"), "unknown_recoverable_id") << unknown.out;
  EXPECT_EQ(string_member(unknown.out, "command"), "rehydrate");
  expect_one_line(unknown);

  // Records written beside the package: one intact, one whose text no longer matches.
  const std::string digest = "054d4ef4f6310602e7cdecc645c15b20bdc5d2a17a6c8050896cebae74598184";
  // Builds record metadata whose exact_text_location points at recoverable/<id>.txt next to it.
  // Both records list the same source block and digest.
  auto meta = [&](const std::string& id) {
    return R"({"id":")" + id +
           R"(","source_block_ids":["blk_000001"],"kind":)"
           R"("dense_visual_page","original_text_sha256":")" +
           digest +
           R"(","asset_id":null,"rehydrate_policy":"allowed","exact_text_location":)"
           R"("recoverable/)" +
           id + R"(.txt"})";
  };
  write_file(dir / "recoverable" / "rec_0000aaaa.meta.json", meta("rec_0000aaaa"));
  write_file(dir / "recoverable" / "rec_0000aaaa.txt", "exact text\n");
  write_file(dir / "recoverable" / "rec_0000bbbb.meta.json", meta("rec_0000bbbb"));
  write_file(dir / "recoverable" / "rec_0000bbbb.txt", "exact text, edited\n");

  // --json may come before the positional arguments of rehydrate.
  const RunResult ok = quarvel({"rehydrate", "--json", dir.string(), "rec_0000aaaa"});
  EXPECT_EQ(ok.exit_code, 0) << ok.out;
  EXPECT_EQ(
      ok.out.rfind(R"({"schema_version":"0.1.0","ok":true,"command":"rehydrate",)"
                   R"("rehydrated":{"rec_id":"rec_0000aaaa","text":"exact text\n",)"
                   R"("original_text_sha256":")" +
                       digest + R"(","source_block_ids":["blk_000001"],"source_spans":[{"page":1,)",
                   0),
      0u)
      << ok.out;
  // Only the start and the end of the envelope are fixed; the contents of source_spans between
  // them are not pinned.
  const std::string tail = R"(],"rehydrate_policy":"allowed"}})"
                           "\n";
  EXPECT_TRUE(ok.out.ends_with(tail)) << ok.out;

  const RunResult corrupt = quarvel({"rehydrate", dir.string(), "rec_0000bbbb", "--json"});
  EXPECT_EQ(corrupt.exit_code, 4);
  EXPECT_EQ(string_member(corrupt.out, "code"), "rehydrate_corruption") << corrupt.out;
  expect_one_line(corrupt);
}

// Exactly "mcp" "serve" starts the server, without "--json": replies on standard output, one
// line each, and exit code 0 when standard input ends.
TEST_F(Cli, ServerFormNeedsNoJsonFlag) {
  // One initialize request followed by an empty line. The empty line yields no reply, so standard
  // output holds exactly one line.
  const fs::path requests =
      write("requests.jsonl", R"({"jsonrpc":"2.0","id":7,"method":"initialize"})"
                              "\n\n");
  // The fifth argument supplies the request file as standard input, and the environment has no
  // HOME.
  const RunResult r = run_program(kBinary, {"mcp", "serve"}, {{"PATH", "/usr/bin:/bin"}},
                                  OutMode::Capture, requests.string());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind(R"({"id":7,"jsonrpc":"2.0","result":{"capabilities":)", 0), 0u) << r.out;
  expect_one_line(r);
  EXPECT_EQ(r.err, "");
}

// ClosedPipe and DevFull both make the write to standard output fail. That failure turns exit 0,
// and the command's own exit 2, into exit 4.
TEST_F(Cli, FailedOutputEndsWithExitCode4) {
  for (const OutMode mode : {OutMode::ClosedPipe, OutMode::DevFull}) {
    const RunResult ok = quarvel({"--version", "--json"}, {}, mode);
    EXPECT_EQ(ok.exit_code, 4);
    EXPECT_EQ(ok.err, "");
    // The command's own failure (exit 2) gives way to the failed write.
    const RunResult bad = quarvel({"profiles"}, {}, mode);
    EXPECT_EQ(bad.exit_code, 4);
  }
}

// A 0xFF byte at the end of HOME makes the path invalid UTF-8. doctor still prints a complete
// envelope with internal_error and exit 4.
TEST_F(Cli, PathThatIsNotUtf8GivesACompleteErrorEnvelope) {
  const RunResult r = quarvel({"doctor", "--json"}, {{"HOME", scratch_.path().string() + "/\xff"}});
  EXPECT_EQ(r.out,
            failure("doctor", "internal_error", "path contains invalid UTF-8 characters", 4));
  EXPECT_EQ(r.exit_code, 4);
}

}  // namespace
}  // namespace quarvel::e2e
