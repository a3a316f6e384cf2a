#include "pdf/font_program.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <optional>
#include <queue>

#include "model/unicode.h"
#include "pdf/encoding_tables.h"
#include "pdf/fonts.h"

namespace quarvel::pdf {
namespace {

// Entries read from one Unicode character map (codes it lists one by one, and ranges of codes
// that go to consecutive glyphs); the rest of a bigger map is not read.
constexpr std::uint64_t kMaxMappedEntries = std::uint64_t{1} << 17;
// Tables of an sfnt and subtables of a 'cmap' looked at.
constexpr std::uint32_t kMaxTables = 256;

// Big-endian reads that give 0 and clear `ok` past the end.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}

  std::size_t size() const { return data_.size(); }
  bool has(std::size_t at, std::size_t n) const {
    return at <= data_.size() && n <= data_.size() - at;
  }

  std::uint32_t u8(std::size_t at) const { return has(at, 1) ? byte(at) : fail(); }
  std::uint32_t u16(std::size_t at) const {
    return has(at, 2) ? (byte(at) << 8) | byte(at + 1) : fail();
  }
  std::uint32_t u24(std::size_t at) const {
    return has(at, 3) ? (byte(at) << 16) | (byte(at + 1) << 8) | byte(at + 2) : fail();
  }
  std::uint32_t u32(std::size_t at) const {
    return has(at, 4) ? (byte(at) << 24) | (byte(at + 1) << 16) | (byte(at + 2) << 8) | byte(at + 3)
                      : fail();
  }
  // An unsigned number of `size` (1 to 4) bytes.
  std::uint32_t uint(std::size_t at, std::uint32_t size) const {
    switch (size) {
      case 1:
        return u8(at);
      case 2:
        return u16(at);
      case 3:
        return u24(at);
      case 4:
        return u32(at);
      default:
        return fail();
    }
  }
  std::string_view slice(std::size_t at, std::size_t n) const {
    if (!has(at, n)) return {};
    return data_.substr(at, n);
  }
  bool ok() const { return ok_; }

 private:
  std::uint32_t byte(std::size_t at) const { return static_cast<unsigned char>(data_[at]); }
  std::uint32_t fail() const {
    ok_ = false;
    return 0;
  }

  std::string_view data_;
  mutable bool ok_ = true;
};

// ---- sfnt (TrueType, OpenType) ----

struct Sfnt {
  std::string_view cmap, post, cff;
};

Sfnt read_sfnt(std::string_view program) {
  Bytes b(program);
  Sfnt sfnt;
  std::size_t start = 0;
  if (b.u32(0) == 0x74746366) start = b.u32(12);  // 'ttcf': the first font of a collection
  const std::uint32_t tables = std::min(b.u16(start + 4), kMaxTables);
  for (std::uint32_t i = 0; i < tables; ++i) {
    const std::size_t record = start + 12 + 16 * std::size_t{i};
    const std::uint32_t tag = b.u32(record);
    const std::string_view data = b.slice(b.u32(record + 8), b.u32(record + 12));
    if (!b.ok()) break;
    if (tag == 0x636D6170) sfnt.cmap = data;  // 'cmap'
    if (tag == 0x706F7374) sfnt.post = data;  // 'post'
    if (tag == 0x43464620) sfnt.cff = data;   // 'CFF '
  }
  return sfnt;
}

// One subtable of a 'cmap' table.
struct CharMap {
  std::string_view data;
  std::uint32_t format = 0;
};

std::optional<CharMap> find_char_map(std::string_view cmap, std::uint32_t platform,
                                     std::uint32_t encoding) {
  Bytes b(cmap);
  const std::uint32_t count = std::min(b.u16(2), kMaxTables);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t record = 4 + 8 * std::size_t{i};
    if (b.u16(record) != platform || b.u16(record + 2) != encoding || !b.ok()) continue;
    const std::uint32_t offset = b.u32(record + 4);
    if (!b.has(offset, 2)) continue;
    return CharMap{cmap.substr(offset), b.u16(offset)};
  }
  return std::nullopt;
}

