// The MCP server's exact bytes: which lines get replies, id echo and member order, the fixed
// initialize and tools/list results, the JSON-RPC errors, how tool arguments become a command
// line, and the stream rules (skipped blanks, a last line without line feed, a line that is not
// UTF-8, a failed write).
#include "cli/mcp_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../e2e/process.h"
#include "cli/envelope.h"
#include "cli/handlers.h"
#include "model/json_read.h"

namespace quarvel::cli {
namespace {

using model::BufferedContent;

// Closes the tmpfile streams when the unique_ptr goes out of scope, so each serve call releases
// both files even when it returns early.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// status starts at -1 and stays there when a tmpfile could not be opened, so a check against 0
// fails instead of passing on empty output.
struct Served {
  std::string out;
  int status = -1;
};

// Runs the server loop over `input` and collects everything it wrote.
Served serve(const std::string& input, std::size_t max_line_bytes = kMaxRequestLineBytes) {
  // The input goes into a tmpfile, which is then rewound so that serve_mcp reads it from the
  // start. After the loop returns, the output file is rewound and read back in 4096-byte chunks.
  // Only the line-limit test passes a lowered max_line_bytes.
  FilePtr in(std::tmpfile());
  FilePtr out(std::tmpfile());
  if (!in || !out) return {};
  std::fwrite(input.data(), 1, input.size(), in.get());
  std::rewind(in.get());
  Served served;
  served.status = serve_mcp(in.get(), out.get(), max_line_bytes);
  std::rewind(out.get());
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, out.get())) > 0) served.out.append(buf, n);
  return served;
}

BufferedContent parse(const std::string& json) {
  // On a reader failure the test fails with the offending text, and null is returned so that later
  // comparisons fail too.
  auto value = model::read_json_value(json);
  EXPECT_TRUE(value.ok()) << json;
  return value.ok() ? value.value() : BufferedContent::null();
}

// A JSON string literal of `text`.
std::string json_string(const std::string& text) {
  // Uses the server's own writer, so the escapes in the expected replies match what the server
  // produces byte for byte.
  return json_value_text(BufferedContent::from_string(text));
}

// The compact envelope text the command line prints for `args`, without its line feed.
std::string cli_text(const ArgList& args) {
  // Runs the same handler the command line uses, with progress silenced; the text has no trailing
  // line feed, which is the form a tool result embeds.
  auto text = envelope_to_json(run_args(args, ProgressMode::Silent));
  EXPECT_TRUE(text.ok());
  return text.ok() ? text.value() : std::string();
}

// The reply line of a tool call whose result is the envelope text `envelope`.
std::string tool_reply(const std::string& id, const std::string& envelope, bool is_error) {
  // The reply members come in key order: id, jsonrpc, result; then content before isError, and
  // text before type. The envelope is quoted again as a JSON string, so its own quotes appear as
  // \" inside the reply.
  return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{"content":[{"text":)" +
         json_string(envelope) + R"(,"type":"text"}],"isError":)" + (is_error ? "true" : "false") +
         "}}\n";
}

std::string call_line(const std::string& id, const std::string& params) {
  // Request members are written in a non-sorted order on purpose; the replies still come back
  // sorted.
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":)" + params + "}\n";
}

// Appended after a line under test, this request acts as a marker: seeing exactly its reply shows
// that the server went on and wrote nothing for the line before.
constexpr char kPing[] = "{\"jsonrpc\":\"2.0\",\"id\":99,\"method\":\"ping\"}\n";
constexpr char kPingReply[] = "{\"id\":99,\"jsonrpc\":\"2.0\",\"result\":{}}\n";

// Fixed reply to initialize. The server answers with it whatever protocolVersion the client sends
// and whether or not params are given.
constexpr char kInitializeReply[] =
    R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},)"
    R"("protocolVersion":"2024-11-05","serverInfo":{"name":"quarvel","version":"0.1.0"}}})"
    "\n";

// One schema serves both convert and pack: keys are sorted, only input, profile and out are
// required, and budget has a minimum of 1.
constexpr char kConvertSchema[] =
    R"({"properties":{"budget":{"minimum":1,"type":"integer"},)"
    R"("chunk_preset":{"enum":["small","standard","large"],"type":"string"},)"
    R"("input":{"type":"string"},"model_profile":{"type":"string"},"out":{"type":"string"},)"
    R"("profile":{"type":"string"},"task":{"type":"string"}},)"
    R"("required":["input","profile","out"],"type":"object"})";

