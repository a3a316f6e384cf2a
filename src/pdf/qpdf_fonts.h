// Fonts of a PDF read through qpdf: a font dictionary copied into a FontDescription, and the
// per-document cache that builds each font once.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "pdf/budget.h"
#include "pdf/fonts.h"
#include "pdf/qpdf_util.h"

namespace quarvel::pdf {

// What the extractor needs of a font dictionary, copied out of the document.
FontDescription describe_font(QPDFObjectHandle dict);

// The fonts of one document, each built on first use. A font shared through an indirect object
// is built once per document; one written inline in a resource dictionary is keyed by that
// dictionary.
class FontCache {
 public:
  explicit FontCache(DocumentBudget& budget) : budget_(budget) {}

  // The font named `name` (without its slash) in `resources`' /Font dictionary; null when the
  // resources have no such font.
  const Font* font_for(QPDFObjectHandle resources, const std::string& name);

 private:
  DocumentBudget& budget_;
  std::map<std::string, std::unique_ptr<Font>> fonts_;
};

}  // namespace quarvel::pdf
