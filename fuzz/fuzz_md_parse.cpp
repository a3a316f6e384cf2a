// Arbitrary UTF-8 through the Markdown front end: no crash or abort, every source token inside
// the source, block ids consecutive, all text valid UTF-8, document.ir.json written, read back
// and written again to the same bytes, and the compact rewrite and document.md after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "md/markdown.h"
#include "md/markdown_ir.h"
#include "model/record_read.h"
#include "model/record_write.h"
#include "model/unicode.h"

namespace {

namespace model = quarvel::model;

void check(bool ok) {
  if (!ok) std::abort();
}

// "md_{start}_{end}" with start <= end <= size.
bool token_in_source(std::string_view token, std::size_t size) {
  // Rejects any token without the "md_" prefix.
  if (token.substr(0, 3) != "md_") return false;
  token.remove_prefix(3);
  const std::size_t sep = token.find('_');
  // sep == 0 means the start number is empty, and sep + 1 >= size means the end number is empty.
  // Both are rejected.
  if (sep == std::string_view::npos || sep == 0 || sep + 1 >= token.size()) return false;
  auto number = [](std::string_view digits, std::uint64_t* out) {
    std::uint64_t v = 0;
    for (char c : digits) {
      // A value above (UINT64_MAX - 9) / 10 could overflow on the next digit, so such overlong
      // numbers fail instead of wrapping.
      if (c < '0' || c > '9' || v > (UINT64_MAX - 9) / 10) return false;
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    *out = v;
    return true;
  };
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  // For example, "md_3_7" with a source size of 5 fails because 7 > 5.
  return number(token.substr(0, sep), &start) && number(token.substr(sep + 1), &end) &&
         start <= end && end <= size;
}

void check_items_utf8(const std::vector<model::ListItem>& items) {
  // An explicit stack replaces recursion, so deeply nested lists cannot exhaust the call stack.
  // The visiting order does not matter.
  std::vector<const std::vector<model::ListItem>*> pending{&items};
  while (!pending.empty()) {
    const std::vector<model::ListItem>* level = pending.back();
    pending.pop_back();
    for (const model::ListItem& item : *level) {
      check(model::is_valid_utf8(item.text) && model::is_valid_utf8(item.markdown));
      pending.push_back(&item.children);
    }
  }
}

void check_blocks(const model::Document& doc) {
  for (const model::Block& b : doc.blocks) {
    check(model::is_valid_utf8(b.text) && model::is_valid_utf8(b.markdown));
    if (const auto* list = std::get_if<model::block::List>(&b.type)) check_items_utf8(list->items);
    if (const auto* table = std::get_if<model::block::Table>(&b.type)) {
      for (const model::TableCell& cell : table->table.cells)
        check(model::is_valid_utf8(cell.text));
    }
    if (const auto* code = std::get_if<model::block::Code>(&b.type)) {
      // An absent language is accepted.
      check(!code->language || model::is_valid_utf8(*code->language));
    }
    if (const auto* note = std::get_if<model::block::Footnote>(&b.type)) {
      check(model::is_valid_utf8(note->label));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  // Only valid UTF-8 sources are exercised. Other inputs return at once.
  if (!model::is_valid_utf8(source)) return 0;

  model::Document doc =
      quarvel::md::parse_markdown(source, {"input.md", model::Profile::MarkdownCanonical});
  for (std::size_t i = 0; i < doc.blocks.size(); ++i) {
    const model::Block& b = doc.blocks[i];
    // Block ids are numbered from 1 in document order, and each block carries exactly one source
    // token.
    check(b.id == quarvel::md::markdown_block_id(i + 1));
    check(b.source.tokens.size() == 1 && token_in_source(b.source.tokens[0], size));
  }
  check_blocks(doc);

  const std::string first = model::document_to_pretty_json(doc);
  model::JsonResult<model::Document> back = model::read_document_json(first);
  check(back.ok());
  // Writing the read-back document must reproduce the first JSON byte for byte, so one round trip
  // is a fixed point.
  check(model::document_to_pretty_json(back.value()) == first);

  // compact_markdown rewrites doc in place, so the UTF-8 checks run again on the result.
  quarvel::md::compact_markdown(doc, model::Profile::PromptSharp);
  check_blocks(doc);
  const std::string md = quarvel::md::render_canonical_markdown(doc);
  check(model::is_valid_utf8(md));
  // Rendered Markdown is either empty or ends with a newline, and it never contains a carriage
  // return.
  check(md.empty() || (md.back() == '\n' && md.find('\r') == std::string::npos));
  return 0;
}
