// Strict UTF-8 checking with the decoder's messages that name the first bad byte, used for
// Markdown input and for recoverable texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarvel::package {

// nullopt for valid UTF-8; otherwise "invalid utf-8 sequence of {n} bytes from index {i}" or,
// when the text ends inside a sequence, "incomplete utf-8 byte sequence from index {i}".
std::optional<std::string> utf8_error_message(std::string_view text);

}  // namespace quarvel::package
