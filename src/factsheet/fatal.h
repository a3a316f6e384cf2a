// The stop for a failure of built-in data: a compiled pattern set or a bundled registry entry that
// does not build is a programming error, so the process ends at once without an envelope.
#pragma once

#include <string_view>

namespace quarvel::factsheet {

// Ends the process at once: message and a line feed on standard error, flushed, then _Exit(101).
[[noreturn]] void fatal_builtin_data(std::string_view message);

// As above, with the underlying error's description after the message: "<message>: <detail>".
[[noreturn]] void fatal_builtin_data(std::string_view message, std::string_view detail);

}  // namespace quarvel::factsheet
