// The envelope's reading-cost estimate ("chars_div_4_estimate_v0"): the characters of a text
// with its white space collapsed, over four, and the savings and floor verdict derived from it.
#pragma once

#include <cstdint>
#include <string_view>

#include "cli/envelope.h"

namespace quarvel::cli {

// Characters of the text decoded lossily, split at Unicode white space and joined with one
// space, divided by 4 and rounded up.
std::uint64_t estimate_tokens(std::string_view bytes);

// Percent saved reading p instead of s, rounded to two decimals (halves away from zero);
// 0.0 when s is 0, negative when p outweighs s.
double estimate_savings_pct(std::uint64_t source_tokens, std::uint64_t package_tokens);

// below_floor when nothing is saved; otherwise gray_zone for a source under 1200 tokens.
FloorVerdict floor_verdict_for(double savings_pct, std::uint64_t source_tokens);

TokenEconomy make_token_economy(std::uint64_t source_bytes, std::uint64_t source_tokens,
                                std::uint64_t package_tokens);

}  // namespace quarvel::cli