// Five tools in a fixed order (preflight, convert, pack, rehydrate, profiles); each descriptor's
// keys come out as description, inputSchema, name.
std::string tools_list_reply(const std::string& id) {
  return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{"tools":[)" +
         R"({"description":"Inspect a local Markdown, text, or PDF input before conversion.",)" +
         R"("inputSchema":{"properties":{"input":{"type":"string"}},"required":["input"],)" +
         R"("type":"object"},"name":"preflight"},)" +
         R"({"description":"Convert local input to a lossless or audit package.","inputSchema":)" +
         kConvertSchema + R"(,"name":"convert"},)" +
         R"({"description":"Package local input as prompt_sharp or rag_package.","inputSchema":)" +
         kConvertSchema + R"(,"name":"pack"},)" +
         R"({"description":"Recover exact text from a local package sidecar.","inputSchema":)" +
         R"({"properties":{"package_dir":{"type":"string"},"rec_id":{"type":"string"}},)" +
         R"("required":["package_dir","rec_id"],"type":"object"},"name":"rehydrate"},)" +
         R"({"description":"List supported output and model profiles.","inputSchema":)" +
         R"({"properties":{},"type":"object"},"name":"profiles"}]}})" + "\n";
}

// A scratch folder holding a small Markdown document.
class McpDocument : public ::testing::Test {
 protected:
  // Writes a small Markdown file into the scratch folder, which dir_ has already created as a
  // member before SetUp runs.
  void SetUp() override {
    input_ = (dir_ / "notes.md").string();
    e2e::write_file(input_,
                    "# Release notes\n\nVersion 2.4.1 ships on 2024-03-01. Contact ops@example.com "
                    "or see https://example.com/releases for the hash "
                    "3f786850e387550fdab836ed7e6dc881de23001b.\n\n- one\n- two\n");
  }
  // Output folders are placed inside the same scratch folder as the input.
  std::string out_dir(const std::string& name) const { return (dir_ / name).string(); }

  e2e::ScratchDir dir_;
  std::string input_;
};

TEST(McpServer, BlankLinesGetNoReply) {
  // Covers line feed alone, ASCII blanks, carriage return, vertical tab and form feed, and several
  // Unicode blank characters encoded in UTF-8. Each such line is skipped without a reply and
  // without ending the loop.
  const std::vector<std::string> blanks = {
      "\n", "   \t\n", "\r\n", "\v\f\n", "\xC2\xA0\xC2\xA0\n", "\xE3\x80\x80\n", " \xE2\x80\xA9 \n",
  };
  for (const std::string& blank : blanks) {
    const Served served = serve(blank + kPing);
    EXPECT_EQ(served.status, 0);
    EXPECT_EQ(served.out, kPingReply) << blank;
  }
}

TEST(McpServer, MessagesThatGetNoReply) {
  // Covers batches and other non-objects, objects whose method is missing or not a string,
  // responses, notifications of any method, and notifications/initialized even when it carries an
  // id. None of these gets a reply, not even an error.
  const std::vector<std::string> lines = {
      "[1,2]",
      R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
      "5",
      R"("ping")",
      "null",
      "{}",
      R"({"id":1})",
      R"({"id":1,"result":{}})",
      R"({"id":1,"method":5})",
      R"({"id":1,"method":null})",
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
      R"({"jsonrpc":"2.0","id":2,"method":"notifications/initialized"})",
      // Notifications never get a reply, whatever their method.
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}})",
      R"({"jsonrpc":"2.0","method":"notifications/roots/list_changed"})",
      R"({"jsonrpc":"2.0","method":"no/such/method"})",
      R"({"jsonrpc":"2.0","method":"ping"})",
      R"({"jsonrpc":"2.0","method":"tools/list"})",
      R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"eval"}})",
  };
  for (const std::string& line : lines) {
    const Served served = serve(line + "\n" + kPing);
    EXPECT_EQ(served.status, 0);
    EXPECT_EQ(served.out, kPingReply) << line;
  }
}

