/*
 * Parses Markdown text into a Document. The CommonMark parse result is mapped into blocks and
 * diagnostics, and a parse failure leaves only a single diagnostic with no blocks. The document's
 * metadata is then filled from the SHA-256 of the input. compact_markdown only forwards to
 * compact_document.
 */
#include "md/markdown.h"

#include <utility>

#include "md/canonical.h"
#include "md/cmark_adapter.h"
#include "md/compact.h"
#include "md/markdown_ir.h"
#include "model/ids.h"

namespace quarvel::md {

namespace {

constexpr std::string_view kTooLargeMessage = "markdown input too large to parse";

}  // namespace

model::Document parse_markdown(std::string_view text, const MarkdownParseOptions& options) {
  MarkdownParseState state;
  Result<MdTree, CommonmarkError> tree = parse_commonmark(text);
  if (tree.ok()) {
    map_markdown_tree(state, tree.value());
  } else {
    push_markdown_diagnostic(state, kTooLargeMessage);
  }

  // The id is "md_" plus the first 16 hex digits of the digest, so the same input bytes always
  // give the same id.
  const std::string digest = model::sha256_hex_string(text);
  model::Document doc;
  doc.schema_version = std::string(model::kSchemaVersion);
  doc.document_id = "md_" + digest.substr(0, 16);
  doc.source.filename = options.source_filename;
  doc.source.mime_type = "text/markdown";
  doc.source.bytes_sha256 = digest;
  doc.source.page_count = 1;
  doc.conversion.engine = "quarvel-md";
  doc.conversion.engine_version = "0.1.0";
  doc.conversion.profile = options.profile;
  // A fixed timestamp keeps the output byte-identical across runs, matching deterministic_mode.
  doc.conversion.created_at = "1970-01-01T00:00:00Z";
  doc.conversion.deterministic_mode = true;
  doc.blocks = std::move(state.blocks);
  doc.diagnostics = std::move(state.diagnostics);
  return doc;
}

std::vector<model::Diagnostic> compact_markdown(model::Document& doc, model::Profile profile) {
  return compact_document(doc, profile);
}

}  // namespace quarvel::md
