// The searches. The Pike VM runs threads in priority order over the instruction list. The
// lazy automaton memoises the same step: a state is the ordered list of threads waiting before a
// unit plus whether the unit before was \w, so each new state costs one VM step and every later
// visit costs one table lookup. At most one state is made per unit of text, so a search stays
// linear in the text even when the memo is cleared to bound its memory.
#include <algorithm>
#include <array>
#include <unordered_map>

#include "factsheet/regex_program.h"
#include "model/unicode.h"

namespace quarvel::factsheet::regex_detail {

Unit unit_at(const Program& p, std::string_view text, std::size_t pos) {
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) return Unit{p.ascii[b], 1};
  model::Utf8Step s = model::decode_utf8(text, pos);
  return Unit{p.unit_class(s.valid ? s.scalar : kInvalidUnit), s.length};
}

Unit unit_before(const Program& p, std::string_view text, std::size_t pos) {
  const auto b = static_cast<unsigned char>(text[pos - 1]);
  if (b < 0x80) return Unit{p.ascii[b], 1};
  model::Utf8Step s = model::decode_utf8_before(text, pos);
  return Unit{p.unit_class(s.valid ? s.scalar : kInvalidUnit), s.length};
}

namespace {

// A set of small integers with O(1) clear, for deduplicating threads.
class SparseSet {
 public:
  explicit SparseSet(std::size_t n) : sparse_(n), dense_(n) {}
  bool insert(std::uint32_t v) {
    if (contains(v)) return false;
    sparse_[v] = size_;
    dense_[size_++] = v;
    return true;
  }
  bool contains(std::uint32_t v) const { return sparse_[v] < size_ && dense_[sparse_[v]] == v; }
  void clear() { size_ = 0; }

 private:
  std::vector<std::uint32_t> sparse_;
  std::vector<std::uint32_t> dense_;
  std::uint32_t size_ = 0;
};

bool prev_is_word(const Program& p, std::string_view text, std::size_t pos) {
  return pos > 0 && p.word[unit_before(p, text, pos).cls] != 0;
}

// ---- Pike VM ----

struct Thread {
  std::uint32_t pc;
  std::size_t start;
};

// Follows the non-consuming instructions from `kernel` in priority order; returns the consuming
// threads in order. `on_match(pattern, start)` returns true to cut every lower-priority thread.
template <typename OnMatch>
void pike_closure(const Program& p, const std::vector<Thread>& kernel, bool prev_word,
                  bool next_word, SparseSet& seen, std::vector<Thread>& out, OnMatch on_match) {
  seen.clear();
  out.clear();
  std::vector<Thread> stack;
  for (const Thread& k : kernel) {
    stack.push_back(k);
    while (!stack.empty()) {
      Thread t = stack.back();
      stack.pop_back();
      if (!seen.insert(t.pc)) continue;
      const Inst& in = p.insts[t.pc];
      switch (in.op) {
        case Op::Char:
          out.push_back(t);
          break;
        case Op::Split:
          stack.push_back({in.y, t.start});
          stack.push_back({in.x, t.start});
          break;
        case Op::Jmp:
          stack.push_back({in.x, t.start});
          break;
        case Op::WordBoundary:
          if (prev_word != next_word) stack.push_back({t.pc + 1, t.start});
          break;
        case Op::Match:
          if (on_match(in.x, t.start)) return;
          break;
      }
    }
  }
}

}  // namespace

