#include "md/compact.h"

#include <algorithm>
#include <map>
#include <utility>

#include "md/canonical.h"
#include "md/inline_text.h"
#include "md/markdown_ir.h"

namespace quarvel::md {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// For every opener ("[" or "(") of the text, in order, the offset of the closer that a scan
// starting just after it would take (nesting counted, a backslash escaping the next byte), or
// kNone. One pass serves every scan: a scan that starts after an opener sees the same escapes
// as a pass from the start of the text.
struct OpenerMatch {
  std::size_t open;
  std::size_t close;
};

std::vector<OpenerMatch> match_pairs(std::string_view text, char open, char close) {
  std::vector<OpenerMatch> matches;
  // Openers wait for the depth to fall back below the depth just after them. Their targets
  // never exceed the current depth minus one, so the ones to close are always on top.
  struct Waiter {
    std::size_t index;
    std::int64_t target;
  };
  std::vector<Waiter> waiting;
  const auto openers = static_cast<std::size_t>(std::count(text.begin(), text.end(), open));
  matches.reserve(openers);
  waiting.reserve(openers);
  std::int64_t depth = 0;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (escaped) {
      escaped = false;
      // An escaped opener still starts a scan of its own.
      if (c == open) {
        waiting.push_back({matches.size(), depth - 1});
        matches.push_back({i, kNone});
      }
      continue;
    }
    if (c == '\\') {
      escaped = true;
    } else if (c == open) {
      ++depth;
      waiting.push_back({matches.size(), depth - 1});
      matches.push_back({i, kNone});
    } else if (c == close) {
      --depth;
      while (!waiting.empty() && waiting.back().target == depth) {
        matches[waiting.back().index].close = i;
        waiting.pop_back();
      }
    }
  }
  return matches;
}

// Looks up the closer of the opener at `pos`; queries must come in ascending order.
struct MatchCursor {
  const std::vector<OpenerMatch>* matches;
  std::size_t next = 0;
  std::size_t close_of(std::size_t pos) {
    while (next < matches->size() && (*matches)[next].open < pos) ++next;
    if (next < matches->size() && (*matches)[next].open == pos) return (*matches)[next].close;
    return kNone;
  }
};

void append_number(std::string& out, std::uint64_t n) {
  out += std::to_string(n);
}

// Whether the byte at `i` is escaped by the backslashes before it.
bool escaped_at(std::string_view text, std::size_t i) {
  std::size_t slashes = 0;
  while (slashes < i && text[i - 1 - slashes] == '\\') ++slashes;
  return slashes % 2 == 1;
}

// `text` with the content of fenced code blocks and code spans blanked out, byte for byte, so
// that brackets and parentheses inside code take no part in a link. Offsets stay the same.
std::string blank_out_code(std::string_view text) {
  std::string out(text);
  FenceTracker fences;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    if (fences.line_role(text.substr(pos, nl - pos)) != FenceTracker::LineRole::Text) {
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(pos),
                out.begin() + static_cast<std::ptrdiff_t>(nl), ' ');
    }
    pos = nl + 1;
  }
  // A code span runs from a run of backticks to the next run of the same length. The runs are
  // listed once, with the runs of each length in order, so that finding a closer never scans
  // the text again.
  struct Run {
    std::size_t pos;
    std::size_t length;
  };
  std::vector<Run> runs;
  std::map<std::size_t, std::vector<std::size_t>> by_length;  // run indices, ascending
  for (std::size_t i = 0; i < out.size();) {
    if (out[i] != '`') {
      ++i;
      continue;
    }
    // An escaped backtick stands alone; the backticks after it form a run of their own.
    if (escaped_at(out, i)) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    while (i + length < out.size() && out[i + length] == '`') ++length;
    by_length[length].push_back(runs.size());
    runs.push_back({i, length});
    i += length;
  }
  std::map<std::size_t, std::size_t> cursor;  // per length: first index in by_length not passed
  for (std::size_t r = 0; r < runs.size();) {
    const std::vector<std::size_t>& same = by_length[runs[r].length];
    std::size_t& next = cursor[runs[r].length];
    while (next < same.size() && same[next] <= r) ++next;
    if (next == same.size()) {
      ++r;
      continue;
    }
    const std::size_t close = same[next];
    const std::size_t from = runs[r].pos + runs[r].length;
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(from),
              out.begin() + static_cast<std::ptrdiff_t>(runs[close].pos), ' ');
    r = close + 1;
  }
  return out;
}

