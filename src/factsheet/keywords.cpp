// Keyword search by first-byte buckets: the keyword list is short and fixed, so trying the few
// candidates at each position whose first byte can start a keyword is linear in the text.
#include "factsheet/keywords.h"

#include <algorithm>

namespace quarvel::factsheet {
namespace {

// Lowers only ASCII A to Z; every other byte, including UTF-8 bytes above 127, passes unchanged,
// so non-ASCII keywords match byte for byte.
unsigned char fold(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Only the text side is folded, so the keyword must already be folded. The size test comes first
// so the loop never reads past the text.
bool equal_folded(std::string_view text, std::size_t pos, std::string_view folded) {
  if (text.size() - pos < folded.size()) return false;
  for (std::size_t i = 0; i < folded.size(); ++i) {
    if (fold(static_cast<unsigned char>(text[pos + i])) != static_cast<unsigned char>(folded[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

Result<KeywordMatcher, std::string> KeywordMatcher::build(
    const std::vector<std::string>& keywords) {
  KeywordMatcher m;
  // Both tables span every byte and byte pair, so find_all can index them with raw bytes without
  // range checks.
  m.by_first_byte_.resize(256);
  m.pair_starts_.assign(65536, 0);
  for (std::size_t k = 0; k < keywords.size(); ++k) {
    if (keywords[k].empty()) {
      return make_err("keyword " + std::to_string(k) + " is empty");
    }
    std::string folded;
    folded.reserve(keywords[k].size());
    for (unsigned char c : keywords[k]) folded.push_back(static_cast<char>(fold(c)));
    auto& bucket = m.by_first_byte_[static_cast<unsigned char>(folded[0])];
    bool duplicate = std::any_of(bucket.begin(), bucket.end(),
                                 [&](const Entry& e) { return e.folded == folded; });
    // A later keyword equal up to case is skipped, so its number never appears in results.
    if (duplicate) continue;
    // Marks every raw byte that folds to the first byte, e.g. both 's' and 'S' for "shall"; a
    // one-byte keyword marks every following byte, being complete without it.
    for (unsigned b0 = 0; b0 < 256; ++b0) {
      if (fold(static_cast<unsigned char>(b0)) != static_cast<unsigned char>(folded[0])) continue;
      if (folded.size() == 1) m.single_[b0] = true;
      for (unsigned b1 = 0; b1 < 256; ++b1) {
        if (folded.size() == 1 ||
            fold(static_cast<unsigned char>(b1)) == static_cast<unsigned char>(folded[1])) {
          m.pair_starts_[b0 * 256 + b1] = 1;
        }
      }
    }
    bucket.push_back(Entry{std::move(folded), k});
  }
  for (auto& bucket : m.by_first_byte_) {
    // Longest first gives leftmost-longest; among equal lengths the earlier keyword stays first.
    std::stable_sort(bucket.begin(), bucket.end(), [](const Entry& a, const Entry& b) {
      return a.folded.size() > b.folded.size();
    });
  }
  return m;
}

std::vector<KeywordMatch> KeywordMatcher::find_all(std::string_view text) const {
  std::vector<KeywordMatch> out;
  // A default-built matcher has empty tables, and this return keeps the lookups below from
  // indexing them.
  if (by_first_byte_.empty()) return out;
  std::size_t pos = 0;
  const std::size_t n = text.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  while (pos < n) {
    // With a next byte, the pair table filters; at the last byte only a one-byte keyword fits, so
    // single_ decides.
    if (pos + 1 < n ? pair_starts_[bytes[pos] * 256u + bytes[pos + 1]] == 0
                    : !single_[bytes[pos]]) {
      ++pos;
      continue;
    }
    const unsigned char b0 = fold(bytes[pos]);
    const auto& bucket = by_first_byte_[b0];
    const Entry* hit = nullptr;
    // The bucket is longest first, so the first hit is the longest keyword at this position.
    for (const Entry& e : bucket) {
      if (equal_folded(text, pos, e.folded)) {
        hit = &e;
        break;
      }
    }
    // The pair matched but no whole keyword did, e.g. "se" in "send" against "secret"; move on one
    // byte.
    if (hit == nullptr) {
      ++pos;
      continue;
    }
    out.push_back(KeywordMatch{pos, pos + hit->folded.size(), hit->keyword});
    // Jumping past the match keeps results non-overlapping: a keyword starting inside a reported
    // one is never found.
    pos += hit->folded.size();
  }
  return out;
}

}  // namespace quarvel::factsheet
