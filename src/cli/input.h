// Reading a command's input file whole, following links as for any path a user names, with the
// system's error text ("... (os error N)") that the envelope's messages carry.
#pragma once

#include <string>

#include "model/result.h"

namespace quarvel::cli {

// The system's description of errno `err`, e.g. "No such file or directory (os error 2)".
std::string system_error_text(int err);

// Reads the whole file at `path` (symbolic links followed, as for any user-named input).
Result<std::string, std::string> read_whole_file(const std::string& path);

}  // namespace quarvel::cli
