#include "pdf/object_survey.h"

#include <algorithm>

#include "pdf/pdf_syntax.h"

namespace quarvel::pdf {
namespace {

// Top-level parts smaller than this are never cut alone, so they are not recorded.
constexpr std::uint64_t kMinRecordedPart = 64;
// Overflowing integers repaired in one object; an object with more is too damaged to keep.
constexpr std::size_t kMaxOverflowing = 1024;
// An array is cut short only when at least this many of its values can stay; else it is null.
constexpr std::uint64_t kMinKeptPart = 16;

bool is_regular(unsigned char c) {
  return !is_pdf_space(c) && !is_pdf_delimiter(c);
}

// Whether an integer word ("-12", "+7", "123") passes the 64-bit range the reader holds.
bool overflows_int64(std::string_view word) {
  const bool negative = !word.empty() && word[0] == '-';
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) word.remove_prefix(1);
  if (word.empty()) return false;
  for (const char c : word) {
    if (c < '0' || c > '9') return false;
  }
  while (word.size() > 1 && word[0] == '0') word.remove_prefix(1);
  const std::string_view max = negative ? "9223372036854775808" : "9223372036854775807";
  if (word.size() != max.size()) return word.size() > max.size();
  return word > max;
}

bool is_integer_word(std::string_view word) {
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) word.remove_prefix(1);
  return !word.empty() &&
         std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The end of a literal string whose "(" is at `pos`: after its balancing ")", or the end.
std::size_t skip_literal(std::string_view text, std::size_t pos) {
  std::size_t depth = 0;
  for (; pos < text.size(); ++pos) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c == '\\') {
      ++pos;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return pos + 1;
    }
  }
  return text.size();
}

enum class TokenKind : unsigned char { End, Open, Close, Scalar, Reference, Stop };

struct Token {
  TokenKind kind = TokenKind::End;
  std::size_t begin = 0;
  std::size_t end = 0;
  bool array = false;     // an Open or Close of an array
  bool integer = false;   // a Scalar that is an integer word
  bool overflow = false;  // an integer the reader cannot hold
};

// The next token at or after `pos` (white space, comments and stray delimiters skipped).
Token next_token(std::string_view text, std::size_t& pos) {
  const std::size_t size = text.size();
  while (pos < size) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (is_pdf_space(c)) {
      ++pos;
      continue;
    }
    if (c == '%') {
      while (pos < size && text[pos] != '\n' && text[pos] != '\r') ++pos;
      continue;
    }
    Token token;
    token.begin = pos;
    if (c == '(') {
      pos = skip_literal(text, pos);
      token.kind = TokenKind::Scalar;
    } else if (c == '<' && pos + 1 < size && text[pos + 1] == '<') {
      pos += 2;
      token.kind = TokenKind::Open;
    } else if (c == '<') {
      const std::size_t close = text.find('>', pos + 1);
      pos = close == std::string_view::npos ? size : close + 1;
      token.kind = TokenKind::Scalar;
    } else if (c == '[') {
      ++pos;
      token.kind = TokenKind::Open;
      token.array = true;
    } else if (c == ']' || (c == '>' && pos + 1 < size && text[pos + 1] == '>')) {
      pos += c == ']' ? 1 : 2;
      token.kind = TokenKind::Close;
      token.array = c == ']';
    } else if (c == '/') {
      ++pos;
      while (pos < size && is_regular(static_cast<unsigned char>(text[pos]))) ++pos;
      token.kind = TokenKind::Scalar;
    } else if (is_regular(c)) {
      while (pos < size && is_regular(static_cast<unsigned char>(text[pos]))) ++pos;
      const std::string_view word = text.substr(token.begin, pos - token.begin);
      if (word == "R") {
        token.kind = TokenKind::Reference;
      } else if (word == "stream" || word == "endobj" || word == "endstream") {
        token.kind = TokenKind::Stop;
      } else {
        token.kind = TokenKind::Scalar;
        token.integer = is_integer_word(word);
        token.overflow = token.integer && overflows_int64(word);
      }
    } else {
      ++pos;  // a stray ")", ">", "{" or "}"
      continue;
    }
    token.end = pos;
    return token;
  }
  Token end;
  end.begin = end.end = size;
  return end;
}

void append_token(std::string& out, std::string_view text, const Token& token) {
  if (!out.empty() && out.back() != '[') out.push_back(' ');
  if (token.overflow) {
    out.append("null");
  } else {
    out.append(text.substr(token.begin, token.end - token.begin));
  }
}