// The links of `masked` (text with its code blanked out), with views into `text`.
std::vector<MdLink> scan_masked_links(std::string_view text, std::string_view masked);

}  // namespace

std::vector<MdLink> scan_inline_links(std::string_view text) {
  if (text.find('[') == std::string_view::npos) return {};
  if (text.find('`') == std::string_view::npos && text.find('~') == std::string_view::npos) {
    return scan_masked_links(text, text);
  }
  const std::string masked = blank_out_code(text);
  return scan_masked_links(text, masked);
}

namespace {

std::vector<MdLink> scan_masked_links(std::string_view text, std::string_view masked) {
  std::vector<MdLink> links;
  const std::vector<OpenerMatch> brackets = match_pairs(masked, '[', ']');
  MatchCursor close_bracket{&brackets};
  std::vector<OpenerMatch> parens;
  MatchCursor close_paren{&parens};
  bool parens_matched = false;
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t open = masked.find('[', p);
    if (open == std::string_view::npos) break;
    p = open;
    // An image, or a bracket escaped to stand as text.
    if (p != 0 && ((masked[p - 1] == '!' && !escaped_at(masked, p - 1)) || escaped_at(masked, p))) {
      ++p;
      continue;
    }
    const std::size_t c = close_bracket.close_of(p);
    if (c == kNone) {
      ++p;
      continue;
    }
    if (c + 1 >= masked.size() || masked[c + 1] != '(' || c + 2 >= masked.size()) {
      p = c + 1;
      continue;
    }
    if (!parens_matched) {
      parens = match_pairs(masked, '(', ')');
      parens_matched = true;
    }
    const std::size_t e = close_paren.close_of(c + 1);
    if (e == kNone) {
      p = c + 1;
      continue;
    }
    const std::string_view link_text = text.substr(p + 1, c - p - 1);
    const std::string_view dest = trim_white_space(text.substr(c + 2, e - c - 2));
    if (!link_text.empty() && !dest.empty()) links.push_back({link_text, dest, p, e + 1});
    p = e + 1;
  }
  return links;
}

// Writes `text` with the selected links of `links` (its scan) rewritten into `out`; returns
// false, leaving `out` alone, when no link is selected.
bool rewrite_with_links(std::string_view text, const std::vector<MdLink>& links,
                        const LinkLabelMap& labels, std::string& out) {
  std::string result;
  std::size_t copied = 0;
  bool any = false;
  for (const MdLink& link : links) {
    const auto it = labels.find(link.destination);
    if (it == labels.end()) continue;
    if (!any) result.reserve(text.size());
    any = true;
    result.append(text.substr(copied, link.start - copied));
    result += '[';
    result += link.text;
    result += "][";
    append_number(result, it->second);
    result += ']';
    copied = link.end;
  }
  if (!any) return false;
  result.append(text.substr(copied));
  out = std::move(result);
  return true;
}

// Rewrites `text` in place.
void rewrite_in_place(std::string& text, const LinkLabelMap& labels) {
  if (text.find('[') == std::string::npos) return;
  const std::vector<MdLink> links = scan_inline_links(text);
  std::string out;
  if (rewrite_with_links(text, links, labels, out)) text = std::move(out);
}

}  // namespace

std::string rewrite_reference_links(std::string_view text, const LinkLabelMap& labels) {
  std::string out;
  if (!rewrite_with_links(text, scan_inline_links(text), labels, out)) out = std::string(text);
  return out;
}

