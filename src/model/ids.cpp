#include "model/ids.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace quarvel::model {

namespace {

EVP_MD_CTX* as_ctx(void* p) {
  return static_cast<EVP_MD_CTX*>(p);
}

// libcrypto fails here only when it cannot allocate; that is treated like any other
// allocation failure of the process.
void check(int ok) {
  if (ok != 1) std::abort();
}

// The SHA-256 implementation, looked up once. EVP_sha256() makes every digest look the
// algorithm up again in the provider tables, under a lock, which costs more than hashing the
// short texts of fact ids. The handle is read-only and lives as long as the process.
const EVP_MD* sha256_md() {
  static const EVP_MD* const md = [] {
    EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (fetched == nullptr) std::abort();
    return fetched;
  }();
  return md;
}

EVP_MD_CTX* new_sha256_ctx() {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) std::abort();
  check(EVP_DigestInit_ex(ctx, sha256_md(), nullptr));
  return ctx;
}

constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::string_view kZero("\0", 1);

}  // namespace

Sha256Hasher::Sha256Hasher() : ctx_(new_sha256_ctx()) {}

Sha256Hasher::~Sha256Hasher() {
  EVP_MD_CTX_free(as_ctx(ctx_));
}

Sha256Hasher::Sha256Hasher(Sha256Hasher&& other) noexcept
    : ctx_(std::exchange(other.ctx_, nullptr)) {}

Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&& other) noexcept {
  if (this != &other) {
    EVP_MD_CTX_free(as_ctx(ctx_));
    ctx_ = std::exchange(other.ctx_, nullptr);
  }
  return *this;
}

void Sha256Hasher::update(std::string_view bytes) {
  // A moved-from hasher gets a fresh context rather than crashing.
  if (ctx_ == nullptr) ctx_ = new_sha256_ctx();
  if (!bytes.empty()) check(EVP_DigestUpdate(as_ctx(ctx_), bytes.data(), bytes.size()));
}

Sha256Digest Sha256Hasher::finish() {
  if (ctx_ == nullptr) ctx_ = new_sha256_ctx();
  Sha256Digest digest{};
  unsigned int len = 0;
  check(EVP_DigestFinal_ex(as_ctx(ctx_), digest.data(), &len));
  check(EVP_DigestInit_ex(as_ctx(ctx_), sha256_md(), nullptr));
  return digest;
}

std::string Sha256Hasher::finish_hex() {
  return hex_lower(finish());
}

Sha256Digest sha256_raw(std::string_view bytes) {
  Sha256Digest digest{};
  unsigned int len = 0;
  check(EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, sha256_md(), nullptr));
  return digest;
}

std::string sha256_hex_string(std::string_view bytes) {
  return hex_lower(sha256_raw(bytes));
}

std::string hex_lower(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0x0F]);
  }
  return out;
}

std::string hex_lower(const Sha256Digest& digest) {
  return hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

namespace {

// The first 8 hex characters of the SHA-256 of the 32 raw bytes of `first`.
std::string second_digest_prefix(const Sha256Digest& first) {
  const Sha256Digest second =
      sha256_raw(std::string_view(reinterpret_cast<const char*>(first.data()), first.size()));
  return hex_lower(std::string_view(reinterpret_cast<const char*>(second.data()), 4));
}

}  // namespace

std::string make_fact_id(FactKind kind, std::string_view value, std::string_view block_id) {
  Sha256Hasher h;
  h.update(display_name(kind));
  h.update(kZero);
  h.update(value);
  h.update(kZero);
  h.update(block_id);
  return "fact_" + second_digest_prefix(h.finish());
}

std::string make_recoverable_id(RecoverableKind kind,
                                const std::vector<std::string>& source_block_ids,
                                std::string_view text_sha256_hex) {
  std::vector<std::string_view> sorted(source_block_ids.begin(), source_block_ids.end());
  // string_view compares through char_traits<char>, i.e. as unsigned bytes, shorter first.
  std::stable_sort(sorted.begin(), sorted.end());
  Sha256Hasher h;
  h.update(display_name(kind));
  for (const std::string_view id : sorted) {
    h.update(kZero);
    h.update(id);
  }
  h.update(kZero);
  h.update(text_sha256_hex);
  return "rec_" + second_digest_prefix(h.finish());
}

namespace {

// The first `offset` + 8 bytes of a text as a big-endian number, missing bytes as zero. Two texts
// whose numbers differ compare as their numbers do; equal numbers say nothing.
std::uint64_t prefix_word(std::string_view text, std::size_t offset) {
  std::uint64_t word = 0;
  for (std::size_t i = offset; i < offset + 8; ++i) {
    word <<= 8;
    if (i < text.size()) word |= static_cast<unsigned char>(text[i]);
  }
  return word;
}

}  // namespace

void sort_factsheet_items(std::vector<FactsheetItem>& items) {
  // The sort works on small keys: the priority and the first 16 bytes of the id as numbers
  // settle almost every comparison without touching the records; the record's texts are
  // compared only when those are equal. Each record then moves once, straight to its place,
  // following the cycles of the permutation, instead of being moved at every step of a merge.
  struct Key {
    std::uint64_t id_head = 0;
    std::uint64_t id_tail = 0;
    std::size_t index = 0;
    std::uint8_t priority = 0;
  };
  std::vector<Key> keys(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    keys[i] = Key{prefix_word(items[i].id, 0), prefix_word(items[i].id, 8), i, items[i].priority};
  }
  std::stable_sort(keys.begin(), keys.end(), [&](const Key& x, const Key& y) {
    if (x.priority != y.priority) return x.priority < y.priority;
    if (x.id_head != y.id_head) return x.id_head < y.id_head;
    if (x.id_tail != y.id_tail) return x.id_tail < y.id_tail;
    const FactsheetItem& a = items[x.index];
    const FactsheetItem& b = items[y.index];
    if (a.id != b.id) return a.id < b.id;
    return a.value < b.value;
  });
  // order[j] is the position of the record that belongs at j; a placed position points to
  // itself.
  std::vector<std::size_t> order(keys.size());
  for (std::size_t j = 0; j < keys.size(); ++j) order[j] = keys[j].index;
  keys = {};
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    FactsheetItem held = std::move(items[start]);
    std::size_t at = start;
    for (;;) {
      const std::size_t from = order[at];
      order[at] = at;
      if (from == start) {
        items[at] = std::move(held);
        break;
      }
      items[at] = std::move(items[from]);
      at = from;
    }
  }
}

}  // namespace quarvel::model