// The array at range.begin with only the elements that hold `keep` values (the array counts
// one), its overflowing integers written as null. A reference "N G R" is one element.
std::string cut_array(std::string_view text, TextRange range, std::uint64_t keep) {
  text = text.substr(0, range.end);
  std::size_t pos = range.begin;
  Token open = next_token(text, pos);
  std::string out = "[";
  if (open.kind != TokenKind::Open || !open.array) return "null";
  std::uint64_t kept = 1;
  while (true) {
    const std::size_t element_pos = pos;
    Token first = next_token(text, pos);
    if (first.kind == TokenKind::End || first.kind == TokenKind::Close ||
        first.kind == TokenKind::Stop) {
      break;
    }
    // The element's tokens and values.
    std::vector<Token> tokens{first};
    std::uint64_t values = 1;
    if (first.kind == TokenKind::Open) {
      std::size_t depth = 1;
      while (depth > 0) {
        Token token = next_token(text, pos);
        if (token.kind == TokenKind::End || token.kind == TokenKind::Stop) break;
        if (token.kind == TokenKind::Open) ++depth;
        if (token.kind == TokenKind::Close) --depth;
        if (token.kind == TokenKind::Reference) {
          values -= values >= 2 ? 1 : 0;
        } else if (token.kind != TokenKind::Close) {
          ++values;
        }
        tokens.push_back(token);
      }
    } else if (first.integer) {
      std::size_t look = pos;
      const Token second = next_token(text, look);
      const Token third = next_token(text, look);
      if (second.integer && third.kind == TokenKind::Reference) {
        tokens.push_back(second);
        tokens.push_back(third);
        pos = look;
      }
    }
    if (kept + values > keep) {
      pos = element_pos;
      break;
    }
    kept += values;
    for (const Token& token : tokens) append_token(out, text, token);
  }
  out.append("]");
  return out;
}

struct Part {
  TextRange range;
  std::uint64_t values = 0;
  bool array = false;
};

}  // namespace

ObjectSurvey survey_object(std::string_view text, std::size_t pos, std::uint64_t max_values,
                           const ReferenceSink* references) {
  ObjectSurvey survey;
  // The two tokens before the current one, for the numbers of a reference.
  Token before_last;
  Token last;
  std::vector<TextRange> overflowing;
  std::size_t depth = 0;
  bool started = false;
  std::size_t value_begin = pos;
  bool top_array = false;
  // The top-level part being read: where it began, whether it is an array, the values before.
  Part part;
  std::uint64_t values_before_part = 0;
  std::vector<Part> parts;

  while (true) {
    const Token token = next_token(text, pos);
    if (token.kind == TokenKind::End) break;
    if (token.kind == TokenKind::Stop && depth == 0) {
      pos = token.begin;
      break;
    }
    const std::size_t depth_before = depth;
    bool closes = false;
    switch (token.kind) {
      case TokenKind::Open:
        ++survey.values;
        ++depth;
        break;
      case TokenKind::Close:
        if (depth > 0) {
          --depth;
          closes = true;
        }
        break;
      case TokenKind::Reference:
        // "N G R": the two numbers before it and the keyword are one reference.
        if (survey.values >= 2) --survey.values;
        if (references != nullptr && before_last.integer && last.integer) {
          const auto number = parse_unsigned_word(
              text.substr(before_last.begin, before_last.end - before_last.begin));
          if (number) (*references)(*number);
        }
        break;
      default:
        ++survey.values;
        if (token.overflow) {
          if (overflowing.size() >= kMaxOverflowing) {
            survey.too_large = true;
          } else {
            overflowing.push_back({token.begin, token.end});
          }
        }
        break;
    }
    before_last = last;
    last = token;
    if (token.kind == TokenKind::Close && !closes) continue;  // a stray closing delimiter
    if (!started) {
      started = true;
      value_begin = token.begin;
      top_array = token.kind == TokenKind::Open && token.array;
    }
    // Top-level parts are the tokens read at depth 1: array elements, dictionary keys and
    // values. A part starts with the token that begins at depth 1 and ends when depth is back.
    if (depth_before == 1 && !closes) {
      part = Part{{token.begin, token.end}, 0, token.kind == TokenKind::Open && token.array};
      values_before_part = survey.values - (token.kind == TokenKind::Reference ? 0 : 1);
    }
    if (depth == 1 && (depth_before == 1 ? !closes : closes)) {
      part.range.end = token.end;
      part.values = survey.values - values_before_part;
      if (part.values >= kMinRecordedPart) parts.push_back(part);
    }
    if (depth == 0) {
      survey.complete = true;
      break;
    }
  }
  survey.end = pos;
  survey.kept_values = survey.values;
  if (survey.too_large) {
    survey.kept_values = 1;
    return survey;
  }
  std::vector<TextEdit> cuts;
  if (survey.values > max_values) {
    survey.cut = true;
    if (top_array) {
      cuts.push_back({{value_begin, survey.end}, max_values});
      survey.kept_values = max_values;
    } else {
      std::stable_sort(parts.begin(), parts.end(),
                       [](const Part& a, const Part& b) { return a.values > b.values; });
      std::uint64_t remaining = survey.values;
      for (const Part& p : parts) {
        if (remaining <= max_values) break;
        const std::uint64_t others = remaining - p.values;
        if (p.array && max_values >= others + kMinKeptPart) {
          cuts.push_back({p.range, max_values - others});
          remaining = max_values;
        } else {
          cuts.push_back({p.range, 0});
          remaining = others + 1;  // the part becomes one null
        }
      }
      if (remaining > max_values) {
        survey.too_large = true;
        survey.kept_values = 1;
        return survey;
      }
      survey.kept_values = remaining;
    }
    std::sort(cuts.begin(), cuts.end(),
              [](const TextEdit& a, const TextEdit& b) { return a.range.begin < b.range.begin; });
  }
  // Numbers inside a part that is cut or left out are dealt with there.
  std::size_t next_cut = 0;
  for (const TextRange& number : overflowing) {
    while (next_cut < cuts.size() && cuts[next_cut].range.end <= number.begin) {
      survey.edits.push_back(cuts[next_cut++]);
    }
    if (next_cut < cuts.size() && cuts[next_cut].range.begin <= number.begin) continue;
    survey.edits.push_back({number, 0});
  }
  while (next_cut < cuts.size()) survey.edits.push_back(cuts[next_cut++]);
  return survey;
}

