// The compact rewrite: trimmed block Markdown, numbered reference links for destinations used
// three or more times, and artifact blocks dropped for the compact profiles.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "model/enums.h"
#include "model/records.h"

namespace quarvel::md {

struct MdLink {
  std::string_view text;         // between the brackets, markup included
  std::string_view destination;  // between the parentheses, trimmed; a title belongs to it
  std::size_t start = 0;         // offset of "["
  std::size_t end = 0;           // offset just past ")"
};

using LinkLabelMap = std::map<std::string, std::uint64_t, std::less<>>;

inline constexpr std::string_view kArtifactsStrippedMessage =
    "artifact blocks stripped for compact markdown profile";

// The inline links of `text` in order of their start. Views point into `text`.
std::vector<MdLink> scan_inline_links(std::string_view text);
std::string rewrite_reference_links(std::string_view text, const LinkLabelMap& labels);
void rewrite_links_in_items(std::vector<model::ListItem>& items, const LinkLabelMap& labels);

std::vector<model::Diagnostic> compact_document(model::Document& doc, model::Profile profile);

}  // namespace quarvel::md
