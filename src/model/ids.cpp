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

void sort_factsheet_items(std::vector<FactsheetItem>& items) {
  // The positions are sorted, then each record moves once, straight to its place, following
  // the cycles of the permutation: a merge sort of the records themselves would move every
  // record (five strings) at each of its steps and need a buffer of half of them.
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const FactsheetItem& a = items[x];
    const FactsheetItem& b = items[y];
    if (a.priority != b.priority) return a.priority < b.priority;
    if (a.id != b.id) return a.id < b.id;
    return a.value < b.value;
  });
  // order[j] is the position of the record that belongs at j; a placed position points to
  // itself.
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
