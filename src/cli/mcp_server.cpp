/*
 * Runs an MCP server speaking line-delimited JSON-RPC over two stdio streams. serve_mcp reads one
 * request per line under a byte limit, parses it and passes it to handle_jsonrpc_request, which
 * answers initialize, ping, tools/list and tools/call. tools/call turns the tool's arguments into
 * a command line, runs it through run_args in silent mode and returns the envelope's JSON as text
 * content. Replies are built as BufferedContent trees and rendered by json_value_text, which sorts
 * every object's members by key without recursion. Both streams are locked once for the whole
 * loop, and all reads and writes use the unlocked stdio calls.
 */
#include "cli/mcp_server.h"

#include <stdio.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "cli/envelope.h"
#include "cli/handlers.h"
#include "cli/stream_lock.h"
#include "cli/text.h"
#include "model/json_read.h"
#include "model/json_write.h"

namespace quarvel::cli {

namespace {

using model::BufferedContent;
using model::BufferedMember;

constexpr std::string_view kProtocolVersion = "2024-11-05";
constexpr std::string_view kServerName = "quarvel";

struct McpTool {
  std::string_view name;
  std::string_view description;
};

// The tools in the order "tools/list" reports them.
constexpr std::array<McpTool, 5> kTools = {{
    {"preflight", "Inspect a local Markdown, text, or PDF input before conversion."},
    {"convert", "Convert local input to a lossless or audit package."},
    {"pack", "Package local input as prompt_sharp or rag_package."},
    {"rehydrate", "Recover exact text from a local package sidecar."},
    {"profiles", "List supported output and model profiles."},
}};

BufferedContent text_value(std::string_view text) {
  return BufferedContent::from_string(std::string(text));
}

BufferedContent object_value(std::vector<BufferedMember> members) {
  return BufferedContent::from_object(std::move(members));
}

BufferedContent string_array(std::initializer_list<std::string_view> items) {
  std::vector<BufferedContent> values;
  for (std::string_view item : items) values.push_back(text_value(item));
  return BufferedContent::from_array(std::move(values));
}

BufferedContent string_type() {
  return object_value({{"type", text_value("string")}});
}

// Members are pushed in key order; required is left out when not given, as for tools without
// required inputs.
BufferedContent object_schema(std::vector<BufferedMember> properties,
                              std::optional<BufferedContent> required) {
  std::vector<BufferedMember> members;
  members.push_back({"properties", object_value(std::move(properties))});
  if (required) members.push_back({"required", std::move(*required)});
  members.push_back({"type", text_value("object")});
  return object_value(std::move(members));
}

// Any other tool name, profiles included, gets an empty object schema with no required list.
BufferedContent input_schema_for(std::string_view tool) {
  if (tool == "preflight") {
    return object_schema({{"input", string_type()}}, string_array({"input"}));
  }
  if (tool == "convert" || tool == "pack") return convert_tool_input_schema();
  if (tool == "rehydrate") {
    return object_schema({{"package_dir", string_type()}, {"rec_id", string_type()}},
                         string_array({"package_dir", "rec_id"}));
  }
  return object_schema({}, std::nullopt);
}

// The request's id is echoed back as given, whatever its JSON kind.
BufferedContent success_response(const BufferedContent& id, BufferedContent result) {
  return object_value({{"id", id}, {"jsonrpc", text_value("2.0")}, {"result", std::move(result)}});
}

BufferedContent initialize_result() {
  return object_value({
      {"capabilities", object_value({{"tools", object_value({})}})},
      {"protocolVersion", text_value(kProtocolVersion)},
      {"serverInfo",
       object_value({{"name", text_value(kServerName)}, {"version", text_value(kEngineVersion)}})},
  });
}

BufferedContent tools_list_result() {
  std::vector<BufferedContent> tools;
  for (const McpTool& tool : kTools) {
    tools.push_back(tool_descriptor(tool.name, tool.description, input_schema_for(tool.name)));
  }
  return object_value({{"tools", BufferedContent::from_array(std::move(tools))}});
}

Result<BufferedContent, JsonRpcError> invalid_params(std::string message) {
  return make_err(JsonRpcError{kJsonRpcInvalidParams, std::move(message)});
}

// The string member `key` of the tool arguments, or nullptr when it is missing or no string
// (and for arguments that are no object at all).
const std::string* string_argument(const BufferedContent* arguments, std::string_view key) {
  if (arguments == nullptr) return nullptr;
  const BufferedContent* value = arguments->find(key);
  if (value == nullptr || value->kind != BufferedContent::Kind::String) return nullptr;
  return &value->string;
}

// The command line of a tool call, after the program name; the error names the first required
// member that is missing.
Result<ArgList, JsonRpcError> tool_arguments(std::string_view tool,
                                             const BufferedContent* arguments) {
  // Values are appended in the order the keys are listed, so required[0], [1] and [2] match the
  // keys, and the first missing or non-string key stops the loop.
  auto require = [&](std::initializer_list<std::string_view> keys,
                     ArgList& out) -> std::optional<JsonRpcError> {
    for (std::string_view key : keys) {
      const std::string* value = string_argument(arguments, key);
      if (value == nullptr) {
        std::string message(tool);
        message += " requires string arguments.";
        message += key;
        return JsonRpcError{kJsonRpcInvalidParams, std::move(message)};
      }
      out.push_back(*value);
    }
    return std::nullopt;
  };

  ArgList required;
  if (tool == "preflight") {
    if (auto e = require({"input"}, required)) return make_err(std::move(*e));
    return ArgList{"preflight", required[0], "--json"};
  }
  if (tool == "convert" || tool == "pack") {
    if (auto e = require({"input", "profile", "out"}, required)) return make_err(std::move(*e));
    ArgList args{std::string(tool), required[0], "--profile", required[1],
                 "--out",           required[2], "--json"};
    constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kOptional = {{
        {"task", "--task"},
        {"model_profile", "--model-profile"},
        {"chunk_preset", "--chunk-preset"},
    }};
    // Optional members become flag and value pairs in this fixed order; a member that is absent or
    // not a string is skipped without an error.
    for (const auto& [key, flag] : kOptional) {
      if (const std::string* value = string_argument(arguments, key)) {
        args.emplace_back(flag);
        args.push_back(*value);
      }
    }
    if (arguments != nullptr) {
      if (const BufferedContent* budget = arguments->find("budget")) {
        // budget_argument_text accepts a U64 value or a string: a U64 of 500 adds "--budget"
        // "500", while I64, F64 or other kinds add no flag.
        if (auto text = budget_argument_text(*budget)) {
          args.emplace_back("--budget");
          args.push_back(std::move(*text));
        }
      }
    }
    return args;
  }
  if (tool == "rehydrate") {
    if (auto e = require({"package_dir", "rec_id"}, required)) return make_err(std::move(*e));
    return ArgList{"rehydrate", required[0], required[1], "--json"};
  }
  // profiles needs no arguments, and any arguments sent with it are ignored.
  if (tool == "profiles") return ArgList{"profiles", "--json"};
  std::string message = "unknown tool: ";
  message += tool;
  return make_err(JsonRpcError{kJsonRpcInvalidParams, std::move(message)});
}

// Only scalars are written here; arrays and objects are opened by json_value_text's loop, so those
// two kinds write nothing.
void append_scalar(std::string& out, const BufferedContent& value) {
  switch (value.kind) {
    case BufferedContent::Kind::Null:
      out += "null";
      break;
    case BufferedContent::Kind::Bool:
      out += value.boolean ? "true" : "false";
      break;
    case BufferedContent::Kind::U64:
      model::write_u64_json_buf(out, value.u64);
      break;
    case BufferedContent::Kind::I64:
      model::write_i64_json_buf(out, value.i64);
      break;
    case BufferedContent::Kind::F64:
      model::write_f64_json_buf(out, value.f64);
      break;
    case BufferedContent::Kind::String:
      model::write_json_string_buf(out, value.string);
      break;
    case BufferedContent::Kind::Array:
    case BufferedContent::Kind::Object:
      break;
  }
}

// An object's members in ascending byte order of their keys; of equal keys only the last one
// in document order stays, the one `find` returns.
std::vector<const BufferedMember*> sorted_members(const BufferedContent& object) {
  std::vector<const BufferedMember*> members;
  members.reserve(object.object.size());
  for (const BufferedMember& m : object.object) members.push_back(&m);
  // stable_sort keeps members with equal keys in document order, so the last of each run of equal
  // keys is the last one in the document.
  std::stable_sort(
      members.begin(), members.end(),
      [](const BufferedMember* a, const BufferedMember* b) { return a->key < b->key; });
  std::vector<const BufferedMember*> unique;
  unique.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Skips every member whose successor has the same key; example: keys b, a, b2 (where b2 is a
    // second b) sort to a, b, b2 and keep a and b2.
    if (i + 1 < members.size() && members[i + 1]->key == members[i]->key) continue;
    unique.push_back(members[i]);
  }
  return unique;
}

enum class LineRead : unsigned char { Line, End, TooLong, Failed };

// Reads one line, line feed included, into `line`. A line whose bytes before the line feed
// number more than `max_bytes` is read to its end and dropped (TooLong), so that no request
// can make the server hold more than the limit.
LineRead read_line(std::FILE* in, std::string& line, std::size_t max_bytes) {
  line.clear();
  for (;;) {
    // The unlocked read relies on serve_mcp holding the stream's lock for the whole session.
    const int c = ::getc_unlocked(in);
    if (c == EOF) {
      // EOF is told apart from a read error by the stream's error flag; a last line without a line
      // feed still counts as a Line.
      if (::ferror_unlocked(in) != 0) return LineRead::Failed;
      return line.empty() ? LineRead::End : LineRead::Line;
    }
    if (line.size() == line.capacity()) {
      // Double as usual, but a step that would reach the limit takes exactly what a line of
      // the limit needs, so no step ever allocates past it.
      const std::size_t doubled = std::max<std::size_t>(2 * line.capacity(), 64);
      // Example with max_bytes 100: the capacity goes from 0 to 64, then to 101 rather than 128,
      // which holds 100 bytes plus the one byte that either is the line feed or trips the limit.
      line.reserve(doubled >= max_bytes ? max_bytes + 1 : doubled);
    }
    line.push_back(static_cast<char>(c));
    if (c == '\n') return LineRead::Line;
    // The check follows the line-feed test, so the limit counts only the bytes before the line
    // feed; a 101st such byte starts the drop.
    if (line.size() > max_bytes) break;
  }
  line.clear();
  // shrink_to_fit gives back the grown buffer, so a dropped line does not keep its memory for the
  // following reads.
  line.shrink_to_fit();
  // The rest of the line is read and thrown away byte by byte up to the next line feed, so nothing
  // more is stored.
  for (;;) {
    const int c = ::getc_unlocked(in);
    if (c == EOF) return ::ferror_unlocked(in) != 0 ? LineRead::Failed : LineRead::TooLong;
    if (c == '\n') return LineRead::TooLong;
  }
}

bool write_reply(std::FILE* out, std::string& text) {
  // The line feed is appended to the caller's string, which ends each reply on its own line.
  text.push_back('\n');
  // Standard output to a pipe is fully buffered; the client waits for each reply, so every
  // reply is flushed at once.
  if (::fwrite_unlocked(text.data(), 1, text.size(), out) != text.size()) return false;
  // A reply counts as written only when the flush succeeds and the stream carries no error flag.
  return ::fflush_unlocked(out) == 0 && ::ferror_unlocked(out) == 0;
}

}  // namespace

// Uses an explicit stack of frames instead of recursion, so the depth of a reply's nesting is
// bounded by heap memory rather than the call stack.
std::string json_value_text(const BufferedContent& value) {
  struct Frame {
    const BufferedContent* node;
    std::vector<const BufferedMember*> members;  // objects only
    std::size_t next = 0;
  };
  std::string out;
  std::vector<Frame> stack;
  // Writes a scalar whole, or opens a container and leaves it on the stack.
  auto open = [&](const BufferedContent& v) {
    if (v.kind == BufferedContent::Kind::Array) {
      out.push_back('[');
      stack.push_back({&v, {}, 0});
    } else if (v.kind == BufferedContent::Kind::Object) {
      out.push_back('{');
      // An object's members are sorted once, when it is opened, and its frame then walks that
      // sorted list.
      stack.push_back({&v, sorted_members(v), 0});
    } else {
      append_scalar(out, v);
    }
  };
  open(value);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const BufferedContent* child = nullptr;
    if (frame.node->kind == BufferedContent::Kind::Array) {
      if (frame.next == frame.node->array.size()) {
        out.push_back(']');
        stack.pop_back();
        continue;
      }
      // A comma goes before every child but the first; example: an array holding 1 and an empty
      // array becomes [1,[]].
      if (frame.next > 0) out.push_back(',');
      child = &frame.node->array[frame.next++];
    } else {
      if (frame.next == frame.members.size()) {
        out.push_back('}');
        stack.pop_back();
        continue;
      }
      if (frame.next > 0) out.push_back(',');
      const BufferedMember* member = frame.members[frame.next++];
      model::write_json_string_buf(out, member->key);
      out.push_back(':');
      child = &member->value;
    }
    open(*child);  // may grow the stack; `frame` is not used after this
  }
  return out;
}

