// The MCP server: JSON-RPC 2.0 over two byte streams, one message per line, offering the
// preflight, convert, pack, rehydrate and profiles commands as tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "model/buffered.h"
#include "model/result.h"

namespace quarvel::cli {

// The longest request line the server holds, line feed not counted: 64 MiB.
inline constexpr std::size_t kMaxRequestLineBytes = std::size_t{64} << 20;

// Answers requests read from `in` on `out` until `in` ends (0), or until a line cannot be read
// (a failed read, or a line that is not UTF-8) or a reply cannot be written (4). A line longer
// than `max_line_bytes` is skipped to its end without being held and answered with a parse
// error; tests pass a smaller limit.
int serve_mcp(std::FILE* in, std::FILE* out, std::size_t max_line_bytes = kMaxRequestLineBytes);

// The reply to one parsed message, or nothing: messages without a string `method`, messages
// without an `id` (notifications, which JSON-RPC never answers) and "notifications/initialized".
std::optional<model::BufferedContent> handle_jsonrpc_request(const model::BufferedContent& request);

// A JSON-RPC error object's contents.
struct JsonRpcError {
  std::int32_t code = 0;
  std::string message;
  bool operator==(const JsonRpcError&) const = default;
};

inline constexpr std::int32_t kJsonRpcParseError = -32700;
inline constexpr std::int32_t kJsonRpcMethodNotFound = -32601;
inline constexpr std::int32_t kJsonRpcInvalidParams = -32602;
inline constexpr std::int32_t kJsonRpcInternalError = -32603;

// Runs the tool named in `params` through the command-line parser and handlers; a failing
// command is still a result (with `isError` true), only malformed calls are errors.
Result<model::BufferedContent, JsonRpcError> handle_tools_call(
    const model::BufferedContent& params);

model::BufferedContent tool_descriptor(std::string_view name, std::string_view description,
                                       model::BufferedContent input_schema);

// The input schema shared by the convert and pack tools, built fresh on every call.
model::BufferedContent convert_tool_input_schema();

model::BufferedContent jsonrpc_error_response(const model::BufferedContent& id, std::int32_t code,
                                              std::string_view message);

// The `--budget` text for a tool's `budget` member: the digits of an unsigned integer, a string
// as it stands, nothing for any other value.
std::optional<std::string> budget_argument_text(const model::BufferedContent& value);

// The compact JSON text of a value, object members in ascending byte order of their keys (of
// two equal keys the later wins, as lookups see it).
std::string json_value_text(const model::BufferedContent& value);

}  // namespace quarvel::cli