TEST(McpServer, IdIsEchoedWithMembersInKeyOrder) {
  struct Case {
    std::string id;
    std::string written;
  };
  const std::vector<Case> cases = {
      {R"("abc")", R"("abc")"},
      {"7", "7"},
      {"-4", "-4"},
      {"1.5", "1.5"},
      {"18446744073709551615", "18446744073709551615"},
      {"null", "null"},
      {"true", "true"},
      {R"("tab\there \u00e9")", "\"tab\\there \xC3\xA9\""},
      {R"({"b":1,"a":[2,{"y":null,"x":"z"}]})", R"({"a":[2,{"x":"z","y":null}],"b":1})"},
      // Of two equal keys the later one counts, in place of the earlier.
      {R"({"k":1,"a":0,"k":2})", R"({"a":0,"k":2})"},
  };
  for (const Case& c : cases) {
    // The request lists method, jsonrpc, id, yet the reply always begins with id.
    const Served served = serve(R"({"method":"ping","jsonrpc":"2.0","id":)" + c.id + "}\n");
    EXPECT_EQ(served.out, R"({"id":)" + c.written +
                              R"(,"jsonrpc":"2.0","result":{}})"
                              "\n")
        << c.id;
  }
}

TEST(McpServer, InitializeAndToolsListAreFixed) {
  // A repeated initialize is answered again with the same bytes, and tools/list ignores the
  // cursor, so the list never pages. The string id "t" is echoed with its quotes.
  const Served served = serve(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
      R"("capabilities":{},"clientInfo":{"name":"x","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"
      "\n"
      R"({"jsonrpc":"2.0","id":"t","method":"tools/list","params":{"cursor":"next"}})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
      "\n");
  EXPECT_EQ(served.status, 0);
  EXPECT_EQ(served.out, std::string(kInitializeReply) + kInitializeReply +
                            tools_list_reply(R"("t")") + tools_list_reply("2"));
}

TEST(McpServer, ConvertAndPackGetSeparateEqualSchemas) {
  // Each call builds a new value: the two results are equal but distinct objects. The descriptor
  // writes a null schema as null rather than leaving the member out.
  const BufferedContent a = convert_tool_input_schema();
  const BufferedContent b = convert_tool_input_schema();
  EXPECT_EQ(json_value_text(a), kConvertSchema);
  EXPECT_EQ(a, b);
  EXPECT_NE(&a, &b);
  EXPECT_EQ(json_value_text(tool_descriptor("n", "d", BufferedContent::null())),
            R"({"description":"d","inputSchema":null,"name":"n"})");
}