// The glyph of a code in a character map; 0 (the missing glyph) when it has none.
std::uint32_t glyph_of(const CharMap& map, std::uint32_t code) {
  Bytes b(map.data);
  switch (map.format) {
    case 0:
      return code < 256 ? b.u8(6 + code) : 0;
    case 4: {
      const std::uint32_t segments = b.u16(6) / 2;
      const std::size_t ends = 14, starts = ends + 2 * std::size_t{segments} + 2;
      const std::size_t deltas = starts + 2 * std::size_t{segments};
      const std::size_t offsets = deltas + 2 * std::size_t{segments};
      // The segments are sorted by their end code.
      std::uint32_t low = 0, high = segments;
      while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        if (b.u16(ends + 2 * std::size_t{mid}) < code) {
          low = mid + 1;
        } else {
          high = mid;
        }
        if (!b.ok()) return 0;
      }
      if (low >= segments) return 0;
      const std::uint32_t start = b.u16(starts + 2 * std::size_t{low});
      if (code < start) return 0;
      const std::uint32_t delta = b.u16(deltas + 2 * std::size_t{low});
      const std::size_t range_at = offsets + 2 * std::size_t{low};
      const std::uint32_t range = b.u16(range_at);
      if (range == 0) return (code + delta) & 0xFFFF;
      const std::uint32_t glyph = b.u16(range_at + range + 2 * std::size_t{code - start});
      return glyph == 0 || !b.ok() ? 0 : (glyph + delta) & 0xFFFF;
    }
    case 6: {
      const std::uint32_t first = b.u16(6), count = b.u16(8);
      return code >= first && code - first < count ? b.u16(10 + 2 * std::size_t{code - first}) : 0;
    }
    case 12: {
      const std::uint32_t groups = b.u32(12);
      std::uint32_t low = 0, high = groups;
      while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        if (b.u32(16 + 12 * std::size_t{mid} + 4) < code) {
          low = mid + 1;
        } else {
          high = mid;
        }
        if (!b.ok()) return 0;
      }
      if (low >= groups) return 0;
      const std::size_t group = 16 + 12 * std::size_t{low};
      const std::uint32_t start = b.u32(group);
      return code >= start ? b.u32(group + 8) + (code - start) : 0;
    }
    default:
      return 0;
  }
}

std::optional<CharMap> unicode_char_map(std::string_view cmap) {
  static constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 6> kPreferred = {
      {{3, 10}, {0, 4}, {3, 1}, {0, 3}, {0, 6}, {0, 1}}};
  for (const auto& [platform, encoding] : kPreferred) {
    if (auto map = find_char_map(cmap, platform, encoding)) return map;
  }
  return std::nullopt;
}

// Collects a Unicode character map backwards while it is read: codes the map lists one by one
// as (glyph, code point) pairs, runs of codes that go to consecutive glyphs as runs of glyphs.
// Each code listed and each run counts once against `budget`; reading stops where it is spent.
class MapReversal {
 public:
  explicit MapReversal(std::uint64_t budget) : budget_(budget) {}

  bool spent() const { return budget_ == 0; }
  std::uint64_t budget() const { return budget_; }

  // Codes first..last go to glyphs (glyph + i) modulo `modulus`, i counted from first.
  void add_run(std::uint32_t first, std::uint32_t last, std::uint64_t glyph,
               std::uint64_t modulus) {
    if (!take()) return;
    const std::uint64_t span = std::uint64_t{last} - first;
    // A glyph id within 1..0xFFFF once the count wraps at the modulus, at most once.
    for (std::uint64_t wrap = 0; wrap <= 1; ++wrap) {
      const std::uint64_t low = wrap * modulus + 1, high = wrap * modulus + 0xFFFF;
      if (glyph + span < low || glyph > high) continue;
      const std::uint64_t from = low > glyph ? low - glyph : 0;
      const std::uint64_t to = std::min(span, high - glyph);
      add_codes(first + from, first + to, glyph + from - wrap * modulus);
    }
  }

  void add_code(std::uint32_t code, std::uint32_t glyph) {
    if (!take()) return;
    if (glyph != 0 && glyph <= 0xFFFF && is_character(code)) {
      listed_.push_back({static_cast<std::uint16_t>(glyph), static_cast<char32_t>(code)});
    }
  }