BufferedContent tool_descriptor(std::string_view name, std::string_view description,
                                BufferedContent input_schema) {
  return object_value({{"description", text_value(description)},
                       {"inputSchema", std::move(input_schema)},
                       {"name", text_value(name)}});
}

BufferedContent convert_tool_input_schema() {
  // budget is declared as an integer of at least 1; tool_arguments also takes a string, which the
  // argument parser then checks.
  BufferedContent budget =
      object_value({{"minimum", BufferedContent::from_u64(1)}, {"type", text_value("integer")}});
  BufferedContent chunk_preset = object_value(
      {{"enum", string_array({"small", "standard", "large"})}, {"type", text_value("string")}});
  return object_schema(
      {
          {"budget", std::move(budget)},
          {"chunk_preset", std::move(chunk_preset)},
          {"input", string_type()},
          {"model_profile", string_type()},
          {"out", string_type()},
          {"profile", string_type()},
          {"task", string_type()},
      },
      string_array({"input", "profile", "out"}));
}

BufferedContent jsonrpc_error_response(const BufferedContent& id, std::int32_t code,
                                       std::string_view message) {
  BufferedContent error =
      object_value({{"code", BufferedContent::from_i64(code)}, {"message", text_value(message)}});
  return object_value({{"error", std::move(error)}, {"id", id}, {"jsonrpc", text_value("2.0")}});
}

