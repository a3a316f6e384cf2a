// CMaps: the code-space ranges that split a string into codes, the bfchar/bfrange mappings of a
// ToUnicode CMap from codes to Unicode text, and the cidchar/cidrange mappings of an embedded
// encoding CMap from codes to CIDs.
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

// Codes of `length` bytes whose every byte lies between the bytes of `low` and `high` at the
// same position (both big-endian over `length` bytes).
struct CodeSpaceRange {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  unsigned char length = 1;
  bool operator==(const CodeSpaceRange&) const = default;
};

// Code-space ranges kept per CMap; further ones are ignored (real CMaps declare a handful).
inline constexpr std::size_t kMaxCodeSpaceRanges = 64;
// Mappings kept per CMap; further ones are ignored (a CMap covers at most 65,536 two-byte codes
// in real files).
inline constexpr std::size_t kMaxCMapMappings = std::size_t{1} << 20;
// UTF-16 units of one destination; longer destinations are ignored.
inline constexpr std::size_t kMaxCMapDestinationUnits = 256;

// Codes low..high of one length map either to text (`text_count` UTF-16 units at `text_at`
// in the CMap's pool, the last unit counting up from `low`) or to CIDs (`cid` counting up).
// `skip` is how far `low` lies from the start of the range as the program wrote it.
struct CMapMapping {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  std::uint32_t skip = 0;
  std::uint32_t value = 0;  // text_at, or the first CID
  std::uint16_t text_count = 0;
  unsigned char length = 1;
};

struct ToUnicodeCMap {
  std::vector<CodeSpaceRange> code_space;
  // Sorted by (length, low), not overlapping; where the program maps a code twice, the later
  // mapping wins.
  std::vector<CMapMapping> text;
  std::u16string units;  // the text mappings' destinations
  std::vector<CMapMapping> cids;
  // The CMap named by "usecmap", whose mappings apply to codes this one does not map.
  std::string use_cmap;
  // The first code, in code order, whose text is a lone space: a composite font's word space.
  // Found once per CMap, however many fonts share it.
  std::optional<CharCode> space;

  // Heap bytes held, for the document's budget.
  std::size_t footprint() const;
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

// Appends the UTF-8 text of a code to `out` and returns true, or returns false when the CMap
// does not map it (an empty destination maps a code to no text).
bool append_cmap_text(const ToUnicodeCMap& cmap, CharCode code, std::string& out);

// The UTF-8 text of a code, or nothing when the CMap does not map it.
std::optional<std::string> cmap_lookup(const ToUnicodeCMap& cmap, CharCode code);

// The CID the CMap's cidchar/cidrange mappings give a code, or nothing.
std::optional<std::uint32_t> cmap_cid(const ToUnicodeCMap& cmap, CharCode code);

// UTF-16 code units (surrogate pairs joined; lone surrogates become U+FFFD) as UTF-8.
std::string utf16_to_utf8(std::u16string_view units);
void append_utf16_as_utf8(std::u16string_view units, std::string& out);

}  // namespace quarvel::pdf