std::optional<RegexMatch> pike_find_at(const Program& p, std::string_view text, std::size_t from) {
  if (p.insts.empty()) return std::nullopt;
  SparseSet seen(p.insts.size());
  SparseSet next_seen(p.insts.size());
  std::vector<Thread> kernel;
  std::vector<Thread> live;
  std::optional<RegexMatch> found;
  bool prev_word = prev_is_word(p, text, from);
  std::size_t pos = from;
  for (;;) {
    const bool at_end = pos == text.size();
    const Unit u = at_end ? Unit{p.eot, 0} : unit_at(p, text, pos);
    if (!found) kernel.push_back({p.start, pos});
    pike_closure(p, kernel, prev_word, p.word[u.cls] != 0, seen, live,
                 [&](std::uint32_t, std::size_t start) {
                   found = RegexMatch{start, pos};
                   return true;
                 });
    if (at_end) break;
    kernel.clear();
    next_seen.clear();
    for (const Thread& t : live) {
      if (p.accepts_class(p.insts[t.pc].x, u.cls) && next_seen.insert(t.pc + 1)) {
        kernel.push_back({t.pc + 1, t.start});
      }
    }
    if (kernel.empty() && found) break;
    prev_word = p.word[u.cls] != 0;
    pos += u.length;
  }
  return found;
}

std::uint64_t pike_matching(const Program& p, std::string_view text) {
  if (p.insts.empty()) return 0;
  SparseSet seen(p.insts.size());
  SparseSet next_seen(p.insts.size());
  std::vector<Thread> kernel;
  std::vector<Thread> live;
  std::uint64_t mask = 0;
  bool prev_word = false;
  std::size_t pos = 0;
  for (;;) {
    const bool at_end = pos == text.size();
    const Unit u = at_end ? Unit{p.eot, 0} : unit_at(p, text, pos);
    kernel.push_back({p.start, pos});
    pike_closure(p, kernel, prev_word, p.word[u.cls] != 0, seen, live,
                 [&](std::uint32_t pattern, std::size_t) {
                   mask |= std::uint64_t{1} << pattern;
                   return false;
                 });
    if (at_end) break;
    kernel.clear();
    next_seen.clear();
    for (const Thread& t : live) {
      if (p.accepts_class(p.insts[t.pc].x, u.cls) && next_seen.insert(t.pc + 1)) {
        kernel.push_back({t.pc + 1, t.start});
      }
    }
    prev_word = p.word[u.cls] != 0;
    pos += u.length;
  }
  return mask;
}

// ---- Lazy automaton ----

namespace {

// How a memoised search treats threads. LeftmostFirst keeps priority order and drops every
// thread below a match (the forward search for where the preferred match ends). All keeps
// every thread as a sorted set (pattern sets, and the backward search for the leftmost start).
enum class Mode { LeftmostFirst, All };

constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;
constexpr std::uint32_t kDead = 0;
// Memory for states (transitions, thread lists, index) before the memo is cleared.
constexpr std::size_t kMemoBudget = std::size_t{4} << 20;

class LazyDfa {
 public:
  LazyDfa(const Program& p, Mode mode)
      : p_(p),
        mode_(mode),
        stride_(p.eot + 1u),
        loop_(static_cast<std::uint32_t>(p.insts.size())),
        loop_char_(loop_ + 1),
        seen_(p.insts.size() + 2),
        next_seen_(p.insts.size() + 2) {
    // Rows are packed with a flag bit into 32 bits.
    max_states_ = (std::size_t{1} << 30) / stride_;
    reset();
  }

  // States are named by the offset of their row in the transition table, so the hot loops
  // index the table without a multiplication. A transition is (next row << 1) | 1 when a match
  // ends before the unit, or kUnknown until computed.

  // The state before the first unit: unanchored searches start with the loop thread that tries
  // the pattern at every position, anchored ones with the pattern's start.
  std::uint32_t start(bool prev_word, bool anchored) {
    std::uint32_t& slot = starts_[(prev_word ? 1 : 0) + (anchored ? 2 : 0)];
    if (slot == kUnknown) {
      kernel_scratch_.assign(1, anchored ? p_.start : loop_);
      slot = row(intern(kernel_scratch_, prev_word));
    }
    return slot;
  }

  const std::uint32_t* table() const { return trans_.data(); }

  // Computes a missing transition. The table may move (or be cleared, in which case the row
  // passed in is gone), so callers reload table() afterwards and keep only the returned row.
  std::uint32_t compute_row(std::uint32_t r, std::uint16_t cls) {
    return compute(static_cast<std::uint32_t>(r / stride_), cls);
  }