std::optional<std::string> budget_argument_text(const BufferedContent& value) {
  if (value.kind == BufferedContent::Kind::U64) {
    std::string digits;
    model::write_u64_json_buf(digits, value.u64);
    return digits;
  }
  if (value.kind == BufferedContent::Kind::String) return value.string;
  return std::nullopt;
}

Result<BufferedContent, JsonRpcError> handle_tools_call(const BufferedContent& params) {
  const BufferedContent* name = params.find("name");
  if (name == nullptr || name->kind != BufferedContent::Kind::String) {
    return invalid_params("tools/call requires params.name");
  }
  // A missing or non-object arguments member is passed on as is, and string_argument then treats
  // every required key as missing.
  auto args = tool_arguments(name->string, params.find("arguments"));
  if (!args) return make_err(std::move(args).error());

  // A failed command is not a JSON-RPC error: the envelope is still returned as text, and its ok
  // flag sets isError.
  const Envelope envelope = run_args(args.value(), ProgressMode::Silent);
  auto text = envelope_to_json(envelope);
  // The only error envelope_to_json returns is a path that is not valid UTF-8, which becomes an
  // internal JSON-RPC error here.
  if (!text) {
    return make_err(JsonRpcError{kJsonRpcInternalError,
                                 "serialize tool result: " + std::move(text).error().message});
  }
  BufferedContent content =
      object_value({{"text", BufferedContent::from_string(std::move(text).value())},
                    {"type", text_value("text")}});
  std::vector<BufferedContent> contents;
  contents.push_back(std::move(content));
  return object_value({{"content", BufferedContent::from_array(std::move(contents))},
                       {"isError", BufferedContent::from_bool(!envelope.ok)}});
}

