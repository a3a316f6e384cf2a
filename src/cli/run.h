// The top of the program: one argument list in, one envelope line on standard output and the
// process exit code out, or the MCP server loop for the exact arguments "mcp" "serve".
#pragma once

#include <cstdint>
#include <cstdio>

#include "cli/args.h"

namespace quarvel::cli {

// Exactly two arguments, byte for byte "mcp" then "serve".
bool is_mcp_serve(const ArgList& args);

// Runs one command and writes its envelope and a line feed to `out`; progress lines of convert
// and pack go to standard error. Returns the exit code: the envelope's, or 4 when the envelope
// could not be written.
std::uint8_t run_to(const ArgList& args, std::FILE* out);

// The whole life of the process after start-up, on the standard streams.
std::uint8_t run(const ArgList& args);

}  // namespace quarvel::cli