std::string edited_text(std::string_view text, std::size_t begin, const ObjectSurvey& survey) {
  if (survey.too_large) return "null";
  std::string out;
  std::size_t at = begin;
  for (const TextEdit& edit : survey.edits) {
    if (edit.range.begin < at || edit.range.end > survey.end) continue;
    out.append(text.substr(at, edit.range.begin - at));
    out.push_back(' ');
    out.append(edit.keep_values == 0 ? std::string("null")
                                     : cut_array(text, edit.range, edit.keep_values));
    out.push_back(' ');
    at = edit.range.end;
  }
  out.append(text.substr(at, survey.end - at));
  if (out.find_first_not_of(" \t\r\n\f") == std::string::npos) return "null";
  return out;
}

std::optional<std::size_t> object_header_end(std::string_view text, std::size_t pos,
                                             std::uint32_t number, std::uint32_t generation) {
  auto word = [&] {
    while (pos < text.size() && is_pdf_space(static_cast<unsigned char>(text[pos]))) ++pos;
    const std::size_t begin = pos;
    while (pos < text.size() && is_regular(static_cast<unsigned char>(text[pos]))) ++pos;
    return text.substr(begin, pos - begin);
  };
  if (parse_unsigned_word(word()) != number) return std::nullopt;
  if (parse_unsigned_word(word()) != generation) return std::nullopt;
  if (word() != "obj") return std::nullopt;
  return pos;
}

std::optional<std::vector<std::pair<std::uint32_t, std::size_t>>> object_stream_index(
    std::string_view data, std::size_t count) {
  // Each pair takes at least four bytes ("1 0 "): a larger count cannot be honest.
  if (count > data.size() / 4 + 1) return std::nullopt;
  std::vector<std::pair<std::uint32_t, std::size_t>> index;
  index.reserve(count);
  std::size_t pos = 0;
  auto next_number = [&]() -> std::optional<std::uint32_t> {
    while (pos < data.size() && is_pdf_space(static_cast<unsigned char>(data[pos]))) ++pos;
    const std::size_t begin = pos;
    while (pos < data.size() && is_regular(static_cast<unsigned char>(data[pos]))) ++pos;
    return parse_unsigned_word(data.substr(begin, pos - begin));
  };
  for (std::size_t i = 0; i < count; ++i) {
    const auto number = next_number();
    const auto offset = next_number();
    if (!number || !offset) return std::nullopt;
    index.emplace_back(*number, *offset);
  }
  return index;
}

}  // namespace quarvel::pdf
