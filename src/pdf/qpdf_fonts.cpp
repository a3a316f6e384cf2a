#include "pdf/qpdf_fonts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

#include "pdf/analysis.h"
#include "pdf/pdf_syntax.h"

namespace quarvel::pdf {
namespace {

// Fonts' ToUnicode maps, embedded CMaps and font programs larger than this are not read.
constexpr std::size_t kMaxFontStreamBytes = std::size_t{16} << 20;
// Items of /Differences read: a full encoding takes 256 names and a few codes.
constexpr int kMaxDifferencesItems = 4096;
// Numbers of /W read, those of nested arrays included: a /W that refers to one big array many
// times is read no further than this.
constexpr std::size_t kMaxWidthNumbers = std::size_t{1} << 17;
// Entries of a /CIDToGIDMap read (one per possible CID).
constexpr std::size_t kMaxCidToGid = 65536;

PdfValue differences_value(QPDFObjectHandle array, int n) {
  PdfValue value = array_value();
  value.items.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    QPDFObjectHandle item = array.getArrayItem(i);
    if (item.isNumber()) {
      value.items.push_back(number_value(number_or(item, -1)));
    } else if (item.isName()) {
      value.items.push_back(name_value(name_text(item)));
    } else {
      value.items.push_back(other_value());
    }
  }
  return value;
}

// The glyph box a Type3 glyph procedure declares with "wx wy x0 y0 x1 y1 d1", its first
// operator; nothing for a procedure that starts otherwise (d0 declares no box).
std::optional<std::array<double, 4>> type3_glyph_box(QPDFObjectHandle proc, FontStreams& streams) {
  if (!proc.isStream() || streams.spent()) return std::nullopt;
  // A bitmap glyph of a large font at a high resolution takes some kilobytes; one larger than
  // this gives no box.
  constexpr std::size_t kMaxGlyphBytes = std::size_t{64} << 10;
  std::string head;
  if (decode_stream_within(proc, &head, kMaxGlyphBytes).error) return std::nullopt;
  if (!streams.charge(head.size())) return std::nullopt;
  std::array<double, 6> operands{};
  std::size_t count = 0, pos = 0;
  while (pos < head.size() && count <= 6) {
    while (pos < head.size() && std::isspace(static_cast<unsigned char>(head[pos]))) ++pos;
    std::size_t end = pos;
    while (end < head.size() && !std::isspace(static_cast<unsigned char>(head[end]))) ++end;
    if (end == pos) break;
    const std::string_view word = std::string_view(head).substr(pos, end - pos);
    pos = end;
    if (count == 6) {
      if (word != "d1") return std::nullopt;
      return std::array<double, 4>{operands[2], operands[3], operands[4], operands[5]};
    }
    const auto value = parse_pdf_number(word);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    operands[count++] = *value;
  }
  return std::nullopt;
}

// The boxes of a Type3 font's glyphs at codes 0-31, found through /Differences and /CharProcs.
void read_control_glyph_boxes(QPDFObjectHandle dict, FontStreams& streams, FontDescription& d) {
  QPDFObjectHandle procs = dict_key(dict, "/CharProcs");
  if (!procs.isDictionary() || !d.differences.is_array()) return;
  double code = -1;
  for (const PdfValue& item : d.differences.items) {
    if (item.is_number()) {
      code = item.number;
    } else if (item.is_name()) {
      if (code >= 0 && code < 32 && !item.text.empty()) {
        const auto at = static_cast<std::size_t>(code);
        QPDFObjectHandle proc = dict_key(procs, "/" + item.text);
        d.control_glyphs[at] = proc.isStream();
        d.control_glyph_boxes[at] = streams.glyph_box(proc);
      }
      code += 1;
    }
  }
}

void add_width(std::vector<CidWidth>& widths, double first, double last, double width) {
  if (!(first >= 0 && last >= first && last <= 4294967295.0) || !std::isfinite(width)) return;
  const auto low = static_cast<std::uint32_t>(first), high = static_cast<std::uint32_t>(last);
  // Neighbouring CIDs of one width become one range.
  if (!widths.empty() && widths.back().width == width && widths.back().last != 0xFFFFFFFF &&
      widths.back().last + 1 == low) {
    widths.back().last = high;
    return;
  }
  widths.push_back({low, high, width});
}

// A composite font's /W: "c [w1 w2 ...]" and "c_first c_last w" entries, read in place, at most
// `budget` numbers, which the read lowers.
std::vector<CidWidth> read_cid_widths(QPDFObjectHandle w, std::size_t& budget) {
  std::vector<CidWidth> widths;
  const int n = w.getArrayNItems();
  int i = 0;
  while (i < n && budget > 0) {
    QPDFObjectHandle first = w.getArrayItem(i);
    if (!first.isNumber()) break;
    const double start = first.getNumericValue();
    QPDFObjectHandle next = i + 1 < n ? w.getArrayItem(i + 1) : QPDFObjectHandle::newNull();
    if (next.isArray()) {
      const int count = next.getArrayNItems();
      for (int j = 0; j < count && budget > 0; ++j, --budget) {
        QPDFObjectHandle width = next.getArrayItem(j);
        if (width.isNumber()) add_width(widths, start + j, start + j, width.getNumericValue());
      }
      i += 2;
    } else if (i + 2 < n && next.isNumber() && w.getArrayItem(i + 2).isNumber()) {
      add_width(widths, start, next.getNumericValue(), w.getArrayItem(i + 2).getNumericValue());
      budget = budget > 3 ? budget - 3 : 0;
      i += 3;
    } else {
      break;
    }
  }
  widths.shrink_to_fit();
  return widths;
}

std::string string_text(QPDFObjectHandle value) {
  return value.isString() ? value.getStringValue() : std::string();
}

// The embedded program of a font descriptor, if any: its stream and kind.
std::optional<std::pair<QPDFObjectHandle, FontProgramKind>> font_program(
    QPDFObjectHandle descriptor) {
  QPDFObjectHandle file = dict_key(descriptor, "/FontFile");
  if (file.isStream()) return std::pair{file, FontProgramKind::Type1};
  file = dict_key(descriptor, "/FontFile2");
  if (file.isStream()) return std::pair{file, FontProgramKind::TrueType};
  file = dict_key(descriptor, "/FontFile3");
  if (file.isStream()) {
    const std::string subtype = name_text(dict_key(file.getDict(), "/Subtype"));
    if (subtype == "OpenType") return std::pair{file, FontProgramKind::OpenType};
    return std::pair{file, FontProgramKind::Cff};
  }
  return std::nullopt;
}

void describe_composite(QPDFObjectHandle dict, FontStreams& streams, FontDescription& d) {
  QPDFObjectHandle descendants = dict_key(dict, "/DescendantFonts");
  QPDFObjectHandle cid_font = descendants.isArray() && descendants.getArrayNItems() > 0
                                  ? descendants.getArrayItem(0)
                                  : QPDFObjectHandle::newNull();
  QPDFObjectHandle widths = dict_key(cid_font, "/W");
  if (widths.isArray()) {
    if (auto shared = streams.cid_widths(widths, cid_font)) {
      // Each font builds its advances from the ranges.
      if (streams.charge_items(shared->size())) d.cid_widths = *shared;
    }
  }
  d.default_width = number_or(dict_key(cid_font, "/DW"), 1000);
  QPDFObjectHandle info = dict_key(cid_font, "/CIDSystemInfo");
  d.collection = collection_named(string_text(dict_key(info, "/Registry")),
                                  string_text(dict_key(info, "/Ordering")));
  QPDFObjectHandle descriptor = dict_key(cid_font, "/FontDescriptor");
  d.flags = static_cast<int>(std::clamp(number_or(dict_key(descriptor, "/Flags"), 0), 0.0, 1e9));
  // A font of an Adobe collection gets its text from the collection; any other from its
  // program's own glyph names and character map.
  if (d.collection != CidCollection::None || streams.spent()) return;
  const auto program = font_program(descriptor);
  if (!program) return;
  d.glyph_texts = streams.glyph_texts(program->first, program->second);
  d.cid_to_gid = streams.cid_to_gid(dict_key(cid_font, "/CIDToGIDMap"));
}

// The object an array is kept under: itself when it is an object of its own, else the object
// that holds it; none when both are written inline.
std::optional<QPDFObjGen> shared_key(QPDFObjectHandle array, QPDFObjectHandle holder) {
  if (array.isIndirect()) return array.getObjGen();
  if (holder.isIndirect()) return holder.getObjGen();
  return std::nullopt;
}

}  // namespace

