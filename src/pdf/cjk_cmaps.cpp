/*
 * Answers lookups on the generated CJK tables: CMap names become table indices, character codes
 * become CIDs, and CIDs become Unicode text. A legacy byte CMap resolves a code through its own
 * CID ranges and then through a chain of base CMaps. A Unicode CMap first turns the code into a
 * code point, then tries its own ranges, then the ranges its collection lists, then a
 * per-collection table of lowest CIDs built on first use. CID text is one UTF-16 unit per CID,
 * where 0xD800 marks a CID whose longer text sits in a sorted side table.
 */
#include "pdf/cjk_cmaps.h"

#include <algorithm>
#include <array>

#include "model/unicode.h"

namespace quarvel::pdf {
namespace {

using cjk::CidRange;

// Names are packed without separators, so each entry's slice comes from its offset and length.
std::string_view cmap_name(const cjk::PredefinedCMap& cmap) {
  return std::string_view(cjk::kCMapNames + cmap.name_at, cmap.name_length);
}

const cjk::CollectionTable* table_of(CidCollection collection) {
  const auto index = static_cast<std::size_t>(collection);
  // None (0) and values past the table have no collection; the others index kCollections from 0.
  if (index == 0 || index > cjk::kCollections.size()) return nullptr;
  return &cjk::kCollections[index - 1];
}

// The range of `ranges` that holds `key`, or null.
const CidRange* find_range(const CidRange* first, const CidRange* last, std::uint32_t key) {
  // Ranges are sorted and do not overlap, so only the last range starting at or before `key` can
  // hold it. With low 0x4E00, span 5 and cid 100, key 0x4E03 is found here and callers map it to
  // CID 103.
  const CidRange* it = std::upper_bound(
      first, last, key, [](std::uint32_t k, const CidRange& range) { return k < range.low; });
  if (it == first) return nullptr;
  --it;
  // `key` is at least `it->low` here, so the unsigned difference cannot wrap.
  return key - it->low <= it->span ? it : nullptr;
}

// The CID text of a collection's CID that is more than one unit long.
std::u16string_view long_text(std::uint32_t cid_index) {
  // Binary search over kCidTexts, which is sorted by cid_index; a CID missing from it gives an
  // empty view.
  const auto it = std::lower_bound(
      cjk::kCidTexts.begin(), cjk::kCidTexts.end(), cid_index,
      [](const cjk::CidText& text, std::uint32_t index) { return text.cid_index < index; });
  if (it == cjk::kCidTexts.end() || it->cid_index != cid_index) return {};
  return std::u16string_view(cjk::kCidTextUnits.data() + it->units_at, it->unit_count);
}

// The single code point a CID stands for, or 0.
char32_t single_code_point(std::uint32_t cid_index) {
  const std::uint16_t unit = cjk::kCidUnicode[cid_index];
  // Any unit but the 0xD800 marker is the code point itself, and 0 already means none.
  if (unit != 0xD800) return unit;
  const std::u16string_view text = long_text(cid_index);
  if (text.size() == 2 && text[0] >= 0xD800 && text[0] <= 0xDBFF && text[1] >= 0xDC00 &&
      text[1] <= 0xDFFF) {
    // Only a text of exactly one surrogate pair is a single code point: D840 DC00 gives 0x10000 +
    // (0x40 << 10) + 0 = U+20000. Longer texts give 0.
    return 0x10000 + ((char32_t{text[0]} - 0xD800) << 10) + (text[1] - 0xDC00);
  }
  return 0;
}

struct CodePointCid {
  char32_t code_point;
  std::uint16_t cid;
};

// For each collection, its code points each with the lowest CID that stands for it alone:
// what a Unicode CMap gives a code point its lists do not name. Built on first use.
const std::vector<CodePointCid>& lowest_cids(CidCollection collection) {
  // A function-local static, so C++ initialises it once even if threads race. CIDs are visited in
  // increasing order, so the stable sort by code point leaves the lowest CID first, and unique
  // keeps it.
  static const std::array<std::vector<CodePointCid>, 4> tables = [] {
    std::array<std::vector<CodePointCid>, 4> out;
    for (std::size_t c = 0; c < cjk::kCollections.size(); ++c) {
      const cjk::CollectionTable& table = cjk::kCollections[c];
      std::vector<CodePointCid>& list = out[c];
      list.reserve(table.cid_count);
      for (std::uint32_t cid = 0; cid < table.cid_count; ++cid) {
        const char32_t cp = single_code_point(table.cids_at + cid);
        if (cp != 0) list.push_back({cp, static_cast<std::uint16_t>(cid)});
      }
      std::stable_sort(list.begin(), list.end(), [](const CodePointCid& a, const CodePointCid& b) {
        return a.code_point < b.code_point;
      });
      // Equal code points keep CID order, so the first of each is the lowest.
      list.erase(std::unique(list.begin(), list.end(),
                             [](const CodePointCid& a, const CodePointCid& b) {
                               return a.code_point == b.code_point;
                             }),
                 list.end());
    }
    return out;
  }();
  // unicode_cid calls this only after table_of has accepted the collection, so the index is 0 to
  // 3.
  return tables[static_cast<std::size_t>(collection) - 1];
}

// Tries three sources in turn: the CMap's own ranges, the collection's listed ranges for code
// points whose CID is not the lowest, and the lowest CID with that code point as its only text.
// Returns 0 when none has it.
std::uint32_t unicode_cid(const cjk::PredefinedCMap& cmap, char32_t cp) {
  const CidRange* ranges = cjk::kUnicodeRanges.data();
  if (const CidRange* own =
          find_range(ranges + cmap.ranges_at, ranges + cmap.ranges_at + cmap.ranges_count, cp)) {
    return own->cid + (cp - own->low);
  }
  const cjk::CollectionTable* table = table_of(cmap.collection);
  if (table == nullptr) return 0;
  if (const CidRange* listed = find_range(ranges + table->ranges_at,
                                          ranges + table->ranges_at + table->ranges_count, cp)) {
    return listed->cid + (cp - listed->low);
  }
  const auto& lowest = lowest_cids(cmap.collection);
  const auto it = std::lower_bound(
      lowest.begin(), lowest.end(), cp,
      [](const CodePointCid& entry, char32_t key) { return entry.code_point < key; });
  return it != lowest.end() && it->code_point == cp ? it->cid : 0;
}

}  // namespace

// Vertical forms are looked up under their horizontal name: a bare "V" becomes "H", and a name
// ending in "-V" is made to end in "-H".
std::optional<int> find_predefined_cmap(std::string_view name) {
  std::string horizontal(name);
  if (horizontal == "V") {
    horizontal = "H";
  } else if (horizontal.ends_with("-V")) {
    horizontal.back() = 'H';
  }
  // The binary search needs kPredefinedCMaps sorted by name in byte order. The index returned is
  // the entry's position in that table.
  const auto it =
      std::lower_bound(cjk::kPredefinedCMaps.begin(), cjk::kPredefinedCMaps.end(), horizontal,
                       [](const cjk::PredefinedCMap& cmap, const std::string& key) {
                         return cmap_name(cmap) < key;
                       });
  if (it == cjk::kPredefinedCMaps.end() || cmap_name(*it) != horizontal) return std::nullopt;
  return static_cast<int>(it - cjk::kPredefinedCMaps.begin());
}

std::vector<CodeSpaceRange> predefined_code_space(int cmap) {
  const cjk::PredefinedCMap& entry = cjk::kPredefinedCMaps[static_cast<std::size_t>(cmap)];
  std::vector<CodeSpaceRange> space;
  for (std::size_t i = 0; i < entry.space_count; ++i) {
    const cjk::CodeSpaceSpan& span = cjk::kCodeSpaces[entry.space_at + i];
    space.push_back({span.low, span.high, span.length});
  }
  // The sort is stable, so ranges of one length keep table order; next_code needs them shortest
  // first.
  std::stable_sort(
      space.begin(), space.end(),
      [](const CodeSpaceRange& a, const CodeSpaceRange& b) { return a.length < b.length; });
  return space;
}

CidCollection predefined_collection(int cmap) {
  return cjk::kPredefinedCMaps[static_cast<std::size_t>(cmap)].collection;
}

std::optional<char32_t> predefined_code_point(int cmap, CharCode code) {
  const cjk::PredefinedCMap& entry = cjk::kPredefinedCMaps[static_cast<std::size_t>(cmap)];
  if (entry.form == cjk::CodeForm::Bytes) return std::nullopt;
  char32_t cp = code.value;
  // A four-byte code of a UTF-16 CMap must be a surrogate pair: 0xD840DC00 splits into D840 and
  // DC00 and gives U+20000.
  if (code.length == 4 && entry.form == cjk::CodeForm::Utf16) {
    const std::uint32_t high = code.value >> 16, low = code.value & 0xFFFF;
    if (high < 0xD800 || high > 0xDBFF || low < 0xDC00 || low > 0xDFFF) return std::nullopt;
    cp = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
  } else if (code.length != 2 || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return std::nullopt;
  }
  return cp;
}

std::uint32_t predefined_cid(int cmap, CharCode code) {
  const cjk::PredefinedCMap* entry = &cjk::kPredefinedCMaps[static_cast<std::size_t>(cmap)];
  // Unicode CMaps key their ranges by code point, so the code is converted first. A code that is
  // no code point maps to CID 0.
  if (entry->form != cjk::CodeForm::Bytes) {
    const auto cp = predefined_code_point(cmap, code);
    return cp ? unicode_cid(*entry, *cp) : 0;
  }
  // A legacy CMap's own ranges, then its base's (the generator keeps the chain short).
  for (int depth = 0; depth < 8; ++depth) {
    const CidRange* ranges = cjk::kCidRanges.data() + entry->ranges_at;
    if (const CidRange* range = find_range(ranges, ranges + entry->ranges_count, code.value)) {
      return range->cid + (code.value - range->low);
    }
    // A base of -1 ends the chain, and the depth limit stops the walk after eight CMaps.
    if (entry->base < 0) break;
    entry = &cjk::kPredefinedCMaps[static_cast<std::size_t>(entry->base)];
  }
  return 0;
}

CidCollection collection_named(std::string_view registry, std::string_view ordering) {
  // Registry and ordering must match exactly, case included.
  if (registry != "Adobe") return CidCollection::None;
  if (ordering == "GB1") return CidCollection::GB1;
  if (ordering == "CNS1") return CidCollection::CNS1;
  if (ordering == "Japan1") return CidCollection::Japan1;
  if (ordering == "Korea1") return CidCollection::Korea1;
  return CidCollection::None;
}

bool append_collection_text(CidCollection collection, std::uint32_t cid, std::string& out) {
  const cjk::CollectionTable* table = table_of(collection);
  // CID 0 and CIDs past the collection's count give no text.
  if (table == nullptr || cid == 0 || cid >= table->cid_count) return false;
  const std::uint32_t index = table->cids_at + cid;
  const std::uint16_t unit = cjk::kCidUnicode[index];
  // Unit 0 means no text; 0xD800 sends the lookup to kCidTexts for a longer text.
  if (unit == 0) return false;
  if (unit != 0xD800) {
    model::append_utf8(out, unit);
    return true;
  }
  const std::u16string_view text = long_text(index);
  if (text.empty()) return false;
  append_utf16_as_utf8(text, out);
  return true;
}

}  // namespace quarvel::pdf