TEST(McpServer, JsonRpcErrors) {
  struct Case {
    std::string line;
    std::string reply;
  };
  // Error replies order their members error, id, jsonrpc. Parse errors (-32700) echo a null id
  // because no id could be read; -32601 covers unknown methods, matched case-sensitively ("Ping");
  // -32602 covers bad tools/call params.
  auto error = [](const std::string& id, int code, const std::string& message) {
    return R"({"error":{"code":)" + std::to_string(code) + R"(,"message":)" + json_string(message) +
           R"(},"id":)" + id + R"(,"jsonrpc":"2.0"})";
  };
  // The line is 128 opening brackets; the reader stops at its depth limit, at column 128, before
  // reaching the end of the line.
  const std::string deep(128, '[');
  const std::vector<Case> cases = {
      {"{", error("null", -32700, "parse error: EOF while parsing an object at line 2 column 0")},
      {"not json", error("null", -32700, "parse error: expected ident at line 1 column 2")},
      {R"({"id":1,"method":"ping"} x)",
       error("null", -32700, "parse error: trailing characters at line 1 column 26")},
      {R"({"id":1,"method":"ping",})",
       error("null", -32700, "parse error: trailing comma at line 1 column 25")},
      {R"({"id":1 "method":"ping"})",
       error("null", -32700, "parse error: expected `,` or `}` at line 1 column 9")},
      {deep, error("null", -32700, "parse error: recursion limit exceeded at line 1 column 128")},
      {R"({"id":"q","method":"resources/list"})",
       error(R"("q")", -32601, "method not found: resources/list")},
      {R"({"id":null,"method":"Ping"})", error("null", -32601, "method not found: Ping")},
      {R"({"id":1,"method":"tools/call"})", error("1", -32602, "tools/call requires params.name")},
      {R"({"id":1,"method":"tools/call","params":[]})",
       error("1", -32602, "tools/call requires params.name")},
      {R"({"id":1,"method":"tools/call","params":{"name":7}})",
       error("1", -32602, "tools/call requires params.name")},
      {R"({"id":1,"method":"tools/call","params":{"name":"eval"}})",
       error("1", -32602, "unknown tool: eval")},
      {R"({"id":1,"method":"tools/call","params":{"name":"Profiles"}})",
       error("1", -32602, "unknown tool: Profiles")},
      {R"({"id":1,"method":"tools/call","params":{"name":"convert","arguments":{"out":"o"}}})",
       error("1", -32602, "convert requires string arguments.input")},
      {R"({"id":1,"method":"tools/call","params":{"name":"convert","arguments":"in.md"}})",
       error("1", -32602, "convert requires string arguments.input")},
      {R"({"id":1,"method":"tools/call","params":{"name":"pack","arguments":)"
       R"({"input":"a","profile":"rag_package","out":5}}})",
       error("1", -32602, "pack requires string arguments.out")},
      {R"({"id":1,"method":"tools/call","params":{"name":"preflight"}})",
       error("1", -32602, "preflight requires string arguments.input")},
      {R"({"id":1,"method":"tools/call","params":{"name":"rehydrate","arguments":)"
       R"({"package_dir":"p"}}})",
       error("1", -32602, "rehydrate requires string arguments.rec_id")},
  };
  for (const Case& c : cases) {
    // The server goes on after every error.
    const Served served = serve(c.line + "\n" + kPing);
    EXPECT_EQ(served.status, 0);
    EXPECT_EQ(served.out, c.reply + "\n" + kPingReply) << c.line;
  }
}