  ReversedUnicodeMap finish() {
    ReversedUnicodeMap map;
    std::sort(listed_.begin(), listed_.end());
    listed_.erase(std::unique(listed_.begin(), listed_.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  listed_.end());
    listed_.shrink_to_fit();
    map.listed = std::move(listed_);
    map.runs = merged_runs();
    return map;
  }

 private:
  // A run of glyphs first..last whose code points are glyph + offset.
  struct Piece {
    std::uint32_t first = 0, last = 0;
    std::int32_t offset = 0;
  };

  static bool is_character(std::uint64_t code) {
    return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
  }

  bool take() {
    if (budget_ == 0) return false;
    --budget_;
    return true;
  }

  // Codes first..last go to glyphs glyph, glyph + 1, ... (all within 1..0xFFFF); surrogates
  // and codes past U+10FFFF are no characters.
  void add_codes(std::uint64_t first, std::uint64_t last, std::uint64_t glyph) {
    const auto add = [&](std::uint64_t from, std::uint64_t to) {
      if (from > to) return;
      const std::uint64_t g = glyph + (from - first);
      pieces_.push_back({static_cast<std::uint32_t>(g), static_cast<std::uint32_t>(g + (to - from)),
                         static_cast<std::int32_t>(static_cast<std::int64_t>(from) -
                                                   static_cast<std::int64_t>(g))});
    };
    last = std::min<std::uint64_t>(last, 0x10FFFF);
    add(first, std::min<std::uint64_t>(last, 0xD7FF));
    add(std::max<std::uint64_t>(first, 0xE000), last);
  }

  // The runs as stretches of glyphs, each with the lowest code point any run gives its glyphs:
  // from one run's start or end to the next, the run of the smallest offset among those that
  // cover it.
  std::vector<ReversedUnicodeMap::Run> merged_runs() {
    std::vector<ReversedUnicodeMap::Run> runs;
    if (pieces_.empty()) return runs;
    std::sort(pieces_.begin(), pieces_.end(),
              [](const Piece& a, const Piece& b) { return a.first < b.first; });
    std::vector<std::uint32_t> bounds;
    bounds.reserve(2 * pieces_.size());
    for (const Piece& piece : pieces_) {
      bounds.push_back(piece.first);
      bounds.push_back(piece.last + 1);
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    // Runs covering the stretch, smallest offset on top; those that ended are dropped when they
    // come to the top.
    using Open = std::pair<std::int32_t, std::uint32_t>;  // offset, last glyph
    std::priority_queue<Open, std::vector<Open>, std::greater<>> open;
    std::size_t next = 0;
    for (const std::uint32_t bound : bounds) {
      while (next < pieces_.size() && pieces_[next].first <= bound) {
        open.push({pieces_[next].offset, pieces_[next].last});
        ++next;
      }
      while (!open.empty() && open.top().second < bound) open.pop();
      const std::int32_t offset = open.empty() ? ReversedUnicodeMap::kNone : open.top().first;
      if (runs.empty() ? offset != ReversedUnicodeMap::kNone : runs.back().offset != offset) {
        runs.push_back({bound, offset});
      }
    }
    runs.shrink_to_fit();
    return runs;
  }

  std::uint64_t budget_;
  std::vector<std::pair<std::uint16_t, char32_t>> listed_;
  std::vector<Piece> pieces_;
};

// Reads a Unicode character map backwards, at most kMaxMappedEntries of its entries and no more
// than `allowance`, which it lowers by those it reads. A range of codes is read where it is
// declared: as one run when its codes go to consecutive glyphs, code by code when the map lists
// their glyphs.
ReversedUnicodeMap reverse_char_map(const CharMap& map, std::uint64_t& allowance) {
  Bytes b(map.data);
  MapReversal reversal(std::min<std::uint64_t>(kMaxMappedEntries, allowance));
  const std::uint64_t given = reversal.budget();
  // Lists first..last, the glyph of each code given by glyph(reader, code); a read past the
  // table ends the range.
  const auto list = [&](std::uint32_t first, std::uint32_t last, auto glyph) {
    for (std::uint32_t code = first; code <= last && !reversal.spent(); ++code) {
      Bytes read(map.data);
      const std::uint32_t g = glyph(read, code);
      if (!read.ok()) break;
      reversal.add_code(code, g);
      if (code == 0xFFFFFFFF) break;
    }
  };
  switch (map.format) {
    case 0:
      list(0, 255, [](const Bytes& r, std::uint32_t code) { return r.u8(6 + code); });
      break;
    case 4: {
      const std::uint32_t segments = b.u16(6) / 2;
      const std::size_t ends = 14, starts = ends + 2 * std::size_t{segments} + 2;
      const std::size_t deltas = starts + 2 * std::size_t{segments};
      const std::size_t offsets = deltas + 2 * std::size_t{segments};
      for (std::uint32_t i = 0; i < segments && !reversal.spent() && b.ok(); ++i) {
        const std::uint32_t end = b.u16(ends + 2 * std::size_t{i});
        const std::uint32_t start = b.u16(starts + 2 * std::size_t{i});
        const std::uint32_t delta = b.u16(deltas + 2 * std::size_t{i});
        const std::size_t range_at = offsets + 2 * std::size_t{i};
        const std::uint32_t range = b.u16(range_at);
        // The closing segment maps 0xFFFF, no character.
        const std::uint32_t last = end == 0xFFFF ? 0xFFFE : end;
        if (!b.ok() || start > last) continue;
        if (range == 0) {
          reversal.add_run(start, last, (start + delta) & 0xFFFF, 0x10000);
          continue;
        }
        list(start, last, [&](const Bytes& r, std::uint32_t code) -> std::uint32_t {
          const std::uint32_t glyph = r.u16(range_at + range + 2 * std::size_t{code - start});
          return glyph == 0 ? 0 : (glyph + delta) & 0xFFFF;
        });
      }
      break;
    }
    case 6: {
      const std::uint32_t first = b.u16(6), count = b.u16(8);
      if (count > 0) {
        list(first, first + count - 1, [&](const Bytes& r, std::uint32_t code) {
          return r.u16(10 + 2 * std::size_t{code - first});
        });
      }
      break;
    }
    case 12: {
      const std::uint32_t groups = b.u32(12);
      for (std::uint32_t i = 0; i < groups && !reversal.spent() && b.ok(); ++i) {
        const std::size_t group = 16 + 12 * std::size_t{i};
        const std::uint32_t start = b.u32(group), end = std::min(b.u32(group + 4), 0x10FFFFu);
        const std::uint32_t first_glyph = b.u32(group + 8);
        if (b.ok() && start <= end) reversal.add_run(start, end, first_glyph, 0x100000000);
      }
      break;
    }
    default:
      break;
  }
  allowance -= given - reversal.budget();
  return reversal.finish();
}

// The program's Unicode character map read backwards; empty when it has none.
ReversedUnicodeMap reversed_unicode_map(std::string_view cmap, std::uint64_t& allowance) {
  const auto map = unicode_char_map(cmap);
  return map ? reverse_char_map(*map, allowance) : ReversedUnicodeMap{};
}

// Glyph names of a 'post' table by glyph id.
class PostNames {
 public:
  explicit PostNames(std::string_view post) : b_(post) {
    const std::uint32_t format = b_.u32(0);
    if (format == 0x00010000) {
      format_ = 1;
    } else if (format == 0x00020000) {
      format_ = 2;
      glyphs_ = b_.u16(32);
      // The names beyond the standard ones follow the index as length-prefixed strings.
      std::size_t at = 34 + 2 * std::size_t{glyphs_};
      while (b_.has(at, 1) && strings_.size() < 0xFFFF) {
        const std::size_t length = b_.u8(at);
        if (!b_.has(at + 1, length)) break;
        strings_.push_back(post.substr(at + 1, length));
        at += 1 + length;
      }
    }
  }

  // The key of a glyph's name, the same for glyphs that share a name: its index in the table,
  // below 2^16; kNoName when the table names none.
  static constexpr std::uint32_t kNoName = 0x10000;
  std::uint32_t key(std::uint32_t glyph) const {
    if (format_ == 1) return glyph < tables::kMacGlyphNames.size() ? glyph : kNoName;
    if (format_ != 2 || glyph >= glyphs_) return kNoName;
    const std::uint32_t index = b_.u16(34 + 2 * std::size_t{glyph});
    return b_.ok() ? index : kNoName;
  }

  std::string_view name_of(std::uint32_t key) const {
    if (key < tables::kMacGlyphNames.size()) return tables::text_of(tables::kMacGlyphNames[key]);
    const std::uint32_t string = key - static_cast<std::uint32_t>(tables::kMacGlyphNames.size());
    return string < strings_.size() ? strings_[string] : std::string_view{};
  }

  std::string_view name(std::uint32_t glyph) const {
    const std::uint32_t k = key(glyph);
    return k == kNoName ? std::string_view{} : name_of(k);
  }

  std::uint32_t glyph_count() const {
    return format_ == 1 ? static_cast<std::uint32_t>(tables::kMacGlyphNames.size()) : glyphs_;
  }

 private:
  Bytes b_;
  int format_ = 0;
  std::uint32_t glyphs_ = 0;
  std::vector<std::string_view> strings_;
};

std::string uni_name(char32_t cp) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name = cp > 0xFFFF ? "u" : "uni";
  const int digits = cp > 0xFFFF ? 6 : 4;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) name += kHex[(cp >> shift) & 0xF];
  return name;
}

