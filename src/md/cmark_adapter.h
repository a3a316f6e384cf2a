// The CommonMark parser behind the front end: parses a source text with the GFM extensions
// tables, strikethrough, task lists and footnotes and copies the result into an MdTree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "md/md_tree.h"
#include "model/result.h"

namespace quarvel::md {

enum class CommonmarkError : unsigned char {
  // The text could make one of the parser's buffers outgrow its hard limit, on which the
  // parser would abort the process (refused before parsing), or parsing it would take far more
  // memory than its size warrants (references to long link destinations, tables of many
  // columns and short rows), or the strings of its tree would grow past their bound.
  TooLarge,
};

// The largest number of bytes one buffer of the parser may need for `source`: its length plus
// three for every tab, which the parser may widen to four spaces, and two for every NUL, which
// it replaces with U+FFFD.
std::uint64_t commonmark_buffer_bound(std::string_view source);

struct CommonmarkLimits {
  // The parser aborts the process when one buffer would pass 1 GiB.
  std::uint64_t buffer_bound = (std::uint64_t{1} << 30) - 64;
  // Memory the parser may hold: per source byte, plus an allowance.
  std::uint64_t parser_bytes_per_source_byte = 32;
  std::uint64_t parser_allowance = std::uint64_t{256} << 20;
  // Bytes the tree's strings may hold: per source byte, plus an allowance.
  std::uint64_t strings_per_source_byte = 8;
  std::uint64_t strings_allowance = std::uint64_t{16} << 20;
};

// Parses `source` and returns the copied tree with every node's byte range, task state and
// footnote labels filled in from the source bytes. Text past any of the limits is refused.
Result<MdTree, CommonmarkError> parse_commonmark(std::string_view source,
                                                 const CommonmarkLimits& limits = {});

// The HTML that the parser, configured as for the front end, makes of `source`; empty for text
// past the parser's buffer limit. An oracle for tests of what a text means.
std::string commonmark_render_html(std::string_view source);

// The parser's own work on `source` with the same configuration: parse, render as HTML, free.
// Returns the length of the HTML. A yardstick for benchmarks, not used by the front end.
std::size_t commonmark_parse_and_render_html(std::string_view source);

}  // namespace quarvel::md
