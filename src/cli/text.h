// Byte-level UTF-8 helpers of the command line: strict checks, the lossy decoding used for
// argument text and token estimates, and small path and text tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/unicode.h"

namespace quarvel::cli {

using model::is_valid_utf8;

// Each maximal invalid subpart becomes one U+FFFD; valid sequences are copied unchanged.
std::string lossy_utf8(std::string_view bytes);

// Decodes the scalar value at `pos` and advances `pos` past it. An invalid sequence (its
// maximal subpart) yields U+FFFD.
char32_t next_code_point_lossy(std::string_view bytes, std::size_t& pos);

// True when the bytes, decoded lossily, hold any character that is not white space.
bool has_non_whitespace(std::string_view bytes);

// The extension of the last path component: the text after its last dot, or empty when the
// name has no dot or only starts with one.
std::string_view path_extension(std::string_view path);

bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace quarvel::cli
