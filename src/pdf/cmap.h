// ToUnicode CMaps: the code-space ranges that split a string into codes and the bfchar/bfrange
// mappings from codes to Unicode text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::pdf {

// One code of a shown string: its value and its length in bytes (1 to 4).
struct CharCode {
  std::uint32_t value = 0;
  unsigned char length = 1;
  bool operator==(const CharCode&) const = default;
};

struct CodeSpaceRange {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  unsigned char length = 1;
};

struct CMapRange {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  unsigned char length = 1;
  // Either one destination whose last UTF-16 unit counts up from `low`, or one per code.
  std::u16string base;
  std::vector<std::u16string> each;
};

struct ToUnicodeCMap {
  std::vector<CodeSpaceRange> code_space;
  // Single mappings, sorted by (length, value) once parsing ends; later entries win.
  struct Single {
    std::uint32_t value = 0;
    unsigned char length = 1;
    std::u16string text;
  };
  std::vector<Single> singles;
  std::vector<CMapRange> ranges;
};

// Parses a CMap program. Malformed parts are skipped; the result may be empty.
ToUnicodeCMap parse_cmap(std::string_view bytes);

// The code that starts at `pos` of `bytes` (pos < bytes.size()), split off with the code-space
// ranges; with none, it is `fallback_length` bytes long. A byte sequence that matches no range
// takes the shortest range length.
CharCode next_code(std::string_view bytes, std::size_t pos,
                   const std::vector<CodeSpaceRange>& space, unsigned char fallback_length);

// Splits bytes into codes with next_code.
std::vector<CharCode> split_codes(std::string_view bytes, const std::vector<CodeSpaceRange>& space,
                                  unsigned char fallback_length);

// The UTF-8 text of a code, or nothing when the CMap does not map it.
std::optional<std::string> cmap_lookup(const ToUnicodeCMap& cmap, CharCode code);

// UTF-16 code units (surrogate pairs joined; lone surrogates become U+FFFD) as UTF-8.
std::string utf16_to_utf8(std::u16string_view units);

}  // namespace quarvel::pdf
