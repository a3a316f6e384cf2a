// The MCP server: JSON-RPC 2.0 over two byte streams, one message per line, offering the
// preflight, convert, pack, rehydrate and profiles commands as tools.
#pragma once

#include <cstdio>

namespace quarvel::cli {

// Answers requests read from `in` on `out` until `in` ends (0), or until a line cannot be read
// or a reply cannot be written (4).
int serve_mcp(std::FILE* in, std::FILE* out);

}  // namespace quarvel::cli
