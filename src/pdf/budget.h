// The allowance of work one PDF document may cost the object-model reader: decoded bytes and
// records, shared by everything read for the document (content, fonts, CMaps, object streams).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarvel::pdf {

// Decoded content bytes one document may make the reader interpret in all.
inline constexpr std::size_t kMaxDocumentContentBytes = std::size_t{256} << 20;
// Steps of structure one document may make the reader take: page-tree kids followed, streams
// decoded, annotations looked at, fonts built.
inline constexpr std::uint64_t kMaxDocumentItems = 4'000'000;
// Bytes of marked content's replacement text (/ActualText) one document may make the reader
// take: a document's replacement text stands for glyphs it shows, far less than this, and each
// span is read out of the content before the reader can tell whether the page has room for it.
inline constexpr std::uint64_t kMaxDocumentReplacementBytes = std::uint64_t{64} << 20;
// Entries of embedded font programs' character maps one document may make the reader read
// backwards (from glyph to character): a code the map lists one by one counts once, and so does
// a range of codes that go to consecutive glyphs however long it is. And glyph texts it may keep
// from those programs' glyph names.
inline constexpr std::uint64_t kMaxDocumentMapEntries = std::uint64_t{1} << 23;
inline constexpr std::uint64_t kMaxDocumentGlyphTexts = std::uint64_t{1} << 22;

// What reading embedded font programs may still cost; each program read takes off what it does,
// and stops where a count runs out.
struct FontProgramAllowance {
  std::uint64_t map_entries = kMaxDocumentMapEntries;
  std::uint64_t glyph_texts = kMaxDocumentGlyphTexts;
};

struct DocumentBudget {
  std::size_t bytes = 0;
  std::uint64_t items = 0;
  std::uint64_t replacement_bytes = 0;
  FontProgramAllowance font_programs;

  // Counts decoded bytes against the allowance; false once it is spent.
  bool charge_bytes(std::size_t n) {
    if (bytes > kMaxDocumentContentBytes || n > kMaxDocumentContentBytes - bytes) {
      bytes = kMaxDocumentContentBytes + 1;
      return false;
    }
    bytes += n;
    return true;
  }

  // Counts steps against the allowance; false once it is spent.
  bool charge_items(std::uint64_t n) {
    if (items > kMaxDocumentItems || n > kMaxDocumentItems - items) {
      items = kMaxDocumentItems + 1;
      return false;
    }
    items += n;
    return true;
  }

  // Counts replacement text taken against its allowance; false once it is spent.
  bool charge_replacement(std::uint64_t n) {
    if (n > kMaxDocumentReplacementBytes - replacement_bytes) {
      replacement_bytes = kMaxDocumentReplacementBytes;
      return false;
    }
    replacement_bytes += n;
    return true;
  }

  // Bytes that may still be charged.
  std::size_t remaining_bytes() const {
    return bytes >= kMaxDocumentContentBytes ? 0 : kMaxDocumentContentBytes - bytes;
  }

  // Steps that may still be charged.
  std::uint64_t remaining_items() const {
    return items >= kMaxDocumentItems ? 0 : kMaxDocumentItems - items;
  }
};

}  // namespace quarvel::pdf