  std::uint32_t next(std::uint32_t r, std::uint16_t cls) {
    const std::uint32_t t = trans_[r + cls];
    return t != kUnknown ? t : compute_row(r, cls);
  }

  // The patterns matching before a unit of class `cls` in row `r`, once that transition is known.
  std::uint64_t mask(std::uint32_t r, std::uint16_t cls) const {
    return masks_[(r / stride_) * 2 + p_.word[cls]];
  }
  // The same for the transition computed last (its row may be gone after a clear).
  std::uint64_t last_mask() const { return last_mask_; }

 private:
  void reset() {
    trans_.assign(stride_, kDead << 1);  // the dead state goes nowhere and never matches
    kernels_.assign(1, {});
    prev_word_.assign(1, 0);
    masks_.assign(2, 0);
    index_.clear();
    starts_.fill(kUnknown);
    memory_ = 0;
  }

  std::uint32_t row(std::uint32_t id) const { return static_cast<std::uint32_t>(id * stride_); }

  std::uint32_t intern(const std::vector<std::uint32_t>& kernel, bool prev_word) {
    if (kernel.empty()) return kDead;
    key_.assign(1, prev_word ? '\1' : '\0');
    key_.append(reinterpret_cast<const char*>(kernel.data()), kernel.size() * sizeof(kernel[0]));
    auto it = index_.find(key_);
    if (it != index_.end()) return it->second;
    const auto id = static_cast<std::uint32_t>(kernels_.size());
    index_.emplace(key_, id);
    kernels_.push_back(kernel);
    // Row, thread list, and the index entry that holds the same list again as its key.
    memory_ += stride_ * sizeof(std::uint32_t) + 2 * kernel.size() * sizeof(std::uint32_t) + 96;
    prev_word_.push_back(prev_word ? 1 : 0);
    masks_.push_back(0);
    masks_.push_back(0);
    trans_.resize(trans_.size() + stride_, kUnknown);
    return id;
  }

  std::uint32_t compute(std::uint32_t s, std::uint16_t cls) {
    const bool prev_word = prev_word_[s] != 0;
    const bool next_word = p_.word[cls] != 0;
    const bool cut = mode_ == Mode::LeftmostFirst;
    seen_.clear();
    next_seen_.clear();
    next_kernel_.clear();
    std::uint64_t mask = 0;
    bool done = false;
    for (std::uint32_t k : kernels_[s]) {
      if (done) break;
      stack_.assign(1, k);
      while (!stack_.empty()) {
        const std::uint32_t pc = stack_.back();
        stack_.pop_back();
        if (!seen_.insert(pc)) continue;
        if (pc == loop_) {
          stack_.push_back(loop_char_);
          stack_.push_back(p_.start);
          continue;
        }
        if (pc == loop_char_) {
          if (cls != p_.eot && next_seen_.insert(loop_)) next_kernel_.push_back(loop_);
          continue;
        }
        const Inst& in = p_.insts[pc];
        switch (in.op) {
          case Op::Char:
            if (p_.accepts_class(in.x, cls) && next_seen_.insert(pc + 1)) {
              next_kernel_.push_back(pc + 1);
            }
            break;
          case Op::Split:
            stack_.push_back(in.y);
            stack_.push_back(in.x);
            break;
          case Op::Jmp:
            stack_.push_back(in.x);
            break;
          case Op::WordBoundary:
            if (prev_word != next_word) stack_.push_back(pc + 1);
            break;
          case Op::Match:
            mask |= std::uint64_t{1} << in.x;
            if (cut) {
              stack_.clear();
              done = true;
            }
            break;
        }
      }
    }
    if (!cut) std::sort(next_kernel_.begin(), next_kernel_.end());
    if (cls == p_.eot) next_kernel_.clear();
    last_mask_ = mask;
    masks_[static_cast<std::size_t>(s) * 2 + (next_word ? 1 : 0)] = mask;
    bool cleared = false;
    if (kernels_.size() >= max_states_ || (memory_ >= kMemoBudget && kernels_.size() > 64)) {
      reset();
      cleared = true;
    }
    const std::uint32_t target = row(intern(next_kernel_, next_word));
    const std::uint32_t packed = (target << 1) | (mask != 0 ? 1u : 0u);
    if (!cleared) trans_[static_cast<std::size_t>(s) * stride_ + cls] = packed;
    return packed;
  }

