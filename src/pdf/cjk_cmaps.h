// The predefined CJK CMaps of PDF (character code -> CID) and the Adobe character collections'
// CID -> Unicode tables, read from generated data, so that CJK fonts without a ToUnicode map
// still give text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/cjk_tables.h"
#include "pdf/cmap.h"

namespace quarvel::pdf {

using CidCollection = cjk::Collection;

// The predefined CMap of that name (a vertical "-V" form maps like its "-H" twin), as an index
// for the calls below; nothing for names it does not know.
std::optional<int> find_predefined_cmap(std::string_view name);

std::vector<CodeSpaceRange> predefined_code_space(int cmap);
CidCollection predefined_collection(int cmap);

// The CID a predefined CMap gives a code; 0 (the missing glyph) when it maps none.
std::uint32_t predefined_cid(int cmap, CharCode code);

// The code point a code of a Unicode CMap (Uni...-UCS2, Uni...-UTF16) stands for; nothing for
// the other CMaps and for codes that are no code point.
std::optional<char32_t> predefined_code_point(int cmap, CharCode code);

// The collection of a CIDSystemInfo (registry "Adobe", ordering "GB1", "CNS1", "Japan1",
// "Korea1"); None for any other.
CidCollection collection_named(std::string_view registry, std::string_view ordering);

// Appends the Unicode text of a CID of the collection as UTF-8 and returns true, or returns
// false when the collection gives it none.
bool append_collection_text(CidCollection collection, std::uint32_t cid, std::string& out);

}  // namespace quarvel::pdf
