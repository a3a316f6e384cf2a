/*
 * Parses the PostScript-like body of a CMap stream into a ToUnicodeCMap and answers lookups on it.
 * A small lexer yields strings, names, words and brackets. parse_cmap tracks the current
 * begin...end section, gathers two or three operands in `pending`, and turns each group into a
 * code-space range, a text mapping or a CID mapping; text mappings store their UTF-16 units in one
 * shared pool. After the whole stream is read, settle sorts each mapping list and removes
 * overlaps, which find_mapping's binary search needs, and the code for a space is found. next_code
 * and split_codes cut strings into codes with the code-space ranges, and append_cmap_text and
 * cmap_cid map each code.
 */
#include "pdf/cmap.h"

#include <algorithm>
#include <array>
#include <map>

#include "model/unicode.h"
#include "pdf/pdf_syntax.h"

namespace quarvel::pdf {
namespace {

// One lexical item of a CMap. Literal strings are reported as Hex too, since both carry raw code
// bytes, and End is the default, so an empty token means the input ran out.
struct CMapToken {
  enum class Kind : unsigned char { Hex, Name, Word, ArrayOpen, ArrayClose, End };
  Kind kind = Kind::End;
  std::string text;  // hex bytes decoded, or the word / name
};

bool is_delimiter(unsigned char c) {
  return is_pdf_space(c) || is_pdf_delimiter(c);
}

class CMapLexer {
 public:
  explicit CMapLexer(std::string_view bytes) : bytes_(bytes) {}

  // Skips white space and % comments up to the line end, then reads one token. "<<" comes back as
  // a two-character word and any other single delimiter, such as '>' or '{', as a one-character
  // word, so the parser can pass over dictionary syntax.
  CMapToken next() {
    while (pos_ < bytes_.size()) {
      const auto c = static_cast<unsigned char>(bytes_[pos_]);
      if (is_pdf_space(c)) {
        ++pos_;
      } else if (c == '%') {
        while (pos_ < bytes_.size() && bytes_[pos_] != '\n' && bytes_[pos_] != '\r') ++pos_;
      } else {
        break;
      }
    }
    if (pos_ >= bytes_.size()) return {};
    const auto c = static_cast<unsigned char>(bytes_[pos_]);
    if (c == '[') return ++pos_, CMapToken{CMapToken::Kind::ArrayOpen, {}};
    if (c == ']') return ++pos_, CMapToken{CMapToken::Kind::ArrayClose, {}};
    if (c == '<' && pos_ + 1 < bytes_.size() && bytes_[pos_ + 1] == '<') {
      pos_ += 2;
      return {CMapToken::Kind::Word, "<<"};
    }
    if (c == '<') return hex();
    if (c == '(') return literal();
    if (c == '/') {
      ++pos_;
      return {CMapToken::Kind::Name, word()};
    }
    if (is_delimiter(c)) {
      ++pos_;
      return {CMapToken::Kind::Word, std::string(1, static_cast<char>(c))};
    }
    return {CMapToken::Kind::Word, word()};
  }

 private:
  // Reads up to the next white space or delimiter; a name's slash has already been consumed.
  std::string word() {
    const std::size_t start = pos_;
    while (pos_ < bytes_.size() && !is_delimiter(static_cast<unsigned char>(bytes_[pos_]))) ++pos_;
    return std::string(bytes_.substr(start, pos_ - start));
  }

  CMapToken hex() {
    DecodedString decoded = parse_pdf_hex_string(bytes_, pos_ + 1);
    // An unterminated string swallows the rest of the input, so lexing ends instead of rereading
    // its bytes as other tokens.
    pos_ = decoded.terminated ? decoded.end : bytes_.size();
    return {CMapToken::Kind::Hex, std::move(decoded.bytes)};
  }