  const Program& p_;
  Mode mode_;
  std::size_t stride_;
  std::uint32_t loop_;
  std::uint32_t loop_char_;
  std::size_t max_states_ = 0;
  std::size_t memory_ = 0;
  std::vector<std::uint32_t> trans_;
  std::vector<std::vector<std::uint32_t>> kernels_;
  std::vector<std::uint8_t> prev_word_;
  std::vector<std::uint64_t> masks_;
  std::unordered_map<std::string, std::uint32_t> index_;
  std::array<std::uint32_t, 4> starts_{};
  std::uint64_t last_mask_ = 0;
  SparseSet seen_;
  SparseSet next_seen_;
  std::vector<std::uint32_t> stack_;
  std::vector<std::uint32_t> next_kernel_;
  std::vector<std::uint32_t> kernel_scratch_;
  std::string key_;
};

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Where the leftmost-first match starting at or after `from` ends, or kNone.
std::size_t forward_end(LazyDfa& dfa, const Program& p, std::string_view text, std::size_t from) {
  std::uint32_t s = dfa.start(prev_is_word(p, text, from), false);
  const std::uint32_t* tab = dfa.table();
  std::size_t end = kNone;
  std::size_t pos = from;
  const std::size_t n = text.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (;;) {
    if (pos == n) {
      if (dfa.next(s, p.eot) & 1u) end = n;
      return end;
    }
    Unit u{0, 1};
    const unsigned char b = bytes[pos];
    if (b < 0x80) {
      u.cls = p.ascii[b];
    } else {
      u = unit_at(p, text, pos);
    }
    std::uint32_t t = tab[s + u.cls];
    if (t == kUnknown) {
      t = dfa.compute_row(s, u.cls);
      tab = dfa.table();
    }
    if (t & 1u) end = pos;
    s = t >> 1;
    if (s == kDead) return end;
    pos += u.length;
  }
}

// The leftmost position >= from where a match ending at `end` starts, or kNone.
std::size_t backward_start(LazyDfa& dfa, const Program& p, std::string_view text, std::size_t from,
                           std::size_t end) {
  const bool next_word = end < text.size() && p.word[unit_at(p, text, end).cls] != 0;
  std::uint32_t s = dfa.start(next_word, true);
  const std::uint32_t* tab = dfa.table();
  std::size_t start = kNone;
  std::size_t pos = end;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (;;) {
    if (pos == from) {
      const std::uint16_t cls = from > 0 ? unit_before(p, text, from).cls : p.eot;
      if (dfa.next(s, cls) & 1u) start = from;
      return start;
    }
    Unit u{0, 1};
    const unsigned char b = bytes[pos - 1];
    if (b < 0x80) {
      u.cls = p.ascii[b];
    } else {
      u = unit_before(p, text, pos);
    }
    std::uint32_t t = tab[s + u.cls];
    if (t == kUnknown) {
      t = dfa.compute_row(s, u.cls);
      tab = dfa.table();
    }
    if (t & 1u) start = pos;
    s = t >> 1;
    if (s == kDead) return start;
    pos -= u.length;
  }
}

std::optional<RegexMatch> find_with(LazyDfa& fwd, LazyDfa& bwd, const RegexProgram& prog,
                                    std::string_view text, std::size_t from) {
  const std::size_t end = forward_end(fwd, prog.forward, text, from);
  if (end == kNone) return std::nullopt;
  const std::size_t start = backward_start(bwd, prog.backward, text, from, end);
  if (start == kNone) return pike_find_at(prog.forward, text, from);  // not expected
  return RegexMatch{start, end};
}

}  // namespace