std::optional<BufferedContent> handle_jsonrpc_request(const BufferedContent& request) {
  // A message that is no object or has no string method gets no reply at all, not even an error.
  if (request.kind != BufferedContent::Kind::Object) return std::nullopt;
  const BufferedContent* method = request.find("method");
  if (method == nullptr || method->kind != BufferedContent::Kind::String) return std::nullopt;
  // A message without an id is a notification: JSON-RPC forbids any reply to it, and clients
  // treat one as a transport fault.
  const BufferedContent* id = request.find("id");
  if (id == nullptr) return std::nullopt;

  const std::string& name = method->string;
  if (name == "notifications/initialized") return std::nullopt;
  if (name == "initialize") return success_response(*id, initialize_result());
  // Hosts use ping as a health check; the protocol's answer is an empty result.
  if (name == "ping") return success_response(*id, object_value({}));
  if (name == "tools/list") return success_response(*id, tools_list_result());
  if (name == "tools/call") {
    const BufferedContent* params = request.find("params");
    // Missing params are treated as null, so the name check fails and the client gets invalid
    // params.
    auto result = handle_tools_call(params != nullptr ? *params : BufferedContent::null());
    if (!result) return jsonrpc_error_response(*id, result.error().code, result.error().message);
    return success_response(*id, std::move(result).value());
  }
  // Any other method that carries an id is answered with method not found.
  return jsonrpc_error_response(*id, kJsonRpcMethodNotFound, "method not found: " + name);
}