std::vector<std::string> truetype_encoding(std::string_view program,
                                           FontProgramAllowance& allowance) {
  const Sfnt sfnt = read_sfnt(program);
  std::vector<std::string> names;
  if (sfnt.cmap.empty()) return names;
  // A symbolic font's codes are found at 0xF000 and up in its (3,0) map, or as themselves in a
  // (1,0) map.
  std::optional<CharMap> map = find_char_map(sfnt.cmap, 3, 0);
  const bool symbol = map.has_value();
  if (!map) map = find_char_map(sfnt.cmap, 1, 0);
  if (!map) return names;
  const PostNames post(sfnt.post);
  // The Unicode map is read backwards only for a glyph that its name does not say.
  std::optional<ReversedUnicodeMap> unicode;
  names.resize(256);
  bool any = false;
  for (std::uint32_t code = 0; code < 256; ++code) {
    std::uint32_t glyph = 0;
    if (symbol) {
      for (const std::uint32_t page : {0xF000u, 0u, 0xF100u, 0xF200u}) {
        if ((glyph = glyph_of(*map, page + code)) != 0) break;
      }
    } else {
      glyph = glyph_of(*map, code);
    }
    if (glyph == 0) continue;
    std::string_view name = post.name(glyph);
    if (!name.empty() && name != ".notdef" && glyph_name_to_text(name)) {
      names[code] = std::string(name);
    } else {
      if (!unicode) unicode = reversed_unicode_map(sfnt.cmap, allowance.map_entries);
      const auto cp = unicode->code_point(glyph);
      if (!cp) continue;
      names[code] = uni_name(*cp);
    }
    any = true;
  }
  if (!any) names.clear();
  return names;
}

