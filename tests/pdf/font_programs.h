// Minimal font programs for the font tests, built in memory: a TrueType program with format 4 or
// format 12 character maps and a format 2 'post' table, and a CFF program with a charset and an
// encoding.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quarvel::pdf::font_testing {

inline void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
  out.push_back(static_cast<char>(v & 0xFF));
}

inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}

// A format 4 subtable of segments as written: codes first..last go to glyph code + delta, or,
// when `glyphs` is not empty, to glyphs[code - first] + delta (0 staying 0).
struct Segment {
  std::uint16_t first = 0;
  std::uint16_t last = 0;
  std::uint16_t delta = 0;
  std::vector<std::uint16_t> glyphs;
};

inline std::string cmap_format4_segments(std::vector<Segment> segments) {
  segments.push_back({0xFFFF, 0xFFFF, 1, {}});
  const std::size_t count = segments.size();
  std::string ends, starts, deltas, offsets, glyph_ids;
  for (std::size_t i = 0; i < count; ++i) {
    const Segment& s = segments[i];
    put16(ends, s.last);
    put16(starts, s.first);
    put16(deltas, s.delta);
    // An offset from this segment's entry to its glyphs, after the offsets.
    put16(offsets,
          s.glyphs.empty() ? 0 : static_cast<std::uint32_t>(2 * (count - i) + glyph_ids.size()));
    for (const std::uint16_t g : s.glyphs) put16(glyph_ids, g);
  }
  std::string body;
  put16(body, static_cast<std::uint32_t>(2 * count));
  put16(body, 0);  // search fields, not read
  put16(body, 0);
  put16(body, 0);
  body += ends;
  put16(body, 0);  // reserved pad
  body += starts + deltas + offsets + glyph_ids;
  std::string out;
  put16(out, 4);
  put16(out, static_cast<std::uint32_t>(6 + body.size()));
  put16(out, 0);
  return out + body;
}

// A format 4 subtable mapping each code to its glyph, one segment per code.
inline std::string cmap_format4(const std::map<std::uint16_t, std::uint16_t>& map) {
  std::vector<Segment> segments;
  for (const auto& [code, glyph] : map) {
    segments.push_back({code, code, static_cast<std::uint16_t>(glyph - code), {}});
  }
  return cmap_format4_segments(std::move(segments));
}

// A format 12 subtable of `groups` groups (first code, last code, first glyph).
struct CodeGroup {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::uint32_t glyph = 0;
};

inline std::string cmap_format12(const std::vector<CodeGroup>& groups) {
  std::string out;
  put16(out, 12);
  put16(out, 0);
  put32(out, static_cast<std::uint32_t>(16 + 12 * groups.size()));
  put32(out, 0);
  put32(out, static_cast<std::uint32_t>(groups.size()));
  for (const CodeGroup& g : groups) {
    put32(out, g.first);
    put32(out, g.last);
    put32(out, g.glyph);
  }
  return out;
}

struct CharMapTable {
  std::uint16_t platform = 3;
  std::uint16_t encoding = 1;
  std::map<std::uint16_t, std::uint16_t> map;
};

// A character map given as its subtable.
struct RawCharMap {
  std::uint16_t platform = 3;
  std::uint16_t encoding = 1;
  std::string subtable;
};

// A TrueType program: its 'cmap' subtables (format 4 ones of `maps`, then `raw` ones) and, when
// `names` is not empty, a format 2 'post' table naming glyphs 0, 1, ... (names beyond the
// standard Macintosh ones are stored, each once).
inline std::string truetype(const std::vector<CharMapTable>& maps,
                            const std::vector<std::string>& names = {},
                            const std::vector<RawCharMap>& raw = {}) {
  std::vector<RawCharMap> all;
  for (const CharMapTable& table : maps) {
    all.push_back({table.platform, table.encoding, cmap_format4(table.map)});
  }
  all.insert(all.end(), raw.begin(), raw.end());
  std::string cmap;
  put16(cmap, 0);
  put16(cmap, static_cast<std::uint32_t>(all.size()));
  std::string subtables;
  const std::size_t header = 4 + 8 * all.size();
  for (const RawCharMap& table : all) {
    put16(cmap, table.platform);
    put16(cmap, table.encoding);
    put32(cmap, static_cast<std::uint32_t>(header + subtables.size()));
    subtables += table.subtable;
  }
  cmap += subtables;

  std::string post;
  if (!names.empty()) {
    put32(post, 0x00020000);
    post.append(28, '\0');
    put16(post, static_cast<std::uint32_t>(names.size()));
    std::string strings;
    std::map<std::string, std::uint32_t> stored;
    for (const std::string& name : names) {
      if (name == ".notdef") {
        put16(post, 0);
        continue;
      }
      const auto [it, added] = stored.emplace(name, static_cast<std::uint32_t>(stored.size()));
      put16(post, 258 + it->second);
      if (added) {
        strings.push_back(static_cast<char>(name.size()));
        strings += name;
      }
    }
    post += strings;
  }

  std::vector<std::pair<std::string, std::string>> tables = {{"cmap", cmap}};
  if (!post.empty()) tables.push_back({"post", post});
  std::string out;
  put32(out, 0x00010000);
  put16(out, static_cast<std::uint32_t>(tables.size()));
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  std::size_t offset = 12 + 16 * tables.size();
  std::string data;
  for (const auto& [tag, body] : tables) {
    out += tag;
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>(offset + data.size()));
    put32(out, static_cast<std::uint32_t>(body.size()));
    data += body;
  }
  return out + data;
}