TEST(McpServer, BudgetArgumentText) {
  struct Case {
    std::string json;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {"0", "0"},
      {"12", "12"},
      {"18446744073709551615", "18446744073709551615"},
      {R"("12")", "12"},
      {R"("")", ""},
      {R"("-1")", "-1"},
      {"-3", std::nullopt},
      {"2.5", std::nullopt},
      {"1e3", std::nullopt},
      {"12.0", std::nullopt},
      {"-0", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[12]", std::nullopt},
      {R"({"n":12})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(budget_argument_text(parse(c.json)), c.text) << c.json;
}

TEST(McpServer, ProfilesIgnoresItsArguments) {
  const std::string expected = cli_text({"profiles", "--json"});
  // Whatever the arguments hold, including a non-object, the result equals the text of "profiles
  // --json".
  for (const std::string params :
       {R"({"name":"profiles"})", R"({"name":"profiles","arguments":{"input":"x","json":false}})",
        R"({"name":"profiles","arguments":"verbose"})"}) {
    EXPECT_EQ(serve(call_line("3", params)).out, tool_reply("3", expected, false)) << params;
  }
}

TEST_F(McpDocument, ToolResultIsTheCommandLineEnvelope) {
  const std::string out = out_dir("pkg");
  // Build first, so that the tool call and the command line both meet the same cached package.
  ASSERT_FALSE(
      run_args({"convert", input_, "--profile", "markdown_canonical", "--out", out, "--json"},
               ProgressMode::Silent)
          .error);
  struct Case {
    std::string arguments;
    ArgList args;
    bool is_error;
  };
  // Paths are quoted with the server's writer, so any quote or backslash in the scratch path
  // reaches the tool call intact.
  const std::string in = json_string(input_);
  const std::string o = json_string(out);
  // Each case pairs tool arguments with the command line they should become. Invalid but
  // well-typed values, such as budget 0, a task or input of "--json", or a bad chunk preset, are
  // passed on unchanged, and the command parser's error envelope returns with isError true. The
  // tool name alone picks convert or pack.
  const std::vector<Case> cases = {
      {R"({"input":)" + in + "}", {"preflight", input_, "--json"}, false},
      {R"({"input":)" + in + R"(,"profile":"markdown_canonical","out":)" + o + "}",
       {"convert", input_, "--profile", "markdown_canonical", "--out", out, "--json"},
       false},
      // Optional members of the wrong type are left out without error.
      {R"({"input":)" + in + R"(,"profile":"markdown_canonical","out":)" + o +
           R"(,"task":null,"model_profile":3,"chunk_preset":1,"budget":-3})",
       {"convert", input_, "--profile", "markdown_canonical", "--out", out, "--json"},
       false},
      {R"({"input":)" + in + R"(,"profile":"markdown_canonical","out":)" + o + R"(,"budget":2.5})",
       {"convert", input_, "--profile", "markdown_canonical", "--out", out, "--json"},
       false},
      {R"({"input":)" + in + R"(,"profile":"markdown_canonical","out":)" + o + R"(,"budget":true})",
       {"convert", input_, "--profile", "markdown_canonical", "--out", out, "--json"},
       false},
      {R"({"input":"/no/such/file.md","profile":"markdown_canonical","out":)" + o + "}",
       {"convert", "/no/such/file.md", "--profile", "markdown_canonical", "--out", out, "--json"},
       true},
      {R"({"input":)" + in + R"(,"profile":"markdown_canonical","out":)" + o + R"(,"budget":0})",
       {"convert", input_, "--profile", "markdown_canonical", "--out", out, "--json", "--budget",
        "0"},
       true},
      {R"({"input":)" + in + R"(,"profile":"markdown_canonical","out":)" + o +
           R"(,"task":"--json"})",
       {"convert", input_, "--profile", "markdown_canonical", "--out", out, "--json", "--task",
        "--json"},
       true},
      {R"({"input":"--json","profile":"markdown_canonical","out":)" + o + "}",
       {"convert", "--json", "--profile", "markdown_canonical", "--out", out, "--json"},
       true},
      {R"({"input":)" + in + R"(,"profile":"rag_package","out":)" + o +
           R"(,"chunk_preset":"huge"})",
       {"pack", input_, "--profile", "rag_package", "--out", out, "--json", "--chunk-preset",
        "huge"},
       true},
      {R"({"input":)" + in + R"(,"profile":"prompt_light","out":)" + o + "}",
       {"pack", input_, "--profile", "prompt_light", "--out", out, "--json"},
       true},
      {R"({"input":)" + in + R"(,"profile":"vision_ingest","out":)" + o + "}",
       {"convert", input_, "--profile", "vision_ingest", "--out", out, "--json"},
       true},
      {R"({"package_dir":)" + o + R"(,"rec_id":"rec_00000000"})",
       {"rehydrate", out, "rec_00000000", "--json"},
       true},
  };
  // Ids start at 10 and count up, so each case's reply carries its own id.
  int id = 10;
  for (const Case& c : cases) {
    const std::string expected = cli_text(c.args);
    // Confirms that each case's is_error agrees with what the command line itself reports, so the
    // expected flag and the envelope cannot disagree without a failure here.
    EXPECT_NE(expected.find(c.is_error ? R"("ok":false)" : R"("ok":true)"), std::string::npos)
        << expected;
    // The tool name is the command word at the front of the case's command line.
    const std::string params = R"({"name":")" + c.args[0] + R"(","arguments":)" + c.arguments + "}";
    const std::string key = std::to_string(id++);
    EXPECT_EQ(serve(call_line(key, params)).out, tool_reply(key, expected, c.is_error))
        << c.arguments;
  }
}

TEST_F(McpDocument, OptionalMembersBecomeFlagsInOrder) {
  const std::string out = out_dir("pkg");
  // The arguments below are given in key order, yet the flags come out in a fixed order after
  // --json: task, model-profile, chunk-preset, budget. The integer 100000 becomes the text
  // "100000".
  const ArgList args = {"pack",
                        input_,
                        "--profile",
                        "rag_package",
                        "--out",
                        out,
                        "--json",
                        "--task",
                        "find the hash",
                        "--model-profile",
                        "text-only-default",
                        "--chunk-preset",
                        "small",
                        "--budget",
                        "100000"};
  // The command runs once first, so the tool call meets the same cached package as the command
  // line does.
  ASSERT_FALSE(run_args(args, ProgressMode::Silent).error);
  const std::string expected = cli_text(args);  // the cached package, as the tool call sees it
  const std::string params = R"({"name":"pack","arguments":{"budget":100000,)"
                             R"("chunk_preset":"small","input":)" +
                             json_string(input_) +
                             R"(,"model_profile":"text-only-default","out":)" + json_string(out) +
                             R"(,"profile":"rag_package","task":"find the hash"}})";
  EXPECT_EQ(serve(call_line("1", params)).out, tool_reply("1", expected, false));

  // A budget given as a string is passed on as it stands.
  ArgList with_text = args;
  // The budget moves to "12"; the tool receives it as the string "12", which is passed on
  // verbatim, and the result matches the command line's error envelope with isError true.
  with_text.back() = "12";
  const std::string too_small = cli_text(with_text);
  const std::string small_params =
      R"({"name":"pack","arguments":{"budget":"12",)"
      R"("chunk_preset":"small","input":)" +
      json_string(input_) + R"(,"model_profile":"text-only-default","out":)" + json_string(out) +
      R"(,"profile":"rag_package","task":"find the hash"}})";
  EXPECT_EQ(serve(call_line("2", small_params)).out, tool_reply("2", too_small, true));
}

TEST_F(McpDocument, BudgetZeroComesBackAsTheParserError) {
  // budget 0 is an integer, so it becomes "--budget 0", and the command parser's own message comes
  // back inside the tool text with its quotes escaped.
  const std::string params = R"({"name":"convert","arguments":{"input":)" + json_string(input_) +
                             R"(,"profile":"markdown_canonical","out":)" +
                             json_string(out_dir("pkg")) + R"(,"budget":0}})";
  const Served served = serve(call_line("1", params));
  EXPECT_NE(served.out.find(R"(\"message\":\"--budget must be a positive integer\")"),
            std::string::npos)
      << served.out;
  EXPECT_NE(served.out.find(R"("isError":true)"), std::string::npos);
}

TEST_F(McpDocument, PathHoldingNulIsRefusedNotCutShort) {
  // "\u0000" arrives as a NUL byte; opening the path would open the file before it.
  std::string quoted = json_string(input_);
  quoted.insert(quoted.size() - 1, "\\u0000x");
  const std::string params = R"({"name":"preflight","arguments":{"input":)" + quoted + "}}";
  const Served served = serve(call_line("1", params));
  EXPECT_NE(served.out.find(R"("isError":true)"), std::string::npos) << served.out;
  EXPECT_NE(served.out.find("Invalid argument"), std::string::npos) << served.out;
}

TEST(McpServer, LastLineWithoutLineFeedIsAnswered) {
  const Served served = serve(R"({"jsonrpc":"2.0","id":99,"method":"ping"})");
  EXPECT_EQ(served.status, 0);
  EXPECT_EQ(served.out, kPingReply);
  const Served broken = serve("{\"id\":1");
  EXPECT_EQ(broken.out,
            R"({"error":{"code":-32700,"message":"parse error: EOF while parsing an object at )"
            R"(line 1 column 7"},"id":null,"jsonrpc":"2.0"})"
            "\n");
}

