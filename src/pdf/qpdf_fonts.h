// Fonts of a PDF read through qpdf: a font dictionary copied into a FontDescription, and the
// per-document cache that builds each font once and decodes each shared stream once.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>

#include "pdf/budget.h"
#include "pdf/fonts.h"
#include "pdf/qpdf_util.h"

namespace quarvel::pdf {

// The streams of a document's fonts (ToUnicode and encoding CMaps, font programs, CID to glyph
// maps, Type3 glyph procedures) decoded and parsed once each, and their big arrays
// (/Differences, /W) read once each, however many fonts share them, all charged to the
// document's budget.
class FontStreams {
 public:
  explicit FontStreams(DocumentBudget& budget) : budget_(budget) {}

  std::shared_ptr<const ToUnicodeCMap> cmap(QPDFObjectHandle stream);
  std::shared_ptr<const std::vector<std::string>> program_encoding(QPDFObjectHandle stream,
                                                                   FontProgramKind kind);
  std::shared_ptr<const GlyphTexts> glyph_texts(QPDFObjectHandle stream, FontProgramKind kind);
  std::shared_ptr<const std::vector<std::uint16_t>> cid_to_gid(QPDFObjectHandle stream);
  // The glyph box a Type3 glyph procedure declares (d1), if any.
  std::optional<std::array<double, 4>> glyph_box(QPDFObjectHandle proc);
  // An array written in `holder` (or an object of its own) is read once per object.
  std::shared_ptr<const PdfValue> differences(QPDFObjectHandle array, QPDFObjectHandle holder);
  std::shared_ptr<const std::vector<CidWidth>> cid_widths(QPDFObjectHandle array,
                                                          QPDFObjectHandle holder);

  // Whether the budget is spent: a font then reads no more streams or arrays.
  bool spent() const { return spent_; }
  bool charge(std::size_t bytes);
  bool charge_items(std::uint64_t items);

 private:
  std::optional<std::string> read(QPDFObjectHandle stream);

  DocumentBudget& budget_;
  bool spent_ = false;
  std::map<QPDFObjGen, std::shared_ptr<const ToUnicodeCMap>> cmaps_;
  std::map<QPDFObjGen, std::shared_ptr<const std::vector<std::string>>> encodings_;
  std::map<QPDFObjGen, std::shared_ptr<const GlyphTexts>> glyph_texts_;
  std::map<QPDFObjGen, std::shared_ptr<const std::vector<std::uint16_t>>> cid_to_gids_;
  std::map<QPDFObjGen, std::optional<std::array<double, 4>>> glyph_boxes_;
  std::map<QPDFObjGen, std::shared_ptr<const PdfValue>> differences_;
  std::map<QPDFObjGen, std::shared_ptr<const std::vector<CidWidth>>> cid_widths_;
};

// What the extractor needs of a font dictionary, copied out of the document; `streams` decodes
// the streams it refers to.
FontDescription describe_font(QPDFObjectHandle dict, FontStreams& streams);

// The fonts of one document, each built on first use. A font shared through an indirect object
// is built once per document; fonts written inline are told apart by the dictionary itself, and
// inline fonts that are written alike are built once.
class FontCache {
 public:
  explicit FontCache(DocumentBudget& budget) : streams_(budget) {}

  // The font named `name` (without its slash) in `resources`' /Font dictionary; null when the
  // resources have no such font.
  const Font* font_for(QPDFObjectHandle resources, const std::string& name);

  // Fonts built so far. Once a font of an object of its own is built, nothing here reads that
  // object again, so the reader may replace it by null.
  std::size_t built() const { return fonts_.size(); }

 private:
  const Font* build(QPDFObjectHandle dict);

  FontStreams streams_;
  std::map<QPDFObjGen, const Font*> indirect_;
  // By the dictionary object; the handle keeps the object, and so its address, alive.
  std::map<const void*, std::pair<QPDFObjectHandle, const Font*>> direct_;
  // Inline fonts by a digest of their dictionary's text.
  std::map<std::string, const Font*> inline_;
  std::vector<std::unique_ptr<Font>> fonts_;
};

}  // namespace quarvel::pdf
