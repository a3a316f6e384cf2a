#include "pdf/cmap.h"

#include <algorithm>

#include "model/unicode.h"
#include "pdf/pdf_syntax.h"

namespace quarvel::pdf {
namespace {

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
  std::string word() {
    const std::size_t start = pos_;
    while (pos_ < bytes_.size() && !is_delimiter(static_cast<unsigned char>(bytes_[pos_]))) ++pos_;
    return std::string(bytes_.substr(start, pos_ - start));
  }

  CMapToken hex() {
    DecodedString decoded = parse_pdf_hex_string(bytes_, pos_ + 1);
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

CharCode code_of(const std::string& bytes) {
  CharCode code;
  const std::size_t n = std::min<std::size_t>(bytes.size(), 4);
  for (std::size_t i = 0; i < n; ++i) {
    code.value = (code.value << 8) | static_cast<unsigned char>(bytes[i]);
  }
  code.length = static_cast<unsigned char>(std::max<std::size_t>(n, 1));
  return code;
}

std::u16string units_of(const std::string& bytes) {
  std::u16string units;
  std::size_t i = 0;
  if (bytes.size() % 2 == 1) units.push_back(static_cast<unsigned char>(bytes[i++]));
  for (; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                          static_cast<unsigned char>(bytes[i + 1])));
  }
  return units;
}

bool less_code(const ToUnicodeCMap::Single& a, const ToUnicodeCMap::Single& b) {
  return a.length != b.length ? a.length < b.length : a.value < b.value;
}

}  // namespace

ToUnicodeCMap parse_cmap(std::string_view bytes) {
  ToUnicodeCMap cmap;
  CMapLexer lexer(bytes);
  enum class Section : unsigned char { None, CodeSpace, BfChar, BfRange };
  Section section = Section::None;
  std::vector<CMapToken> pending;
  for (CMapToken token = lexer.next(); token.kind != CMapToken::Kind::End; token = lexer.next()) {
    if (token.kind == CMapToken::Kind::Word) {
      if (token.text == "begincodespacerange") section = Section::CodeSpace;
      if (token.text == "beginbfchar") section = Section::BfChar;
      if (token.text == "beginbfrange") section = Section::BfRange;
      if (token.text.starts_with("end")) section = Section::None;
      pending.clear();
      continue;
    }
    if (section == Section::None) continue;
    if (section == Section::BfRange && token.kind == CMapToken::Kind::ArrayOpen &&
        pending.size() == 2) {
      // [<dst1> <dst2> ...]: one destination per code of the range.
      CMapRange range;
      const CharCode low = code_of(pending[0].text);
      range.low = low.value;
      range.length = low.length;
      range.high = code_of(pending[1].text).value;
      for (CMapToken item = lexer.next();
           item.kind != CMapToken::Kind::ArrayClose && item.kind != CMapToken::Kind::End;
           item = lexer.next()) {
        if (item.kind == CMapToken::Kind::Hex) range.each.push_back(units_of(item.text));
      }
      if (range.low <= range.high) cmap.ranges.push_back(std::move(range));
      pending.clear();
      continue;
    }
    pending.push_back(std::move(token));
    const bool complete = section == Section::BfRange ? pending.size() == 3 : pending.size() == 2;
    if (!complete) continue;
    if (section == Section::CodeSpace) {
      if (pending[0].kind == CMapToken::Kind::Hex && pending[1].kind == CMapToken::Kind::Hex &&
          !pending[0].text.empty() && pending[0].text.size() <= 4) {
        const CharCode low = code_of(pending[0].text);
        cmap.code_space.push_back({low.value, code_of(pending[1].text).value, low.length});
      }
    } else if (section == Section::BfChar) {
      if (pending[0].kind == CMapToken::Kind::Hex && pending[1].kind == CMapToken::Kind::Hex) {
        const CharCode code = code_of(pending[0].text);
        cmap.singles.push_back({code.value, code.length, units_of(pending[1].text)});
      }
    } else if (pending[0].kind == CMapToken::Kind::Hex && pending[1].kind == CMapToken::Kind::Hex &&
               pending[2].kind == CMapToken::Kind::Hex && !pending[2].text.empty()) {
      CMapRange range;
      const CharCode low = code_of(pending[0].text);
      range.low = low.value;
      range.length = low.length;
      range.high = code_of(pending[1].text).value;
      range.base = units_of(pending[2].text);
      if (range.low <= range.high) cmap.ranges.push_back(std::move(range));
    }
    pending.clear();
  }
  std::stable_sort(cmap.singles.begin(), cmap.singles.end(), less_code);
  return cmap;
}

CharCode next_code(std::string_view bytes, std::size_t pos,
                   const std::vector<CodeSpaceRange>& space, unsigned char fallback_length) {
  std::uint32_t value = 0;
  for (unsigned char length = 1; length <= 4 && pos + length <= bytes.size() && !space.empty();
       ++length) {
    value = (value << 8) | static_cast<unsigned char>(bytes[pos + length - 1]);
    for (const CodeSpaceRange& range : space) {
      if (range.length == length && value >= range.low && value <= range.high) {
        return {value, length};
      }
    }
  }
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
  for (std::size_t pos = 0; pos < bytes.size();) {
    codes.push_back(next_code(bytes, pos, space, fallback_length));
    pos += codes.back().length;
  }
  return codes;
}

std::optional<std::string> cmap_lookup(const ToUnicodeCMap& cmap, CharCode code) {
  const ToUnicodeCMap::Single key{code.value, code.length, {}};
  auto it = std::upper_bound(cmap.singles.begin(), cmap.singles.end(), key, less_code);
  if (it != cmap.singles.begin()) {
    --it;
    if (it->length == code.length && it->value == code.value) return utf16_to_utf8(it->text);
  }
  for (auto range = cmap.ranges.rbegin(); range != cmap.ranges.rend(); ++range) {
    if (range->length != code.length || code.value < range->low || code.value > range->high) {
      continue;
    }
    const std::uint32_t offset = code.value - range->low;
    if (!range->each.empty()) {
      if (offset < range->each.size()) return utf16_to_utf8(range->each[offset]);
      continue;
    }
    if (range->base.empty()) continue;  // an empty destination array maps nothing
    std::u16string units = range->base;
    // The offset is added to the last unit; a carry past 0xFFFF is not followed.
    units.back() = static_cast<char16_t>(units.back() + offset);
    return utf16_to_utf8(units);
  }
  return std::nullopt;
}

std::string utf16_to_utf8(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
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
  return out;
}

}  // namespace quarvel::pdf
