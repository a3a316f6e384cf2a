#include "model/ids.h"

// The direct SHA-256 functions, which OpenSSL 3.0 marks as deprecated in favour of the EVP
// interface but still provides: EVP's first digest initialises the provider machinery and reads
// the OpenSSL configuration, which cost a short command more than all of its own work. The
// direct functions need none of that, and libcrypto is linked statically, so that the program
// does not map and relocate the whole shared library at every start.
#define OPENSSL_API_COMPAT 10101
#include <openssl/sha.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace quarvel::model {

namespace {

SHA256_CTX* as_ctx(void* p) {
  return static_cast<SHA256_CTX*>(p);
}

// libcrypto's SHA-256 functions cannot fail on a valid context; a failure is treated like a
// failed allocation of the process.
void check(int ok) {
  if (ok != 1) std::abort();
}

SHA256_CTX* new_sha256_ctx() {
  auto* ctx = new SHA256_CTX;
  check(SHA256_Init(ctx));
  return ctx;
}

constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::string_view kZero("\0", 1);

}  // namespace

Sha256Hasher::Sha256Hasher() : ctx_(new_sha256_ctx()) {}

Sha256Hasher::~Sha256Hasher() {
  delete as_ctx(ctx_);
}

Sha256Hasher::Sha256Hasher(Sha256Hasher&& other) noexcept
    : ctx_(std::exchange(other.ctx_, nullptr)) {}

Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&& other) noexcept {
  if (this != &other) {
    delete as_ctx(ctx_);
    ctx_ = std::exchange(other.ctx_, nullptr);
  }
  return *this;
}

void Sha256Hasher::update(std::string_view bytes) {
  // A moved-from hasher gets a fresh context rather than crashing.
  if (ctx_ == nullptr) ctx_ = new_sha256_ctx();
  if (!bytes.empty()) check(SHA256_Update(as_ctx(ctx_), bytes.data(), bytes.size()));
}

Sha256Digest Sha256Hasher::finish() {
  if (ctx_ == nullptr) ctx_ = new_sha256_ctx();
  Sha256Digest digest{};
  check(SHA256_Final(digest.data(), as_ctx(ctx_)));
  check(SHA256_Init(as_ctx(ctx_)));
  return digest;
}

std::string Sha256Hasher::finish_hex() {
  return hex_lower(finish());
}

Sha256Digest sha256_raw(std::string_view bytes) {
  // Not SHA256(): in OpenSSL 3 the one-shot function goes through EVP.
  SHA256_CTX ctx;
  check(SHA256_Init(&ctx));
  check(SHA256_Update(&ctx, bytes.data(), bytes.size()));
  Sha256Digest digest{};
  check(SHA256_Final(digest.data(), &ctx));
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