// ---- CFF ----

// An INDEX: `count` items whose data lie between offsets.
struct CffIndex {
  std::uint32_t count = 0;
  std::size_t offsets = 0;  // where the offset array starts
  std::uint32_t offset_size = 0;
  std::size_t data = 0;  // the byte before the first item's data (offsets count from 1)
  std::size_t end = 0;   // just after the INDEX
};

std::optional<CffIndex> read_index(const Bytes& b, std::size_t at) {
  CffIndex index;
  index.count = b.u16(at);
  if (!b.ok()) return std::nullopt;
  if (index.count == 0) {
    index.end = at + 2;
    return index;
  }
  index.offset_size = b.u8(at + 2);
  if (index.offset_size < 1 || index.offset_size > 4) return std::nullopt;
  index.offsets = at + 3;
  index.data = index.offsets + std::size_t{index.count + 1} * index.offset_size - 1;
  const std::uint32_t last =
      b.uint(index.offsets + std::size_t{index.count} * index.offset_size, index.offset_size);
  if (!b.ok() || !b.has(index.data, last)) return std::nullopt;
  index.end = index.data + last;
  return index;
}

std::string_view index_item(const Bytes& b, const CffIndex& index, std::uint32_t i) {
  if (i >= index.count) return {};
  const std::uint32_t from =
      b.uint(index.offsets + std::size_t{i} * index.offset_size, index.offset_size);
  const std::uint32_t to =
      b.uint(index.offsets + std::size_t{i + 1} * index.offset_size, index.offset_size);
  if (!b.ok() || from < 1 || to < from) return {};
  return b.slice(index.data + from, to - from);
}

struct TopDict {
  std::uint32_t charset = 0;
  std::uint32_t encoding = 0;
  std::uint32_t char_strings = 0;
  bool cid_keyed = false;
};

TopDict read_top_dict(std::string_view dict) {
  TopDict top;
  Bytes b(dict);
  std::vector<double> operands;
  std::size_t at = 0;
  while (at < dict.size()) {
    const std::uint32_t b0 = b.u8(at);
    if (b0 <= 21) {
      std::uint32_t op = b0;
      ++at;
      if (b0 == 12) op = 1200 + b.u8(at++);
      const double value = operands.empty() ? 0 : operands.back();
      const auto offset =
          value >= 0 && value < 4294967295.0 ? static_cast<std::uint32_t>(value) : 0;
      if (op == 15) top.charset = offset;
      if (op == 16) top.encoding = offset;
      if (op == 17) top.char_strings = offset;
      if (op == 1230) top.cid_keyed = true;  // ROS
      operands.clear();
    } else if (b0 == 28) {
      operands.push_back(static_cast<std::int16_t>(b.u16(at + 1)));
      at += 3;
    } else if (b0 == 29) {
      operands.push_back(static_cast<std::int32_t>(b.u32(at + 1)));
      at += 5;
    } else if (b0 == 30) {
      // A real number: nibbles up to the end nibble 0xF. Its value matters for no offset.
      ++at;
      while (at < dict.size() && (b.u8(at) & 0x0F) != 0x0F && (b.u8(at) & 0xF0) != 0xF0) ++at;
      ++at;
      operands.push_back(0);
    } else if (b0 >= 32 && b0 <= 246) {
      operands.push_back(static_cast<double>(b0) - 139);
      ++at;
    } else if (b0 >= 247 && b0 <= 250) {
      operands.push_back((static_cast<double>(b0) - 247) * 256 + b.u8(at + 1) + 108);
      at += 2;
    } else if (b0 >= 251 && b0 <= 254) {
      operands.push_back(-(static_cast<double>(b0) - 251) * 256 - b.u8(at + 1) - 108);
      at += 2;
    } else {
      ++at;
    }
    if (operands.size() > 48) operands.erase(operands.begin());
    if (!b.ok()) break;
  }
  return top;
}

