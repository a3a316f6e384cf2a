// The three entry points of the Markdown front end: Markdown (or plain text) to a Document,
// the compact rewrite that runs before packaging, and the canonical document.md text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/enums.h"
#include "model/records.h"

namespace quarvel::md {

struct MarkdownParseOptions {
  std::string source_filename;  // copied to `source.filename` ("input.md" from the builder)
  model::Profile profile = model::Profile::MarkdownCanonical;
};

// Parses valid UTF-8 of any length into a Document with block ids and byte-range tokens.
// Never fails: what it cannot represent is reported in the returned diagnostics.
model::Document parse_markdown(std::string_view text, const MarkdownParseOptions& options);

// Trims every block's markdown, turns links whose destination is used three or more times into
// numbered reference links (appending one block of definitions), drops artifact blocks for
// every profile but audit_package and sets the conversion profile. Returns the diagnostics
// the caller appends to the document.
std::vector<model::Diagnostic> compact_markdown(model::Document& doc, model::Profile profile);

// The text of document.md: empty, or ending in exactly one line feed.
std::string render_canonical_markdown(const model::Document& doc);

}  // namespace quarvel::md
