#include "package/token_estimate.h"

#include "model/unicode.h"

namespace quarvel::package {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One step of lossy decoding at s[pos]: a character, or the maximal invalid subpart that stands
// for one U+FFFD. `cut` marks a valid prefix that runs into the end of `s`: more bytes may
// complete it.
struct LossyStep {
  char32_t scalar = kReplacement;
  std::size_t length = 1;
  bool cut = false;
};

LossyStep lossy_step(std::string_view s, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  if (lead < 0x80) return LossyStep{lead, 1, false};
  std::size_t length = 0;
  unsigned char lo = 0x80;  // bounds of the second byte, which exclude overlongs and surrogates
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return LossyStep{};
  }
  char32_t scalar = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    if (pos + i >= s.size()) return LossyStep{kReplacement, i, true};
    const auto b = static_cast<unsigned char>(s[pos + i]);
    const bool ok = i == 1 ? (b >= lo && b <= hi) : (b & 0xC0) == 0x80;
    if (!ok) return LossyStep{kReplacement, i, false};
    scalar = (scalar << 6) | (b & 0x3F);
  }
  return LossyStep{scalar, length, false};
}

}  // namespace

void TokenEstimator::count(bool blank) {
  if (blank) {
    in_word_ = false;
    return;
  }
  ++chars_;
  if (!in_word_) ++words_;
  in_word_ = true;
}

void TokenEstimator::add_whole(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[pos]);
    if (byte < 0x80) {
      // ASCII needs no decoding; the estimate runs over whole inputs and packages.
      count(byte == ' ' || (byte >= '\t' && byte <= '\r'));
      ++pos;
      continue;
    }
    if (byte < 0xC2 || byte > 0xF4) {
      // A byte that starts no character is one U+FFFD by itself: the common case in binary
      // input such as a PDF's compressed streams.
      count(false);
      ++pos;
      continue;
    }
    const LossyStep step = lossy_step(bytes, pos);
    if (step.cut) {
      cut_.assign(bytes.substr(pos));
      return;
    }
    count(step.scalar != kReplacement && model::is_white_space(step.scalar));
    pos += step.length;
  }
}

void TokenEstimator::add(std::string_view bytes) {
  if (!cut_.empty() && !bytes.empty()) {
    // Complete the character cut off by the last piece: its step starts with the kept bytes
    // (a valid prefix is never split into two steps) and takes at most three more.
    const std::size_t kept = cut_.size();
    std::string joined = cut_;
    joined.append(bytes.substr(0, 3));
    const LossyStep step = lossy_step(joined, 0);
    if (step.cut) {
      cut_ = std::move(joined);  // the whole piece was too short to complete it
      return;
    }
    cut_.clear();
    count(model::is_white_space(step.scalar));
    bytes.remove_prefix(step.length - kept);
  }
  add_whole(bytes);
}

std::uint64_t TokenEstimator::tokens() const {
  std::uint64_t chars = chars_;
  std::uint64_t words = words_;
  if (!cut_.empty()) {
    ++chars;  // one U+FFFD, never white space
    if (!in_word_) ++words;
  }
  // One joining space between each pair of neighbouring words.
  const std::uint64_t n = words == 0 ? 0 : chars + words - 1;
  return n / 4 + (n % 4 != 0 ? 1 : 0);
}

std::uint64_t estimate_tokens(std::string_view bytes) {
  TokenEstimator estimator;
  estimator.add(bytes);
  return estimator.tokens();
}

}  // namespace quarvel::package