struct Cff {
  Bytes b;
  TopDict top;
  CffIndex strings;
  std::uint32_t glyphs = 0;
  bool ok = false;

  explicit Cff(std::string_view program) : b(program) {
    const std::uint32_t header = b.u8(2);
    const auto names = read_index(b, header);
    if (!names) return;
    const auto tops = read_index(b, names->end);
    if (!tops || tops->count == 0) return;
    const auto string_index = read_index(b, tops->end);
    if (!string_index) return;
    strings = *string_index;
    top = read_top_dict(index_item(b, *tops, 0));
    const auto char_strings = read_index(b, top.char_strings);
    if (top.char_strings == 0 || !char_strings) return;
    glyphs = char_strings->count;
    ok = true;
  }

  std::string_view string(std::uint32_t sid) const {
    if (sid < tables::kCffStandardStrings.size()) {
      return tables::text_of(tables::kCffStandardStrings[sid]);
    }
    return index_item(b, strings,
                      sid - static_cast<std::uint32_t>(tables::kCffStandardStrings.size()));
  }

  // String id by glyph id (the CID of a CID-keyed font); empty for the predefined expert
  // charsets.
  std::vector<std::uint16_t> charset() const {
    std::vector<std::uint16_t> sids;
    if (glyphs == 0) return sids;
    if (top.charset == 0) {  // ISOAdobe: glyph i is string i
      for (std::uint32_t g = 0; g < glyphs && g < 229; ++g)
        sids.push_back(static_cast<std::uint16_t>(g));
      return sids;
    }
    if (top.charset < 3) return sids;
    sids.push_back(0);
    const std::size_t at = top.charset;
    const std::uint32_t format = b.u8(at);
    std::size_t pos = at + 1;
    while (sids.size() < glyphs && b.ok()) {
      if (format == 0) {
        sids.push_back(static_cast<std::uint16_t>(b.u16(pos)));
        pos += 2;
      } else if (format == 1 || format == 2) {
        const std::uint32_t first = b.u16(pos);
        const std::uint32_t left = format == 1 ? b.u8(pos + 2) : b.u16(pos + 2);
        pos += format == 1 ? 3 : 4;
        for (std::uint32_t i = 0; i <= left && sids.size() < glyphs; ++i) {
          sids.push_back(static_cast<std::uint16_t>(first + i));
        }
      } else {
        break;
      }
    }
    return sids;
  }
};

// A string of the program as a glyph name. One longer than any name glyph_name_to_text reads is
// cut just past that length: it stays a name that no rule reads, and a huge string that every
// code names is not copied whole for each.
std::string glyph_name(std::string_view text) {
  return std::string(text.substr(0, kMaxGlyphNameBytes + 1));
}

std::vector<std::string> cff_encoding(std::string_view program) {
  std::vector<std::string> names;
  const Cff cff(program);
  // The standard and expert encodings are not the program's own.
  if (!cff.ok || cff.top.cid_keyed || cff.top.encoding < 2) return names;
  const std::vector<std::uint16_t> sids = cff.charset();
  if (sids.empty()) return names;
  const Bytes& b = cff.b;
  std::array<std::uint16_t, 256> glyph_of_code{};
  const std::size_t at = cff.top.encoding;
  const std::uint32_t format = b.u8(at);
  std::size_t pos = at + 1;
  if ((format & 0x7F) == 0) {
    const std::uint32_t count = b.u8(pos++);
    for (std::uint32_t i = 0; i < count && b.ok(); ++i) {
      glyph_of_code[b.u8(pos++)] = static_cast<std::uint16_t>(i + 1);
    }
  } else if ((format & 0x7F) == 1) {
    const std::uint32_t ranges = b.u8(pos++);
    std::uint32_t glyph = 1;
    for (std::uint32_t r = 0; r < ranges && b.ok(); ++r) {
      const std::uint32_t first = b.u8(pos), left = b.u8(pos + 1);
      pos += 2;
      for (std::uint32_t i = 0; i <= left && first + i < 256; ++i) {
        glyph_of_code[first + i] = static_cast<std::uint16_t>(glyph++);
      }
    }
  } else {
    return names;
  }
  if (!b.ok()) return names;
  names.resize(256);
  for (std::uint32_t code = 0; code < 256; ++code) {
    const std::uint16_t glyph = glyph_of_code[code];
    if (glyph != 0 && glyph < sids.size()) names[code] = glyph_name(cff.string(sids[glyph]));
  }
  if (format & 0x80) {  // supplements: further codes of glyphs named by string id
    const std::uint32_t count = b.u8(pos++);
    for (std::uint32_t i = 0; i < count && b.ok(); ++i) {
      const std::uint32_t code = b.u8(pos), sid = b.u16(pos + 1);
      pos += 3;
      if (b.ok()) names[code] = glyph_name(cff.string(sid));
    }
  }
  return names;
}

