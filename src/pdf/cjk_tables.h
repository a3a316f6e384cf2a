// Generated data for CJK fonts: the predefined CMaps of PDF (character code -> CID) and the
// CID -> Unicode tables of the Adobe character collections, as offsets into arrays.
#pragma once

#include <array>
#include <cstdint>

namespace quarvel::pdf::cjk {

enum class Collection : std::uint8_t { None, GB1, CNS1, Japan1, Korea1 };

// How a predefined CMap's codes are read: bytes of a legacy encoding, or the UCS-2 or UTF-16
// form of a code point (whose ranges are then keyed by code point).
enum class CodeForm : std::uint8_t { Bytes, Ucs2, Utf16 };

struct PredefinedCMap {
  std::uint16_t name_at;  // into kCMapNames
  std::uint8_t name_length;
  Collection collection;
  CodeForm form;
  std::uint8_t space_at;  // into kCodeSpaces
  std::uint8_t space_count;
  std::int8_t base;         // the CMap whose ranges apply to codes this one does not list, or -1
  std::uint32_t ranges_at;  // into kCidRanges (Bytes) or kUnicodeRanges (the other forms)
  std::uint32_t ranges_count;
};

// A code-space range, compared byte by byte over `length` bytes.
struct CodeSpaceSpan {
  std::uint32_t low;
  std::uint32_t high;
  std::uint8_t length;
};

// Keys low..low+span map to CIDs cid..cid+span. Sorted by low, not overlapping.
struct CidRange {
  std::uint32_t low;
  std::uint16_t span;
  std::uint16_t cid;
};

struct CollectionTable {
  std::uint32_t cids_at;  // into kCidUnicode
  std::uint16_t cid_count;
  std::uint16_t ranges_at;     // into kUnicodeRanges: code points whose CID is not the lowest
  std::uint16_t ranges_count;  // CID with that code point as its text
};

// A CID whose text is more than one UTF-16 unit (kCidUnicode holds 0xD800 for it).
struct CidText {
  std::uint32_t cid_index;  // into kCidUnicode; sorted
  std::uint16_t units_at;   // into kCidTextUnits
  std::uint8_t unit_count;
};

// Names one after the other, without separators; sorted by byte order in kPredefinedCMaps.
extern const char kCMapNames[];
extern const std::array<PredefinedCMap, 31> kPredefinedCMaps;
// Indexed by Collection minus one.
extern const std::array<CollectionTable, 4> kCollections;
extern const std::array<CodeSpaceSpan, 87> kCodeSpaces;
extern const std::array<CidRange, 9480> kCidRanges;
extern const std::array<CidRange, 2502> kUnicodeRanges;
// One UTF-16 unit per CID of each collection: 0 for none, 0xD800 for a longer text.
extern const std::array<std::uint16_t, 90875> kCidUnicode;
extern const std::array<CidText, 5450> kCidTexts;
extern const std::array<char16_t, 12819> kCidTextUnits;

}  // namespace quarvel::pdf::cjk