void rewrite_links_in_items(std::vector<model::ListItem>& items, const LinkLabelMap& labels) {
  std::vector<std::vector<model::ListItem>*> pending{&items};
  while (!pending.empty()) {
    std::vector<model::ListItem>* level = pending.back();
    pending.pop_back();
    for (model::ListItem& item : *level) {
      rewrite_in_place(item.markdown, labels);
      if (!item.children.empty()) pending.push_back(&item.children);
    }
  }
}

std::vector<model::Diagnostic> compact_document(model::Document& doc, model::Profile profile) {
  for (model::Block& block : doc.blocks) {
    const std::string_view trimmed = trim_white_space(block.markdown);
    if (trimmed.size() != block.markdown.size()) block.markdown = std::string(trimmed);
  }

  struct Use {
    std::uint64_t count = 0;
    std::uint64_t rank = 0;
  };
  std::map<std::string, Use, std::less<>> uses;
  // The links of each block, kept for the rewrite: the texts they point into do not change
  // until then.
  std::vector<std::vector<MdLink>> block_links(doc.blocks.size());
  for (std::size_t b = 0; b < doc.blocks.size(); ++b) {
    // A code block's Markdown is its bare code: nothing in it is a link.
    if (std::holds_alternative<model::block::Code>(doc.blocks[b].type)) continue;
    block_links[b] = scan_inline_links(doc.blocks[b].markdown);
    for (const MdLink& link : block_links[b]) {
      auto it = uses.find(link.destination);
      if (it == uses.end()) {
        const std::uint64_t rank = uses.size();
        it = uses.emplace(std::string(link.destination), Use{0, rank}).first;
      }
      ++it->second.count;
    }
  }
  std::vector<std::pair<std::uint64_t, const std::string*>> repeated;
  for (const auto& [dest, use] : uses) {
    if (use.count > 2) repeated.emplace_back(use.rank, &dest);
  }
  std::sort(repeated.begin(), repeated.end());
  LinkLabelMap labels;
  for (std::size_t i = 0; i < repeated.size(); ++i) labels.emplace(*repeated[i].second, i + 1);

  if (!labels.empty()) {
    for (std::size_t b = 0; b < doc.blocks.size(); ++b) {
      model::Block& block = doc.blocks[b];
      std::string rewritten;
      if (rewrite_with_links(block.markdown, block_links[b], labels, rewritten)) {
        block.markdown = std::move(rewritten);
      }
      if (auto* list = std::get_if<model::block::List>(&block.type)) {
        rewrite_links_in_items(list->items, labels);
      }
    }
    std::string defs;
    for (std::size_t i = 0; i < repeated.size(); ++i) {
      if (i > 0) defs += '\n';
      defs += '[';
      append_number(defs, i + 1);
      defs += "]: ";
      defs += *repeated[i].second;
    }
    model::Block block;
    block.id = markdown_block_id(doc.blocks.size() + 1);
    block.type = model::block::Paragraph{};
    block.text = defs;
    block.markdown = std::move(defs);
    doc.blocks.push_back(std::move(block));
  }

  std::vector<model::Diagnostic> diagnostics;
  if (profile != model::Profile::AuditPackage) {
    const auto is_artifact = [](const model::Block& b) {
      return std::holds_alternative<model::block::Artifact>(b.type);
    };
    const auto removed = std::remove_if(doc.blocks.begin(), doc.blocks.end(), is_artifact);
    if (removed != doc.blocks.end()) {
      doc.blocks.erase(removed, doc.blocks.end());
      model::Diagnostic d;
      d.severity = model::Severity::Info;
      d.code = model::DiagnosticCode::UnsupportedInput;
      d.message = std::string(kArtifactsStrippedMessage);
      diagnostics.push_back(std::move(d));
    }
  }
  doc.conversion.profile = profile;
  return diagnostics;
}

}  // namespace quarvel::md