// A CFF INDEX of the items.
inline std::string cff_index(const std::vector<std::string>& items) {
  std::string out;
  put16(out, static_cast<std::uint32_t>(items.size()));
  if (items.empty()) return out;
  out.push_back(4);  // offset size
  std::uint32_t offset = 1;
  put32(out, offset);
  for (const std::string& item : items) {
    offset += static_cast<std::uint32_t>(item.size());
    put32(out, offset);
  }
  for (const std::string& item : items) out += item;
  return out;
}

// A five-byte integer operand of a CFF DICT.
inline std::string cff_int(std::uint32_t v) {
  std::string out(1, static_cast<char>(29));
  put32(out, v);
  return out;
}

// A CFF program of `glyphs` empty glyphs whose glyphs 1, 2, ... have the string ids `sids`
// (charset format 0), with `strings` in its String INDEX (string id 391 on) and, unless
// `encoding` is empty, its own encoding of those bytes.
inline std::string cff_program(const std::vector<std::string>& strings,
                               const std::vector<std::uint16_t>& sids, const std::string& encoding,
                               std::size_t glyphs) {
  const std::string header("\x01\x00\x04\x04", 4);
  const std::string name_index = cff_index({"Test"});
  const std::string string_index = cff_index(strings);
  const std::string global_subrs = cff_index({});
  std::string charset(1, '\0');
  for (const std::uint16_t sid : sids) put16(charset, sid);
  const std::string char_strings =
      cff_index(std::vector<std::string>(glyphs, std::string(1, '\x0e')));
  // The Top DICT has a fixed size, so the offsets can be worked out before it is written.
  const std::size_t top_size = (encoding.empty() ? 2 : 3) * 6;
  const std::size_t top_index_size = 2 + 1 + 8 + top_size;
  const std::size_t charset_at = header.size() + name_index.size() + top_index_size +
                                 string_index.size() + global_subrs.size();
  const std::size_t encoding_at = charset_at + charset.size();
  const std::size_t char_strings_at = encoding_at + encoding.size();
  std::string top = cff_int(static_cast<std::uint32_t>(charset_at)) + "\x0f";
  if (!encoding.empty()) top += cff_int(static_cast<std::uint32_t>(encoding_at)) + "\x10";
  top += cff_int(static_cast<std::uint32_t>(char_strings_at)) + "\x11";
  return header + name_index + cff_index({top}) + string_index + global_subrs + charset + encoding +
         char_strings;
}

// A CFF program whose glyphs 1, 2, ... are named `names` and drawn for `codes` (its own
// encoding, format 0). Names that are no standard string are stored in the String INDEX.
inline std::string cff(const std::vector<std::string>& names,
                       const std::vector<std::uint8_t>& codes,
                       const std::vector<std::uint16_t>& standard_sids) {
  // Glyph i + 1 has the string id standard_sids[i] when given (not 0), else a stored name.
  std::vector<std::string> strings;
  std::vector<std::uint16_t> sids;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i < standard_sids.size() && standard_sids[i] != 0) {
      sids.push_back(standard_sids[i]);
    } else {
      sids.push_back(static_cast<std::uint16_t>(391 + strings.size()));
      strings.push_back(names[i]);
    }
  }
  std::string encoding(1, '\0');
  encoding.push_back(static_cast<char>(codes.size()));
  for (const std::uint8_t code : codes) encoding.push_back(static_cast<char>(code));
  return cff_program(strings, sids, encoding, names.size() + 1);
}

}  // namespace quarvel::pdf::font_testing