struct SearchCache {
  std::optional<LazyDfa> fwd;  // leftmost-first over the forward program
  std::optional<LazyDfa> bwd;  // all threads over the backward program
  std::optional<LazyDfa> any;  // all threads over the forward program, as a set
};

void SearchCacheDeleter::operator()(SearchCache* c) const {
  delete c;
}

namespace {

class Lease {
 public:
  explicit Lease(const RegexProgram& p) : pool_(p.caches), cache_(pool_.take()) {
    if (!cache_) cache_.reset(new SearchCache);
  }
  ~Lease() { pool_.give(std::move(cache_)); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  SearchCache* operator->() { return cache_.get(); }

 private:
  SearchCachePool& pool_;
  SearchCachePtr cache_;
};

struct Searchers {
  LazyDfa& fwd;
  LazyDfa& bwd;
};

Searchers searchers(Lease& lease, const RegexProgram& p) {
  if (!lease->fwd) lease->fwd.emplace(p.forward, Mode::LeftmostFirst);
  if (!lease->bwd) lease->bwd.emplace(p.backward, Mode::All);
  return Searchers{*lease->fwd, *lease->bwd};
}

}  // namespace

std::optional<RegexMatch> dfa_find_at(const RegexProgram& p, std::string_view text,
                                      std::size_t from) {
  if (p.forward.insts.empty() || from > text.size()) return std::nullopt;
  // A start inside a well-formed sequence moves on to the end of that character, so that every
  // match still lies on unit boundaries and the backward scan cannot step over `from`.
  for (std::size_t k = 1; k <= 3 && k <= from && from < text.size(); ++k) {
    model::Utf8Step step = model::decode_utf8(text, from - k);
    if (step.valid && step.length > k) {
      from = from - k + step.length;
      break;
    }
  }
  Lease lease(p);
  Searchers s = searchers(lease, p);
  return find_with(s.fwd, s.bwd, p, text, from);
}

std::vector<RegexMatch> dfa_find_all(const RegexProgram& p, std::string_view text) {
  std::vector<RegexMatch> out;
  if (p.forward.insts.empty()) return out;
  Lease lease(p);
  Searchers s = searchers(lease, p);
  std::size_t pos = 0;
  while (pos <= text.size()) {
    auto m = find_with(s.fwd, s.bwd, p, text, pos);
    if (!m) break;
    out.push_back(*m);
    if (m->end > m->start) {
      pos = m->end;
    } else {
      if (m->end == text.size()) break;
      pos = m->end + unit_at(p.forward, text, m->end).length;
    }
  }
  return out;
}

std::uint64_t dfa_matching(const RegexProgram& prog, std::string_view text, bool first_only) {
  const Program& p = prog.forward;
  if (p.insts.empty()) return 0;
  const std::uint64_t all =
      p.pattern_count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << p.pattern_count) - 1;
  Lease lease(prog);
  if (!lease->any) lease->any.emplace(p, Mode::All);
  LazyDfa& dfa = *lease->any;
  std::uint32_t s = dfa.start(false, false);
  const std::uint32_t* tab = dfa.table();
  std::uint64_t found = 0;
  const std::size_t n = text.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t pos = 0;
  for (;;) {
    const bool at_end = pos == n;
    Unit u{p.eot, 0};
    if (!at_end) {
      const unsigned char b = bytes[pos];
      u = b < 0x80 ? Unit{p.ascii[b], 1} : unit_at(p, text, pos);
    }
    std::uint32_t t = tab[s + u.cls];
    std::uint64_t mask = 0;
    if (t == kUnknown) {
      t = dfa.compute_row(s, u.cls);
      tab = dfa.table();
      mask = dfa.last_mask();
    } else if (t & 1u) {
      mask = dfa.mask(s, u.cls);
    }
    if (mask != 0) {
      found |= mask;
      if (found == all || first_only) return found;
    }
    if (at_end) return found;
    s = t >> 1;
    pos += u.length;
  }
}

}  // namespace quarvel::factsheet::regex_detail
