// The CommonMark parser behind the front end: parses a source text with the GFM extensions
// tables, strikethrough, task lists and footnotes and copies the result into an MdTree.
#pragma once

#include <cstdint>
#include <string_view>

#include "md/md_tree.h"
#include "model/result.h"

namespace quarvel::md {

enum class CommonmarkError : unsigned char {
  // The text could make one of the parser's buffers outgrow its hard limit, on which the
  // parser would abort the process (refused before parsing), or the strings of its tree would
  // grow far beyond its own size, as references to long link destinations can make them.
  TooLarge,
};

// The tree's strings may hold this many bytes per source byte, plus the allowance.
inline constexpr std::uint64_t kStringsPerSourceByte = 8;
inline constexpr std::uint64_t kStringsAllowance = std::uint64_t{16} << 20;

// The largest number of bytes one buffer of the parser may need for `source`: its length plus
// three for every tab, which the parser may widen to four spaces, and two for every NUL, which
// it replaces with U+FFFD.
std::uint64_t commonmark_buffer_bound(std::string_view source);
inline constexpr std::uint64_t kCommonmarkBufferLimit = (std::uint64_t{1} << 30) - 64;

// Parses `source` and returns the copied tree with every node's byte range, task state and
// footnote labels filled in from the source bytes. Text whose buffer bound exceeds `limit` is
// refused.
Result<MdTree, CommonmarkError> parse_commonmark(std::string_view source,
                                                 std::uint64_t limit = kCommonmarkBufferLimit);

// The parser's own work on `source` with the same configuration: parse, render as HTML, free.
// Returns the length of the HTML. A yardstick for benchmarks, not used by the front end.
std::size_t commonmark_parse_and_render_html(std::string_view source);

}  // namespace quarvel::md
