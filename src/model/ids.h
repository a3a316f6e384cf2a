// Digest texts (SHA-256 through libcrypto) and the content-derived fact and recoverable
// identifiers, plus the fixed order of fact-sheet items.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "model/enums.h"
#include "model/records.h"

namespace quarvel::model {

using Sha256Digest = std::array<unsigned char, 32>;

// Incremental SHA-256 over pieces fed one after another (for large inputs and for digest
// inputs built from separators and texts). Owns its libcrypto context.
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;
  Sha256Hasher(Sha256Hasher&& other) noexcept;
  Sha256Hasher& operator=(Sha256Hasher&& other) noexcept;

  void update(std::string_view bytes);
  // Returns the digest and starts the hasher afresh.
  Sha256Digest finish();
  // The same, as 64 lower-case hex characters.
  std::string finish_hex();

 private:
  void* ctx_;  // SHA256_CTX*, kept opaque so that libcrypto's headers stay out of this one
};

// The 32 raw digest bytes of `bytes`.
Sha256Digest sha256_raw(std::string_view bytes);
// The digest text: 64 lower-case hex characters, high nibble first.
std::string sha256_hex_string(std::string_view bytes);
// Lower-case hex of any byte run (used for digests already computed).
std::string hex_lower(std::string_view bytes);
std::string hex_lower(const Sha256Digest& digest);

// "fact_" + 8 hex: second SHA-256 over the raw first digest of
// display_name(kind) 0x00 value 0x00 block_id.
std::string make_fact_id(FactKind kind, std::string_view value, std::string_view block_id);

// "rec_" + 8 hex: second SHA-256 over the raw first digest of display_name(kind), then for
// each source id in ascending byte order (repeats kept) 0x00 and the id, then 0x00 and
// `text_sha256_hex`. The caller's list is not reordered.
std::string make_recoverable_id(RecoverableKind kind,
                                const std::vector<std::string>& source_block_ids,
                                std::string_view text_sha256_hex);

// The fact order: priority ascending, then id bytes, then value bytes; stable.
void sort_factsheet_items(std::vector<FactsheetItem>& items);

}  // namespace quarvel::model