// Adds a glyph's text, unless the allowance of texts is spent; false once it is.
bool add_entry(GlyphTexts& texts, std::uint32_t glyph, std::uint32_t at, std::size_t length,
               FontProgramAllowance& allowance) {
  if (allowance.glyph_texts == 0) return false;
  --allowance.glyph_texts;
  texts.entries.push_back(
      {static_cast<std::uint16_t>(glyph), static_cast<std::uint16_t>(length), at});
  return true;
}

// The texts of glyph names, each name read once however many glyphs share it (a program may
// give every glyph one long name): names are told apart by a key below 2^16, the index of the
// name in the program.
class NamedTexts {
 public:
  // Adds the text of the name that `key` stands for to the glyph; false once the allowance of
  // texts is spent.
  bool add(GlyphTexts& texts, std::uint32_t glyph, std::uint32_t key, std::string_view name,
           FontProgramAllowance& allowance) {
    if (key >= 0x10000) return true;
    if (key >= known_.size()) known_.resize(key + 1);
    Known& known = known_[key];
    if (!known.read) {
      known.read = true;
      if (name.empty() || name == ".notdef") return true;
      const auto text = glyph_name_to_text(name);
      if (!text || text->empty() || text->size() > kMaxGlyphTextBytes) return true;
      known.at = static_cast<std::uint32_t>(texts.pool.size());
      known.length = static_cast<std::uint16_t>(text->size());
      texts.pool += *text;
    }
    return known.length == 0 || add_entry(texts, glyph, known.at, known.length, allowance);
  }

 private:
  struct Known {
    std::uint32_t at = 0;
    std::uint16_t length = 0;
    bool read = false;
  };
  std::vector<Known> known_;
};

void cff_glyph_texts(std::string_view program, GlyphTexts& texts, FontProgramAllowance& allowance) {
  const Cff cff(program);
  if (!cff.ok || cff.top.cid_keyed) return;  // a CID-keyed font names no glyph
  const std::vector<std::uint16_t> sids = cff.charset();
  NamedTexts named;
  for (std::uint32_t glyph = 1; glyph < sids.size() && glyph <= 0xFFFF; ++glyph) {
    if (!named.add(texts, glyph, sids[glyph], cff.string(sids[glyph]), allowance)) return;
  }
}

}  // namespace

std::vector<std::string> parse_type1_builtin_encoding(std::string_view program) {
  std::vector<std::string> names;
  const std::size_t start = program.find("/Encoding");
  if (start == std::string_view::npos) return names;
  const std::size_t eexec = program.find("eexec", start);
  const std::string_view header = program.substr(
      start, eexec == std::string_view::npos ? std::string_view::npos : eexec - start);
  if (header.substr(0, 40).find("StandardEncoding") != std::string_view::npos) return names;
  std::size_t pos = 0;
  while ((pos = header.find("dup ", pos)) != std::string_view::npos) {
    pos += 4;
    std::size_t digits = pos;
    int code = 0;
    while (digits < header.size() && header[digits] >= '0' && header[digits] <= '9' &&
           digits - pos < 3) {
      code = code * 10 + (header[digits] - '0');
      ++digits;
    }
    if (digits == pos) continue;
    std::size_t slash = digits;
    while (slash < header.size() && header[slash] == ' ') ++slash;
    if (code > 255 || slash >= header.size() || header[slash] != '/') continue;
    std::size_t end = slash + 1;
    while (end < header.size() && header[end] != ' ' && header[end] != '\n' &&
           header[end] != '\r' && header[end] != '/' && end - slash <= 64) {
      ++end;
    }
    if (names.empty()) names.resize(256);
    names[static_cast<std::size_t>(code)] = std::string(header.substr(slash + 1, end - slash - 1));
    pos = end;
  }
  return names;
}