TEST(McpServer, EmptyInputEndsAtOnce) {
  // Empty input ends the loop at once with status 0 and writes nothing.
  const Served served = serve("");
  EXPECT_EQ(served.status, 0);
  EXPECT_EQ(served.out, "");
}

TEST(McpServer, LineThatIsNotUtf8EndsTheServerWithoutReply) {
  struct Case {
    const char* name;
    std::string line;
  };
  // Invalid UTF-8 anywhere in a line, after blanks or in a final line without a line feed, ends
  // the loop with status 4 and no error reply. Lines over the length limit, by contrast, are
  // skipped without being decoded.
  const Case cases[] = {
      {"a lone 0xFF byte", "\xFF\n"},
      {"garbage after 0xFF 0xFE", "\xFF\xFE garbage\n"},
      {"a request whose method is cut inside a sequence", "{\"id\":1,\"method\":\"p\xC3\"}\n"},
      {"an encoded surrogate", "\xED\xA0\x80\n"},
      {"blanks before an overlong form", "  \xC0\xAF\n"},
      {"the last line, without a line feed", "  \xC0\xAF"},
  };
  for (const Case& c : cases) {
    // A ping before the bad line proves replies are written up to it; the ping after it proves
    // nothing more is read or answered.
    const Served served = serve(std::string(kPing) + c.line + kPing);
    EXPECT_EQ(served.status, 4) << c.name;
    // The reply before the bad line stays written; the bad line and all after it get none.
    EXPECT_EQ(served.out, kPingReply) << c.name;
  }
}

