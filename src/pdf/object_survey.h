// A cheap look at one PDF object's text before the object-model reader parses it: how many
// values parsing would build, which numbers it could not read, and which parts to cut short or
// leave out so that a small file cannot make the reader build millions of values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarvel::pdf {

// A byte range [begin, end) of the surveyed text.
struct TextRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const TextRange&) const = default;
};

// A change to an object's text: the range read as null, or an array cut after the elements
// that hold `keep_values` values.
struct TextEdit {
  TextRange range;
  std::uint64_t keep_values = 0;  // 0: null
  bool operator==(const TextEdit&) const = default;
};

struct ObjectSurvey {
  // Values parsing the object would build: each number, name, string, boolean, null, keyword,
  // array, dictionary and dictionary key counts one; a reference counts one.
  std::uint64_t values = 0;
  // Values left after the edits (1 when the object is too large).
  std::uint64_t kept_values = 0;
  // Where the object's value ends (for a stream, its dictionary).
  std::size_t end = 0;
  // The value ended before the text did.
  bool complete = false;
  // In ascending order, not overlapping: integers beyond 64 bits, which the reader cannot
  // hold, read as null; and, when the object holds more values than the limit, its largest
  // top-level parts (or the object itself, when it is an array) cut short or read as null.
  std::vector<TextEdit> edits;
  // Even without its largest parts the object holds more values than the limit.
  bool too_large = false;
  // Some part was left out or cut short for its size (not only numbers repaired).
  bool cut = false;

  // Whether the object can go to the reader as written.
  bool clean() const { return !too_large && edits.empty(); }
};

// Receives the object number of each reference "N G R" a survey reads, N within 32 bits.
using ReferenceSink = std::function<void(std::uint32_t number)>;

// Surveys the object value that starts at `pos` (white space and comments skipped); its end is
// where the value is complete, or a top-level "stream" or "endobj" keyword, or the end of the
// text. At most `max_values` values are kept (see ObjectSurvey::edits). Every reference read,
// also in parts that are cut, goes to `references` when one is given.
ObjectSurvey survey_object(std::string_view text, std::size_t pos, std::uint64_t max_values,
                           const ReferenceSink* references = nullptr);

// The object's text from `begin` to `survey.end` with the survey's edits applied; "null" for
// an object too large to keep.
std::string edited_text(std::string_view text, std::size_t begin, const ObjectSurvey& survey);

// The "N G obj" header at `pos`: the position after "obj", when the numbers match.
std::optional<std::size_t> object_header_end(std::string_view text, std::size_t pos,
                                             std::uint32_t number, std::uint32_t generation);

// The object numbers and offsets of an object stream's header: `count` pairs of integers at
// the start of its decoded data. None when fewer can be read.
std::optional<std::vector<std::pair<std::uint32_t, std::size_t>>> object_stream_index(
    std::string_view data, std::size_t count);

}  // namespace quarvel::pdf