bool FontStreams::charge(std::size_t bytes) {
  if (!spent_ && !budget_.charge_bytes(bytes)) spent_ = true;
  return !spent_;
}

bool FontStreams::charge_items(std::uint64_t items) {
  if (!spent_ && !budget_.charge_items(items)) spent_ = true;
  return !spent_;
}

std::optional<std::string> FontStreams::read(QPDFObjectHandle stream) {
  if (spent_ || !stream.isStream()) return std::nullopt;
  std::string data;
  if (decode_stream(stream, &data, kMaxFontStreamBytes)) return std::nullopt;
  if (!charge(data.size())) return std::nullopt;
  return data;
}

std::shared_ptr<const ToUnicodeCMap> FontStreams::cmap(QPDFObjectHandle stream) {
  if (!stream.isStream()) return nullptr;
  const QPDFObjGen id = stream.getObjGen();
  if (const auto it = cmaps_.find(id); it != cmaps_.end()) return it->second;
  std::shared_ptr<const ToUnicodeCMap> parsed;
  if (auto data = read(stream)) {
    auto cmap = std::make_shared<ToUnicodeCMap>(parse_cmap(*data));
    if (charge(cmap->footprint())) parsed = std::move(cmap);
  }
  cmaps_.emplace(id, parsed);
  return parsed;
}