TEST(McpServer, FailedWriteEndsTheServer) {
  FilePtr in(std::tmpfile());
  // On Linux every write to /dev/full fails, so the first reply cannot be written.
  FilePtr out(std::fopen("/dev/full", "w"));
  ASSERT_TRUE(in && out);
  std::fputs(kPing, in.get());
  std::fputs(kPing, in.get());
  std::rewind(in.get());
  // Status 4 is returned at the first reply, and the rest of the input is left unread, so the
  // write failure is detected at that reply rather than at a later flush.
  EXPECT_EQ(serve_mcp(in.get(), out.get()), 4);
  // The server stopped at the first reply: the second request was never read.
  std::string rest;
  for (int c = std::fgetc(in.get()); c != EOF; c = std::fgetc(in.get())) {
    rest.push_back(static_cast<char>(c));
  }
  EXPECT_EQ(rest, kPing);
}

TEST(McpServer, DeepValuesAreWrittenWithoutRecursion) {
  // The reader's limit keeps requests shallow; the writer must not depend on it.
  BufferedContent value = BufferedContent::from_u64(1);
  // Builds 100000 nested single-element arrays iteratively, moving each level into the next so the
  // chain is never copied. The check is that json_value_text writes this depth without running out
  // of stack.
  for (int i = 0; i < 100000; ++i) {
    std::vector<BufferedContent> one;
    one.push_back(std::move(value));
    value = BufferedContent::from_array(std::move(one));
  }
  const std::string text = json_value_text(value);
  EXPECT_EQ(text, std::string(100000, '[') + "1" + std::string(100000, ']'));
}

// ---- The built program ----

TEST_F(McpDocument, ProgramServesOnItsStandardStreams) {
  // Five requests, one of them a notification, so exactly four reply lines are expected.
  const std::string out = out_dir("pkg");
  const std::string input =
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n" +
      call_line("1", R"({"name":"convert","arguments":{"input":)" + json_string(input_) +
                         R"(,"profile":"markdown_canonical","out":)" + json_string(out) + "}}") +
      call_line("2", R"({"name":"profiles"})") +
      // The last line has no line feed.
      R"({"jsonrpc":"2.0","id":99,"method":"ping"})";
  const std::string in_file = out_dir("requests.jsonl");
  e2e::write_file(in_file, input);
  const e2e::RunResult served =
      e2e::run_program(QUARVEL_BINARY, {"mcp", "serve"}, {}, e2e::OutMode::Capture, in_file);
  EXPECT_EQ(served.exit_code, 0);
  EXPECT_EQ(served.err, "");  // no progress lines in server mode

  // The tool texts equal what the program prints for the same command lines; the convert
  // call built the package, so the command line now meets it in the cache as a second call
  // would.
  const e2e::RunResult profiles = e2e::run_program(QUARVEL_BINARY, {"profiles", "--json"}, {});
  ASSERT_EQ(profiles.exit_code, 0);
  // Splits at line feeds and keeps each line feed. Text after the last line feed is not collected,
  // so the count of four also requires the final reply to end with a line feed.
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> v;
    std::size_t start = 0;
    for (std::size_t nl = served.out.find('\n'); nl != std::string::npos;
         nl = served.out.find('\n', start)) {
      v.push_back(served.out.substr(start, nl + 1 - start));
      start = nl + 1;
    }
    return v;
  }();
  ASSERT_EQ(lines.size(), 4u) << served.out;
  // Index 6 of the fixed reply is the id digit: in {"id":1 the characters at positions 0 to 5 are
  // {"id": so replacing one character there turns id 1 into 0.
  EXPECT_EQ(lines[0], std::string(kInitializeReply).replace(6, 1, "0"));
  // Only ok and command are checked, because the convert envelope sits escaped inside the tool
  // text.
  EXPECT_NE(lines[1].find(R"(\"ok\":true,\"command\":\"convert\")"), std::string::npos) << lines[1];
  EXPECT_TRUE(std::filesystem::exists(out + "/.quarvel"));
  // Drops the line feed the program prints after its envelope, so the text matches the form a tool
  // result embeds.
  const std::string profiles_text = profiles.out.substr(0, profiles.out.size() - 1);
  EXPECT_EQ(lines[2], tool_reply("2", profiles_text, false));
  EXPECT_EQ(lines[3], kPingReply);
}

