// The quoted debug form of a text, shared by the progress lines and the cache-mismatch messages:
// quotes, escapes for backslash, quote and control characters, \u{...} for what is not printable.
#pragma once

#include <string>
#include <string_view>

namespace quarvel::package {

// Appends `text` between double quotes: backslash and quote escaped by a backslash; tab, CR,
// LF and NUL as \t \r \n \0; other control characters, characters that are not printable and
// combining marks as \u{hex}. Bytes that are not UTF-8 are shown as \u{fffd}.
void append_debug_quoted(std::string& out, std::string_view text);

std::string debug_quoted(std::string_view text);

}  // namespace quarvel::package