std::shared_ptr<const std::vector<std::string>> FontStreams::program_encoding(
    QPDFObjectHandle stream, FontProgramKind kind) {
  const QPDFObjGen id = stream.getObjGen();
  if (const auto it = encodings_.find(id); it != encodings_.end()) return it->second;
  std::shared_ptr<const std::vector<std::string>> names;
  if (auto data = read(stream)) {
    auto parsed = std::make_shared<std::vector<std::string>>(
        pdf::program_encoding(kind, *data, budget_.font_programs));
    std::size_t bytes = sizeof(*parsed);
    for (const std::string& name : *parsed) bytes += sizeof(name) + name.capacity();
    if (charge(bytes)) names = std::move(parsed);
  }
  encodings_.emplace(id, names);
  return names;
}

std::shared_ptr<const GlyphTexts> FontStreams::glyph_texts(QPDFObjectHandle stream,
                                                           FontProgramKind kind) {
  const QPDFObjGen id = stream.getObjGen();
  if (const auto it = glyph_texts_.find(id); it != glyph_texts_.end()) return it->second;
  std::shared_ptr<const GlyphTexts> texts;
  if (auto data = read(stream)) {
    auto parsed =
        std::make_shared<GlyphTexts>(program_glyph_texts(kind, *data, budget_.font_programs));
    if (!parsed->empty() && charge(parsed->footprint())) texts = std::move(parsed);
  }
  glyph_texts_.emplace(id, texts);
  return texts;
}

std::optional<std::array<double, 4>> FontStreams::glyph_box(QPDFObjectHandle proc) {
  if (!proc.isStream()) return std::nullopt;
  const QPDFObjGen id = proc.getObjGen();
  if (const auto it = glyph_boxes_.find(id); it != glyph_boxes_.end()) return it->second;
  const auto box = type3_glyph_box(proc, *this);
  glyph_boxes_.emplace(id, box);
  return box;
}

std::shared_ptr<const std::vector<std::uint16_t>> FontStreams::cid_to_gid(QPDFObjectHandle stream) {
  if (!stream.isStream()) return nullptr;
  const QPDFObjGen id = stream.getObjGen();
  if (const auto it = cid_to_gids_.find(id); it != cid_to_gids_.end()) return it->second;
  std::shared_ptr<const std::vector<std::uint16_t>> map;
  if (!spent_) {
    // A map longer than the limit is read up to it.
    std::string data;
    decode_stream(stream, &data, 2 * kMaxCidToGid);
    if (data.size() >= 2 && charge(data.size())) {
      auto glyphs = std::make_shared<std::vector<std::uint16_t>>();
      glyphs->reserve(data.size() / 2);
      for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        glyphs->push_back(static_cast<std::uint16_t>((static_cast<unsigned char>(data[i]) << 8) |
                                                     static_cast<unsigned char>(data[i + 1])));
      }
      map = std::move(glyphs);
    }
  }
  cid_to_gids_.emplace(id, map);
  return map;
}

std::shared_ptr<const PdfValue> FontStreams::differences(QPDFObjectHandle array,
                                                         QPDFObjectHandle holder) {
  const auto key = shared_key(array, holder);
  if (key) {
    if (const auto it = differences_.find(*key); it != differences_.end()) return it->second;
  }
  std::shared_ptr<const PdfValue> value;
  const int n = std::clamp(array.getArrayNItems(), 0, kMaxDifferencesItems);
  if (charge_items(static_cast<std::uint64_t>(n))) {
    value = std::make_shared<const PdfValue>(differences_value(array, n));
  }
  if (key) differences_.emplace(*key, value);
  return value;
}

std::shared_ptr<const std::vector<CidWidth>> FontStreams::cid_widths(QPDFObjectHandle array,
                                                                     QPDFObjectHandle holder) {
  const auto key = shared_key(array, holder);
  if (key) {
    if (const auto it = cid_widths_.find(*key); it != cid_widths_.end()) return it->second;
  }
  std::shared_ptr<const std::vector<CidWidth>> widths;
  if (!spent_) {
    // Read no more numbers, nested ones included, than the budget has steps left for.
    const auto allowed = static_cast<std::size_t>(
        std::min<std::uint64_t>(kMaxWidthNumbers, budget_.remaining_items()));
    std::size_t left = allowed;
    widths = std::make_shared<const std::vector<CidWidth>>(read_cid_widths(array, left));
    charge_items(allowed - left);
  }
  if (key) cid_widths_.emplace(*key, widths);
  return widths;
}

