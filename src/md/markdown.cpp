#include "md/markdown.h"

namespace quarvel::md {

model::Document parse_markdown(std::string_view, const MarkdownParseOptions& options) {
  model::Document doc;
  doc.source.filename = options.source_filename;
  doc.conversion.profile = options.profile;
  return doc;
}

std::vector<model::Diagnostic> compact_markdown(model::Document& doc, model::Profile profile) {
  doc.conversion.profile = profile;
  return {};
}

std::string render_canonical_markdown(const model::Document&) {
  return {};
}

}  // namespace quarvel::md