std::vector<std::string> program_encoding(FontProgramKind kind, std::string_view program,
                                          FontProgramAllowance& allowance) {
  switch (kind) {
    case FontProgramKind::Type1:
      return parse_type1_builtin_encoding(program);
    case FontProgramKind::Cff:
      return cff_encoding(program);
    case FontProgramKind::TrueType:
      return truetype_encoding(program, allowance);
    case FontProgramKind::OpenType: {
      const Sfnt sfnt = read_sfnt(program);
      if (!sfnt.cff.empty()) {
        auto names = cff_encoding(sfnt.cff);
        if (!names.empty()) return names;
      }
      return truetype_encoding(program, allowance);
    }
  }
  return {};
}

std::vector<std::string> program_encoding(FontProgramKind kind, std::string_view program) {
  FontProgramAllowance allowance;
  return program_encoding(kind, program, allowance);
}

std::optional<char32_t> ReversedUnicodeMap::code_point(std::uint32_t glyph) const {
  std::optional<char32_t> lowest;
  const auto listed_at =
      std::lower_bound(listed.begin(), listed.end(), glyph,
                       [](const auto& pair, std::uint32_t g) { return pair.first < g; });
  if (listed_at != listed.end() && listed_at->first == glyph) lowest = listed_at->second;
  const auto run = std::upper_bound(runs.begin(), runs.end(), glyph,
                                    [](std::uint32_t g, const Run& r) { return g < r.first; });
  if (run != runs.begin() && std::prev(run)->offset != kNone) {
    const auto cp =
        static_cast<char32_t>(static_cast<std::int64_t>(glyph) + std::prev(run)->offset);
    if (!lowest || cp < *lowest) lowest = cp;
  }
  return lowest;
}

bool ReversedUnicodeMap::empty() const {
  return listed.empty() && runs.empty();
}

std::size_t ReversedUnicodeMap::footprint() const {
  return listed.capacity() * sizeof(listed[0]) + runs.capacity() * sizeof(Run);
}

std::string GlyphTexts::text(std::uint32_t glyph) const {
  std::string out;
  if (glyph == 0) return out;
  if (const auto cp = unicode.code_point(glyph)) {
    model::append_utf8(out, *cp);
    return out;
  }
  const auto it = std::lower_bound(entries.begin(), entries.end(), glyph,
                                   [](const Entry& e, std::uint32_t g) { return e.glyph < g; });
  if (it != entries.end() && it->glyph == glyph)
    out = std::string_view(pool).substr(it->at, it->length);
  return out;
}

bool GlyphTexts::empty() const {
  return entries.empty() && unicode.empty();
}

std::size_t GlyphTexts::footprint() const {
  return entries.capacity() * sizeof(Entry) + pool.capacity() + unicode.footprint() + sizeof(*this);
}

GlyphTexts program_glyph_texts(FontProgramKind kind, std::string_view program,
                               FontProgramAllowance& allowance) {
  GlyphTexts texts;
  if (kind == FontProgramKind::Cff) {
    cff_glyph_texts(program, texts, allowance);
  } else if (kind == FontProgramKind::TrueType || kind == FontProgramKind::OpenType) {
    const Sfnt sfnt = read_sfnt(program);
    texts.unicode = reversed_unicode_map(sfnt.cmap, allowance.map_entries);
    // Glyphs the Unicode map leaves out (ligatures, alternates) may still be named.
    const PostNames post(sfnt.post);
    const std::uint32_t glyphs = std::min<std::uint32_t>(post.glyph_count(), 0x10000);
    NamedTexts named;
    for (std::uint32_t glyph = 1; glyph < glyphs; ++glyph) {
      const std::uint32_t key = post.key(glyph);
      if (key == PostNames::kNoName) continue;
      if (!named.add(texts, glyph, key, post.name_of(key), allowance)) break;
    }
    if (!sfnt.cff.empty() && texts.empty()) cff_glyph_texts(sfnt.cff, texts, allowance);
  }
  texts.entries.shrink_to_fit();
  texts.pool.shrink_to_fit();
  return texts;
}

GlyphTexts program_glyph_texts(FontProgramKind kind, std::string_view program) {
  FontProgramAllowance allowance;
  return program_glyph_texts(kind, program, allowance);
}

}  // namespace quarvel::pdf