FontDescription describe_font(QPDFObjectHandle dict, FontStreams& streams) {
  FontDescription d;
  d.subtype = name_text(dict_key(dict, "/Subtype"));
  d.base_font = name_text(dict_key(dict, "/BaseFont"));
  QPDFObjectHandle encoding = dict_key(dict, "/Encoding");
  if (encoding.isName()) {
    d.encoding_name = name_text(encoding);
  } else if (encoding.isStream()) {
    d.encoding_cmap = streams.cmap(encoding);
  } else if (encoding.isDictionary()) {
    d.encoding_name = name_text(dict_key(encoding, "/BaseEncoding"));
    QPDFObjectHandle differences = dict_key(encoding, "/Differences");
    if (differences.isArray()) {
      if (auto shared = streams.differences(differences, encoding)) {
        // Each font builds its encoding from the items.
        if (streams.charge_items(shared->items.size())) d.differences = *shared;
      }
    }
  }
  d.to_unicode_cmap = streams.cmap(dict_key(dict, "/ToUnicode"));
  if (d.subtype == "Type0") {
    describe_composite(dict, streams, d);
    return d;
  }
  d.first_char =
      static_cast<int>(std::clamp(number_or(dict_key(dict, "/FirstChar"), 0), -1e6, 1e6));
  QPDFObjectHandle widths = dict_key(dict, "/Widths");
  if (widths.isArray()) {
    const int n = std::min(widths.getArrayNItems(), 256 * 4);
    for (int i = 0; i < n; ++i) d.widths.push_back(number_or(widths.getArrayItem(i), 0));
  }
  QPDFObjectHandle descriptor = dict_key(dict, "/FontDescriptor");
  d.missing_width = number_or(dict_key(descriptor, "/MissingWidth"), 0);
  d.flags = static_cast<int>(std::clamp(number_or(dict_key(descriptor, "/Flags"), 0), 0.0, 1e9));
  if (d.subtype == "Type3") {
    QPDFObjectHandle matrix = dict_key(dict, "/FontMatrix");
    if (matrix.isArray() && matrix.getArrayNItems() >= 6) {
      for (int i = 0; i < 6; ++i) {
        d.font_matrix[static_cast<std::size_t>(i)] = number_or(matrix.getArrayItem(i), 0);
      }
    }
    QPDFObjectHandle box = dict_key(dict, "/FontBBox");
    if (box.isArray() && box.getArrayNItems() >= 4) {
      for (int i = 0; i < 4; ++i) {
        d.font_bbox[static_cast<std::size_t>(i)] = number_or(box.getArrayItem(i), 0);
      }
    }
    read_control_glyph_boxes(dict, streams, d);
    return d;
  }
  // Without a named base encoding, an embedded program's own encoding applies.
  if (d.encoding_name.empty()) {
    if (const auto program = font_program(descriptor)) {
      if (auto names = streams.program_encoding(program->first, program->second)) {
        d.builtin_encoding = *names;
      }
    }
  }
  return d;
}

const Font* FontCache::build(QPDFObjectHandle dict) {
  // A font whose objects are too damaged to read decodes with the default font.
  FontDescription description;
  try {
    description = describe_font(dict, streams_);
  } catch (const std::exception&) {
    description = FontDescription{};
    description.subtype = "Type1";
    description.base_font = "Helvetica";
  }
  fonts_.push_back(std::make_unique<Font>(build_font(description)));
  streams_.charge(fonts_.back()->footprint());
  return fonts_.back().get();
}

const Font* FontCache::font_for(QPDFObjectHandle resources, const std::string& name) {
  QPDFObjectHandle dict = dict_key(dict_key(resources, "/Font"), "/" + name);
  // A font built before is found by its object alone, without reading the object again: the
  // reader may have let go of it (see built()).
  if (dict.isIndirect()) {
    if (const auto it = indirect_.find(dict.getObjGen()); it != indirect_.end()) {
      return it->second;
    }
  }
  if (!dict.isDictionary()) return nullptr;
  if (dict.isIndirect()) {
    const QPDFObjGen id = dict.getObjGen();
    const Font* font = build(dict);
    indirect_.emplace(id, font);
    return font;
  }
  // Inline dictionaries all have object number 0: they are told apart by the object itself,
  // and those written alike share one font.
  const void* object = dict.getObjectPtr();
  if (const auto it = direct_.find(object); it != direct_.end()) return it->second.second;
  const std::string text = dict.unparse();
  streams_.charge(text.size());
  std::string digest = pdf_sha256_hex(text);
  const Font* font = nullptr;
  if (const auto it = inline_.find(digest); it != inline_.end()) {
    font = it->second;
  } else {
    font = build(dict);
    inline_.emplace(std::move(digest), font);
  }
  direct_.emplace(object, std::pair{dict, font});
  return font;
}

}  // namespace quarvel::pdf