TEST(McpProgram, NonUtf8LineExitsWithFourAndNoMessage) {
  e2e::ScratchDir dir;
  const std::string in_file = (dir / "requests.jsonl").string();
  // The bad middle line ends the program with status 4. Standard output holds only the first
  // ping's reply, and standard error stays empty.
  e2e::write_file(in_file, std::string(kPing) + "\xFF\xFE garbage\n" + kPing);
  const e2e::RunResult served =
      e2e::run_program(QUARVEL_BINARY, {"mcp", "serve"}, {}, e2e::OutMode::Capture, in_file);
  EXPECT_EQ(served.exit_code, 4);
  EXPECT_EQ(served.out, kPingReply);
  EXPECT_EQ(served.err, "");
}

TEST(McpProgram, ClosedOutputExitsWithFour) {
  e2e::ScratchDir dir;
  const std::string in_file = (dir / "requests.jsonl").string();
  e2e::write_file(in_file, kPing);
  const e2e::RunResult served =
      e2e::run_program(QUARVEL_BINARY, {"mcp", "serve"}, {}, e2e::OutMode::ClosedPipe, in_file);
  EXPECT_EQ(served.exit_code, 4);
  EXPECT_EQ(served.err, "");
}

// ---- Request lines around the limit (lowered so that the lines stay small) ----

constexpr std::size_t kLineLimit = 64;
// The message text is fixed and does not change when max_line_bytes is lowered.
constexpr char kTooLong[] =
    "{\"error\":{\"code\":-32700,\"message\":\"parse error: request line longer than 64 MiB\"},"
    "\"id\":null,\"jsonrpc\":\"2.0\"}\n";

// kPing with blanks inside the object, so that its bytes before the line feed number exactly
// `size`.
std::string limit_ping_of_size(std::size_t size, const std::string& ending = "\n") {
  // The base line is 40 bytes with no closing brace; blanks pad it to size - 1, and the brace
  // makes size bytes before the ending. For size 64 that is 23 blanks. size must be at least 41.
  std::string line = "{\"jsonrpc\":\"2.0\",\"id\":99,\"method\":\"ping\"";
  line.append(size - line.size() - 1, ' ');
  return line + "}" + ending;
}

TEST(McpLineLimit, LinesAroundTheLimit) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // 74 bytes of 0xFF, ten over the limit, followed by a line feed.
  const std::string bad_utf8_long = std::string(kLineLimit + 10, '\xff') + "\n";
  // The carriage return counts toward the limit, so a 64-byte line plus \r is refused. A 3200-byte
  // final line without a line feed is refused after the ping. Consecutive long lines each get
  // their own error reply.
  const Case cases[] = {
      {"exactly the limit is served", limit_ping_of_size(kLineLimit) + kPing,
       std::string(kPingReply) + kPingReply},
      {"one byte over is refused, the next line served", limit_ping_of_size(kLineLimit + 1) + kPing,
       std::string(kTooLong) + kPingReply},
      {"the limit counts the bytes before the line feed, a carriage return included",
       limit_ping_of_size(kLineLimit, "\r\n") + kPing, std::string(kTooLong) + kPingReply},
      {"a long line at the end of the input without a line feed",
       std::string(kPing) + limit_ping_of_size(kLineLimit * 50, ""),
       std::string(kPingReply) + kTooLong},
      {"a skipped line is never decoded, so its bytes cannot end the server", bad_utf8_long + kPing,
       std::string(kTooLong) + kPingReply},
      {"several long lines in a row",
       limit_ping_of_size(kLineLimit * 3) + limit_ping_of_size(kLineLimit + 1) + kPing,
       std::string(kTooLong) + kTooLong + kPingReply},
  };
  for (const Case& c : cases) {
    // With the lowered limit, each case must still end with status 0, including the long line of
    // invalid bytes, which is skipped rather than decoded.
    const Served served = serve(c.input, kLineLimit);
    EXPECT_EQ(served.status, 0) << c.name;
    EXPECT_EQ(served.out, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quarvel::cli