  // Literal strings appear as sources in some hand-made CMaps.
  CMapToken literal() {
    DecodedString decoded = parse_pdf_literal_string(bytes_, pos_ + 1);
    pos_ = decoded.terminated ? decoded.end : bytes_.size();
    return {CMapToken::Kind::Hex, std::move(decoded.bytes)};
  }

  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// Packs at most the first four bytes, big-endian, into a code whose length is the byte count:
// <012A> gives value 0x012A, length 2. An empty string still gives length 1 and value 0.
CharCode code_of(const std::string& bytes) {
  CharCode code;
  const std::size_t n = std::min<std::size_t>(bytes.size(), 4);
  for (std::size_t i = 0; i < n; ++i) {
    code.value = (code.value << 8) | static_cast<unsigned char>(bytes[i]);
  }
  code.length = static_cast<unsigned char>(std::max<std::size_t>(n, 1));
  return code;
}

// Appends the bytes of a destination as UTF-16 units (an odd first byte is a unit of its own).
void append_units(const std::string& bytes, std::u16string& units) {
  std::size_t i = 0;
  // With the three bytes 41 00 42, the first byte alone becomes U+0041 and the pair 00 42 becomes
  // U+0042.
  if (bytes.size() % 2 == 1) units.push_back(static_cast<unsigned char>(bytes[i++]));
  for (; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                          static_cast<unsigned char>(bytes[i + 1])));
  }
}

// The byte length sits above the 32-bit value, so <00> and <0000> are different keys and every
// one-byte code sorts before every two-byte code.
std::uint64_t key_of(unsigned char length, std::uint32_t value) {
  return (std::uint64_t{length} << 32) | value;
}

bool starts_before(const CMapMapping& a, const CMapMapping& b) {
  return key_of(a.length, a.low) < key_of(b.length, b.low);
}

// Sorts mappings given in program order by code and removes overlaps: where two mappings
// cover a code, the later one keeps it.
void settle(std::vector<CMapMapping>& mappings) {
  std::vector<CMapMapping> sorted = mappings;
  // The sort is stable, so mappings with equal starts keep program order.
  std::stable_sort(sorted.begin(), sorted.end(), starts_before);
  bool overlaps = false;
  // In a list sorted by low, any overlap shows up between neighbours. If a range starts inside an
  // earlier one, the range right after that earlier one starts no later, so it overlaps as well.
  for (std::size_t i = 1; i < sorted.size() && !overlaps; ++i) {
    overlaps = sorted[i].length == sorted[i - 1].length && sorted[i].low <= sorted[i - 1].high;
  }
  // Without overlaps the sorted copy is the result, and the map pass below is skipped.
  if (!overlaps) {
    mappings = std::move(sorted);
    return;
  }
  // Each mapping cuts what it covers out of the ones before it: at most two pieces remain of
  // each, so the work stays n log n.
  std::map<std::uint64_t, CMapMapping> settled;
  for (const CMapMapping& mapping : mappings) {
    // Finds the first entry starting after this mapping's low. The entry before it may still reach
    // into this mapping, and then the erasing starts there.
    auto it = settled.upper_bound(key_of(mapping.length, mapping.low));
    if (it != settled.begin()) {
      const auto before = std::prev(it);
      if (before->second.length == mapping.length && before->second.high >= mapping.low) {
        it = before;
      }
    }
    // Each same-length entry starting at or before this mapping's high is covered at least in
    // part: it is removed and its uncovered ends are put back.
    while (it != settled.end() && it->second.length == mapping.length &&
           it->second.low <= mapping.high) {
      const CMapMapping old = it->second;
      it = settled.erase(it);
      if (old.low < mapping.low) {
        CMapMapping left = old;
        left.high = mapping.low - 1;
        settled.emplace(key_of(left.length, left.low), left);
      }
      // An old 0x10..0x1F cut by a new 0x14..0x16 leaves 0x10..0x13 and 0x17..0x1F. The right
      // piece's skip grows by 7, so code 0x17 keeps the value the old mapping gave it. The
      // iterator moves to that piece, which starts past the new high, so the loop ends.
      if (old.high > mapping.high) {
        CMapMapping right = old;
        right.low = mapping.high + 1;
        right.skip = old.skip + (right.low - old.low);
        it = settled.emplace(key_of(right.length, right.low), right).first;
      }
    }
    // An entry that started at the same low was erased above, so this emplace always inserts.
    settled.emplace(key_of(mapping.length, mapping.low), mapping);
  }
  mappings.clear();
  // The map iterates in key order, so the list comes out sorted and free of overlaps.
  for (auto& [key, mapping] : settled) mappings.push_back(mapping);
}

// Needs a settled list. Takes the last mapping starting at or before the code; the code is
// unmapped unless that mapping has the code's length and reaches the code.
const CMapMapping* find_mapping(const std::vector<CMapMapping>& mappings, CharCode code) {
  const std::uint64_t key = key_of(code.length, code.value);
  auto it = std::upper_bound(
      mappings.begin(), mappings.end(), key,
      [](std::uint64_t k, const CMapMapping& m) { return k < key_of(m.length, m.low); });
  if (it == mappings.begin()) return nullptr;
  --it;
  if (it->length != code.length || code.value > it->high) return nullptr;
  return &*it;
}

// Whether the `length` bytes of `value` each lie within the range's bounds.
bool in_range(const CodeSpaceRange& range, std::uint32_t value) {
  // Compares byte by byte from the lowest. Range <8140>..<9FFC> holds 0x8A7F, since 0x7F is within
  // 0x40..0xFC and 0x8A within 0x81..0x9F. It does not hold 0x8A20, whose low byte is too small
  // even though the number lies between the bounds.
  for (unsigned shift = 0; shift < 8u * range.length; shift += 8) {
    const unsigned byte = (value >> shift) & 0xFF;
    if (byte < ((range.low >> shift) & 0xFF) || byte > ((range.high >> shift) & 0xFF)) {
      return false;
    }
  }
  return true;
}

void add_code_space(ToUnicodeCMap& cmap, const CMapToken& low, const CMapToken& high) {
  // Only hex bounds of one to four bytes and equal length make a range; anything else is dropped
  // without notice.
  if (low.kind != CMapToken::Kind::Hex || high.kind != CMapToken::Kind::Hex || low.text.empty() ||
      low.text.size() > 4 || high.text.size() != low.text.size()) {
    return;
  }
  const CodeSpaceRange range{code_of(low.text).value, code_of(high.text).value,
                             static_cast<unsigned char>(low.text.size())};
  // Duplicate ranges, and ranges past kMaxCodeSpaceRanges, are ignored.
  if (cmap.code_space.size() >= kMaxCodeSpaceRanges ||
      std::find(cmap.code_space.begin(), cmap.code_space.end(), range) != cmap.code_space.end()) {
    return;
  }
  // Kept sorted by length, so that the shortest matching code wins.
  const auto at = std::upper_bound(
      cmap.code_space.begin(), cmap.code_space.end(), range,
      [](const CodeSpaceRange& a, const CodeSpaceRange& b) { return a.length < b.length; });
  // upper_bound places a new range after the others of its length, so among equal lengths the
  // first declared is tried first.
  cmap.code_space.insert(at, range);
}

// A text mapping of codes low..high to `destination`; false when it maps nothing.
bool add_text(ToUnicodeCMap& cmap, CharCode low, std::uint32_t high, const std::string& destination,
              bool empty_maps) {
  // Nothing is mapped for a high below the low, a full list, or a destination past the unit limit.
  // Empty destinations count only with `empty_maps`: the bfchar and array forms pass true, and the
  // plain bfrange form passes false.
  if (high < low.value || cmap.text.size() >= kMaxCMapMappings) return false;
  if (destination.size() > 2 * kMaxCMapDestinationUnits) return false;
  if (destination.empty() && !empty_maps) return false;
  CMapMapping mapping;
  mapping.low = low.value;
  mapping.high = high;
  mapping.length = low.length;
  // `value` is where the destination's units start in the shared pool, and `text_count` is how
  // many there are. An empty destination gives a count of 0, which means mapped to no text.
  mapping.value = static_cast<std::uint32_t>(cmap.units.size());
  append_units(destination, cmap.units);
  mapping.text_count = static_cast<std::uint16_t>(cmap.units.size() - mapping.value);
  cmap.text.push_back(mapping);
  return true;
}

void add_cid(ToUnicodeCMap& cmap, CharCode low, std::uint32_t high, double cid) {
  if (high < low.value || cmap.cids.size() >= kMaxCMapMappings) return;
  // The CID comes from up to ten digits, which can reach 9999999999. The range's last CID, cid +
  // (high - low), must still fit in 32 bits.
  if (!(cid >= 0 && cid <= 4294967295.0 - static_cast<double>(high - low.value))) return;
  CMapMapping mapping;
  mapping.low = low.value;
  mapping.high = high;
  mapping.length = low.length;
  mapping.value = static_cast<std::uint32_t>(cid);
  cmap.cids.push_back(mapping);
}

// Looks for a code the text mappings turn into U+0020, and only one-unit destinations count. The
// unit plus the skip is the text of the mapping's low code, so the space lies 0x20 minus that
// further on. For <10>..<7F> mapped to <0000>, the space is code 0x10 + 0x20 = 0x30.
std::optional<CharCode> space_code(const ToUnicodeCMap& cmap) {
  for (const CMapMapping& mapping : cmap.text) {
    if (mapping.text_count != 1) continue;
    const std::uint32_t first = cmap.units[mapping.value];
    const std::uint32_t start = first + mapping.skip;
    if (start > 0x20) continue;
    const std::uint64_t code = std::uint64_t{mapping.low} + (0x20 - start);
    if (code <= mapping.high) return CharCode{static_cast<std::uint32_t>(code), mapping.length};
  }
  return std::nullopt;
}

// Only words of one to ten decimal digits are numbers, so signs, fractions and exponents give
// nothing.
std::optional<double> number_of(const CMapToken& token) {
  if (token.kind != CMapToken::Kind::Word || token.text.empty() || token.text.size() > 10) {
    return std::nullopt;
  }
  double value = 0;
  for (const char c : token.text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

// Estimates memory from the vectors' capacities plus the object itself.
std::size_t ToUnicodeCMap::footprint() const {
  return code_space.capacity() * sizeof(CodeSpaceRange) +
         (text.capacity() + cids.capacity()) * sizeof(CMapMapping) +
         units.capacity() * sizeof(char16_t) + use_cmap.capacity() + sizeof(*this);
}

ToUnicodeCMap parse_cmap(std::string_view bytes) {
  ToUnicodeCMap cmap;
  CMapLexer lexer(bytes);
  // Holds the section named by the last begin word. An end word returns to None, where only begin
  // words and usecmap take effect.
  enum class Section : unsigned char { None, CodeSpace, BfChar, BfRange, CidChar, CidRange };
  Section section = Section::None;
  std::vector<CMapToken> pending;
  CMapToken last_name;  // the name just before the current token, if it was one
  for (CMapToken token = lexer.next(); token.kind != CMapToken::Kind::End; token = lexer.next()) {
    // The name is forgotten at any token other than another name or the usecmap word after it, so
    // only `/Name usecmap` sets use_cmap.
    if (token.kind != CMapToken::Kind::Name && token.text != "usecmap") last_name = {};
    if (token.kind == CMapToken::Kind::Word) {
      const std::string& word = token.text;
      if (word == "begincodespacerange") section = Section::CodeSpace;
      if (word == "beginbfchar") section = Section::BfChar;
      if (word == "beginbfrange") section = Section::BfRange;
      if (word == "begincidchar") section = Section::CidChar;
      if (word == "begincidrange") section = Section::CidRange;
      if (word == "usecmap" && last_name.kind == CMapToken::Kind::Name &&
          last_name.text.size() <= 64) {
        cmap.use_cmap = last_name.text;
      }
      last_name = {};
      // In CID sections the CIDs are plain number words, so words other than begin and end are
      // kept as operands. Elsewhere any word, such as a count or def, drops the operands gathered
      // so far.
      if (section == Section::CidChar || section == Section::CidRange) {
        // CIDs are the words of these sections.
        if (!word.starts_with("end") && !word.starts_with("begin")) {
          pending.push_back(std::move(token));
        } else {
          if (word.starts_with("end")) section = Section::None;
          pending.clear();
          continue;
        }
      } else {
        // Any word starting with "end" closes the current section, whatever follows.
        if (word.starts_with("end")) section = Section::None;
        pending.clear();
        continue;
      }
    } else if (token.kind == CMapToken::Kind::Name) {
      last_name = token;
      if (section == Section::None) continue;
      // A name in a section fills an operand slot. A bfchar pair with a name destination is
      // therefore consumed but maps nothing, since hex_codes also requires the destination to be
      // hex.
      pending.push_back(std::move(token));
    } else {
      if (section == Section::None) continue;
      // After two codes, an opening bracket starts one destination per code, read straight from
      // the lexer up to ']'. For <01> <03> [<0041> <0042> <0043> <0044>], codes 01, 02 and 03 map
      // to A, B and C. `within` turns false after 03, so the fourth item is skipped, as are
      // non-hex items.
      if (section == Section::BfRange && token.kind == CMapToken::Kind::ArrayOpen &&
          pending.size() == 2) {
        // [<dst1> <dst2> ...]: one destination per code of the range.
        const CharCode low = code_of(pending[0].text);
        const std::uint32_t high = code_of(pending[1].text).value;
        std::uint32_t code = low.value;
        bool within = pending[0].kind == CMapToken::Kind::Hex &&
                      pending[1].kind == CMapToken::Kind::Hex && low.value <= high;
        for (CMapToken item = lexer.next();
             item.kind != CMapToken::Kind::ArrayClose && item.kind != CMapToken::Kind::End;
             item = lexer.next()) {
          if (item.kind != CMapToken::Kind::Hex || !within) continue;
          add_text(cmap, CharCode{code, low.length}, code, item.text, true);
          // Tested before the increment, so no code past high is mapped, even if the code wraps
          // past 0xFFFFFFFF.
          within = code < high;
          ++code;
        }
        pending.clear();
        continue;
      }
      pending.push_back(std::move(token));
    }
    // Ranges need low, high and destination or CID; single mappings need a code and a destination
    // or CID.
    const std::size_t needed = section == Section::BfRange || section == Section::CidRange ? 3 : 2;
    if (pending.size() < needed) continue;
    const bool hex_codes =
        pending[0].kind == CMapToken::Kind::Hex && pending[1].kind == CMapToken::Kind::Hex;
    switch (section) {
      case Section::CodeSpace:
        add_code_space(cmap, pending[0], pending[1]);
        break;
      case Section::BfChar:
        if (hex_codes) {
          const CharCode code = code_of(pending[0].text);
          add_text(cmap, code, code.value, pending[1].text, true);
        }
        break;
      case Section::BfRange:
        // An empty destination maps nothing.
        if (hex_codes && pending[2].kind == CMapToken::Kind::Hex) {
          add_text(cmap, code_of(pending[0].text), code_of(pending[1].text).value, pending[2].text,
                   false);
        }
        break;
      case Section::CidChar:
        if (pending[0].kind == CMapToken::Kind::Hex) {
          if (const auto cid = number_of(pending[1])) {
            const CharCode code = code_of(pending[0].text);
            add_cid(cmap, code, code.value, *cid);
          }
        }
        break;
      case Section::CidRange:
        if (hex_codes) {
          if (const auto cid = number_of(pending[2])) {
            add_cid(cmap, code_of(pending[0].text), code_of(pending[1].text).value, *cid);
          }
        }
        break;
      case Section::None:
        break;
    }
    // A complete group is dropped whether it mapped or not, so a bad group cannot shift the
    // operands of the next.
    pending.clear();
  }
  // Settling waits for the whole stream, so later mappings win over earlier ones, and lookups can
  // use binary search.
  settle(cmap.text);
  settle(cmap.cids);
  // Runs on the settled text mappings, so the space code found is the first in code order.
  cmap.space = space_code(cmap);
  cmap.text.shrink_to_fit();
  cmap.cids.shrink_to_fit();
  cmap.units.shrink_to_fit();
  return cmap;
}

// Tries the code-space ranges shortest first, reading more bytes only as a longer range needs
// them. Returns the first range that holds the code.
CharCode next_code(std::string_view bytes, std::size_t pos,
                   const std::vector<CodeSpaceRange>& space, unsigned char fallback_length) {
  if (!space.empty()) {
    // The ranges are sorted by length: the shortest code that falls into a range wins.
    std::uint32_t value = 0;
    unsigned char read = 0;
    for (const CodeSpaceRange& range : space) {
      // Later ranges are no shorter, so once one runs past the input or past four bytes, none
      // after it can match.
      if (range.length > 4 || pos + range.length > bytes.size()) break;
      while (read < range.length) {
        value = (value << 8) | static_cast<unsigned char>(bytes[pos + read]);
        ++read;
      }
      if (in_range(range, value)) return {value, range.length};
    }
  }
  // When no range matched, the code takes the shortest range length, or `fallback_length` held to
  // 1..4 when there is no code space, cut to the bytes left. With ranges <00>..<80> and
  // <8140>..<9FFC>, bytes A0 41 match neither, so A0 becomes a one-byte code.
  unsigned char shortest = 4;
  for (const CodeSpaceRange& range : space) shortest = std::min(shortest, range.length);
  if (space.empty()) shortest = std::clamp<unsigned char>(fallback_length, 1, 4);
  const std::size_t length = std::min<std::size_t>(shortest, bytes.size() - pos);
  CharCode found;
  for (std::size_t i = 0; i < length; ++i) {
    found.value = (found.value << 8) | static_cast<unsigned char>(bytes[pos + i]);
  }
  found.length = static_cast<unsigned char>(length);
  return found;
}

std::vector<CharCode> split_codes(std::string_view bytes, const std::vector<CodeSpaceRange>& space,
                                  unsigned char fallback_length) {
  std::vector<CharCode> codes;
  // Each code advances the position by its length. Bytes that match no range still come out as
  // codes rather than being dropped.
  for (std::size_t pos = 0; pos < bytes.size();) {
    codes.push_back(next_code(bytes, pos, space, fallback_length));
    pos += codes.back().length;
  }
  return codes;
}

namespace {

// A single noncharacter (U+FFFF, U+FDD0 ...) is what some producers write for a glyph they
// could not name: it is no text, so the code counts as unmapped.
bool is_lone_noncharacter(std::string_view text) {
  if (text.empty()) return false;
  const model::Utf8Step step = model::decode_utf8(text, 0);
  if (!step.valid || step.length != text.size()) return false;
  const char32_t c = step.scalar;
  // (c & 0xFFFE) == 0xFFFE holds for the last two code points of every plane; U+FDD0..U+FDEF are
  // the other noncharacters.
  return (c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF);
}

}  // namespace

bool append_cmap_text(const ToUnicodeCMap& cmap, CharCode code, std::string& out) {
  const CMapMapping* mapping = find_mapping(cmap.text, code);
  if (mapping == nullptr) return false;
  // An empty destination counts as mapped, with no text.
  if (mapping->text_count == 0) return true;
  const std::size_t before = out.size();
  const std::u16string_view units(cmap.units.data() + mapping->value, mapping->text_count);
  // `skip` is how far a piece cut by settle starts into its destination's sequence. With
  // <41>..<43> mapped to <0061>, code 0x42 gets offset 1 and the unit 0x62, b.
  const std::uint32_t offset = code.value - mapping->low + mapping->skip;
  if (offset == 0) {
    append_utf16_as_utf8(units, out);
  } else {
    // The offset is added to the last unit (the low surrogate of a pair); a carry past 0xFFFF
    // is not followed.
    std::array<char16_t, kMaxCMapDestinationUnits> counted;
    std::copy(units.begin(), units.end(), counted.begin());
    counted[units.size() - 1] = static_cast<char16_t>(units.back() + offset);
    append_utf16_as_utf8(std::u16string_view(counted.data(), units.size()), out);
  }
  // Only what this call appended is checked. On a lone noncharacter it is removed again, leaving
  // `out` as it was.
  if (is_lone_noncharacter(std::string_view(out).substr(before))) {
    out.resize(before);
    return false;
  }
  return true;
}

std::optional<std::string> cmap_lookup(const ToUnicodeCMap& cmap, CharCode code) {
  std::string out;
  if (!append_cmap_text(cmap, code, out)) return std::nullopt;
  return out;
}

std::optional<std::uint32_t> cmap_cid(const ToUnicodeCMap& cmap, CharCode code) {
  const CMapMapping* mapping = find_mapping(cmap.cids, code);
  if (mapping == nullptr) return std::nullopt;
  // A cidrange <0100> <01FF> 500 gives code 0x0105 the CID 500 + 5 = 505.
  return mapping->value + (code.value - mapping->low + mapping->skip);
}

void append_utf16_as_utf8(std::u16string_view units, std::string& out) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    // A high surrogate followed by a low one becomes one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = U+1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      model::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      model::append_utf8(out, 0xFFFD);
    } else {
      model::append_utf8(out, unit);
    }
  }
}

std::string utf16_to_utf8(std::u16string_view units) {
  std::string out;
  append_utf16_as_utf8(units, out);
  return out;
}

}  // namespace quarvel::pdf