int serve_mcp(std::FILE* in, std::FILE* out, std::size_t max_line_bytes) {
  // The two locks are held for the whole session, which the unlocked reads and writes below rely
  // on.
  StreamLock in_lock(in);
  StreamLock out_lock(out);
  std::string line;
  for (;;) {
    const LineRead read = read_line(in, line, max_line_bytes);
    if (read == LineRead::Failed) return kExitInternal;
    // End is returned only at end of file with no bytes pending, so the final line is always
    // handled first.
    if (read == LineRead::End) return kExitOk;
    std::optional<BufferedContent> reply;
    if (read == LineRead::TooLong) {
      // The request was never parsed, so the error reply carries a null id.
      reply = jsonrpc_error_response(BufferedContent::null(), kJsonRpcParseError,
                                     "parse error: request line longer than 64 MiB");
    } else {
      // A line that is not UTF-8 is a failed read, like a stream error: the server stops
      // without a reply, and the replies already written stay.
      if (!is_valid_utf8(line)) return kExitInternal;
      // Blank or whitespace-only lines are skipped without a reply.
      if (!has_non_whitespace(line)) continue;
      auto request = model::read_json_value(line);
      if (!request) {
        // A line that is not valid JSON also gets a reply with a null id, since no id could be
        // read from it.
        reply = jsonrpc_error_response(BufferedContent::null(), kJsonRpcParseError,
                                       "parse error: " + request.error().display());
      } else {
        reply = handle_jsonrpc_request(request.value());
      }
    }
    // Notifications and malformed messages leave reply empty, and the loop reads the next line.
    if (!reply) continue;
    std::string text = json_value_text(*reply);
    if (!write_reply(out, text)) return kExitInternal;
  }
}

}  // namespace quarvel::cli
