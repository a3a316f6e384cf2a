#include "md/compact.h"

#include <algorithm>
#include <utility>

#include "md/inline_text.h"
#include "md/markdown_ir.h"

namespace quarvel::md {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// For every "[" of the text, the offset of the "]" that a scan starting just after it would
// take as its closing bracket (nesting counted, a backslash escaping the next byte), or kNone;
// the same for every "(" and its ")". One pass each: the scan that starts after a bracket sees
// the same escapes as a pass from the start of the text, so every scan can share that pass.
struct BracketMatches {
  std::vector<std::size_t> close_bracket;
  std::vector<std::size_t> close_paren;
};

std::vector<std::size_t> match_pairs(std::string_view text, char open, char close) {
  std::vector<std::size_t> match(text.size(), kNone);
  // Openers wait for the depth to fall back below the depth just after them. Their targets
  // never exceed the current depth minus one, so the ones to close are always on top.
  struct Waiter {
    std::size_t pos;
    std::int64_t target;
  };
  std::vector<Waiter> waiting;
  std::int64_t depth = 0;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (escaped) {
      escaped = false;
      // An escaped opener still starts a scan of its own.
      if (c == open) waiting.push_back({i, depth - 1});
      continue;
    }
    if (c == '\\') {
      escaped = true;
    } else if (c == open) {
      ++depth;
      waiting.push_back({i, depth - 1});
    } else if (c == close) {
      --depth;
      while (!waiting.empty() && waiting.back().target == depth) {
        match[waiting.back().pos] = i;
        waiting.pop_back();
      }
    }
  }
  return match;
}

void append_number(std::string& out, std::uint64_t n) {
  out += std::to_string(n);
}

}  // namespace

std::vector<MdLink> scan_inline_links(std::string_view text) {
  std::vector<MdLink> links;
  if (text.find('[') == std::string_view::npos) return links;
  const std::vector<std::size_t> close_bracket = match_pairs(text, '[', ']');
  std::vector<std::size_t> close_paren;
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t open = text.find('[', p);
    if (open == std::string_view::npos) break;
    p = open;
    if (p != 0 && text[p - 1] == '!') {
      ++p;
      continue;
    }
    const std::size_t c = close_bracket[p];
    if (c == kNone) {
      ++p;
      continue;
    }
    if (c + 1 >= text.size() || text[c + 1] != '(' || c + 2 >= text.size()) {
      p = c + 1;
      continue;
    }
    if (close_paren.empty()) close_paren = match_pairs(text, '(', ')');
    const std::size_t e = close_paren[c + 1];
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

std::string rewrite_reference_links(std::string_view text, const LinkLabelMap& labels) {
  std::string out;
  std::size_t copied = 0;
  bool any = false;
  for (const MdLink& link : scan_inline_links(text)) {
    const auto it = labels.find(link.destination);
    if (it == labels.end()) continue;
    if (!any) out.reserve(text.size());
    any = true;
    out.append(text.substr(copied, link.start - copied));
    out += '[';
    out += link.text;
    out += "][";
    append_number(out, it->second);
    out += ']';
    copied = link.end;
  }
  if (!any) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

void rewrite_links_in_items(std::vector<model::ListItem>& items, const LinkLabelMap& labels) {
  std::vector<std::vector<model::ListItem>*> pending{&items};
  while (!pending.empty()) {
    std::vector<model::ListItem>* level = pending.back();
    pending.pop_back();
    for (model::ListItem& item : *level) {
      item.markdown = rewrite_reference_links(item.markdown, labels);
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
  for (const model::Block& block : doc.blocks) {
    for (const MdLink& link : scan_inline_links(block.markdown)) {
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
    for (model::Block& block : doc.blocks) {
      block.markdown = rewrite_reference_links(block.markdown, labels);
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
