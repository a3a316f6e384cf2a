// The text scan of a PDF file and its hand-off to the object-model reader.
#include "pdf/analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "model/ids.h"
#include "pdf/capped_diagnostics.h"
#include "pdf/content.h"
#include "pdf/page_geometry.h"
#include "pdf/pdf_syntax.h"

namespace quarvel::pdf {
namespace {

// Page-tree levels the walk follows; deeper trees go to the object model.
constexpr std::size_t kMaxTreeDepth = 256;

PdfBackendError malformed(std::string message) {
  return PdfBackendError{pdf_error::Malformed{std::move(message)}};
}

// One "N G obj ... endobj" of the file.
struct ObjectEntry {
  std::uint32_t number = 0;
  std::size_t position = 0;
  std::string_view body;  // between " obj" and "endobj", white space trimmed
};

struct ObjectTable {
  std::vector<ObjectEntry> by_number;  // the last body of each number, ascending
  bool complete = true;                // false when an object could not be read

  std::optional<std::string_view> body(std::uint32_t number) const {
    auto it = std::lower_bound(by_number.begin(), by_number.end(), number,
                               [](const ObjectEntry& e, std::uint32_t n) { return e.number < n; });
    if (it == by_number.end() || it->number != number) return std::nullopt;
    return it->body;
  }

  // A reference is replaced by the body of the object it names; anything else is itself.
  std::optional<std::string_view> resolve(std::string_view value) const {
    if (auto ref = parse_reference(value)) return body(ref->number);
    return value;
  }

  std::optional<std::string_view> resolve_dict(std::string_view value) const {
    auto resolved = resolve(value);
    if (!resolved) return std::nullopt;
    return leading_dict(*resolved);
  }
};

// Finds every " obj" in one forward pass. The object number is the first word of the line the
// occurrence stands on, so each line's first word is found once, however many objects share it.
ObjectTable scan_objects(std::string_view text) {
  ObjectTable table;
  std::size_t pos = 0;
  std::size_t line_start = 0;
  std::size_t seen = 0;  // line ends before this position are accounted for
  std::optional<std::pair<std::size_t, std::size_t>> first_word;  // of the line at line_start
  while (true) {
    const std::size_t occurrence = text.find(" obj", pos);
    if (occurrence == std::string_view::npos) break;
    for (; seen < occurrence; ++seen) {
      if (text[seen] == '\n' || text[seen] == '\r') {
        line_start = seen + 1;
        first_word.reset();
      }
    }
    if (!first_word) {
      std::size_t b = line_start;
      while (b < text.size() && is_pdf_space(static_cast<unsigned char>(text[b]))) ++b;
      std::size_t e = b;
      while (e < text.size() && !is_pdf_space(static_cast<unsigned char>(text[e]))) ++e;
      first_word.emplace(b, e);
    }
    const auto [word_begin, word_end] = *first_word;
    std::optional<std::uint32_t> number;
    if (word_begin < occurrence) {
      number = parse_unsigned_word(text.substr(word_begin, word_end - word_begin));
    }
    if (!number) {
      table.complete = false;  // "object id missing"
      pos = occurrence + 4;
      continue;
    }
    const std::size_t end = text.find("endobj", occurrence + 4);
    if (end == std::string_view::npos) {
      table.complete = false;  // "object N missing endobj"
      break;
    }
    table.by_number.push_back(
        {*number, occurrence, trim_pdf_space(text.substr(occurrence + 4, end - occurrence - 4))});
    pos = end + 6;
  }
  if (table.by_number.empty()) table.complete = false;  // "no indirect objects found"
  // A later object with the same number replaces the earlier one: after a stable sort by
  // number, the last of each run of equal numbers is kept.
  std::vector<ObjectEntry>& objects = table.by_number;
  std::stable_sort(objects.begin(), objects.end(),
                   [](const ObjectEntry& a, const ObjectEntry& b) { return a.number < b.number; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (i + 1 < objects.size() && objects[i + 1].number == objects[i].number) continue;
    objects[kept++] = objects[i];
  }
  objects.resize(kept);
  return table;
}

// The first line without "%PDF-", ended by a carriage return or a line feed.
std::string read_version(std::string_view text) {
  std::string_view line = text.substr(5);
  line = line.substr(0, std::min(line.find_first_of("\r\n"), line.size()));
  line = line.substr(0, std::min(line.size(), kMaxInfoTextBytes + 4));
  return truncate_utf8(lossy_utf8(line), kMaxInfoTextBytes);
}

// The trailer dictionary after the last "trailer" keyword, else the dictionary of the last
// cross-reference stream in the file. Only the last keyword is tried, so that a file full of
// broken trailers costs one pass; the search goes backward once over words such as "trailerX".
std::optional<std::string_view> find_trailer(std::string_view text, const ObjectTable& table) {
  std::size_t pos = text.rfind("trailer");
  while (pos != std::string_view::npos && !is_pdf_keyword_at(text, "trailer", pos)) {
    pos = pos == 0 ? std::string_view::npos : text.rfind("trailer", pos - 1);
  }
  if (pos != std::string_view::npos) {
    if (auto dict = leading_dict(text.substr(pos + 7))) return dict;
  }
  const ObjectEntry* xref = nullptr;
  for (const ObjectEntry& e : table.by_number) {
    auto dict = leading_dict(e.body);
    if (!dict) continue;
    auto type = dict_get(*dict, "Type");
    if (type && *type == "/XRef" && (xref == nullptr || e.position > xref->position)) xref = &e;
  }
  if (xref == nullptr) return std::nullopt;
  return leading_dict(xref->body);
}

// A /P value as the signed 32-bit flags; the unsigned 32-bit form is read as its signed value.
std::optional<std::int32_t> parse_permissions(std::string_view word) {
  word = trim_pdf_space(word);
  bool negative = false;
  if (!word.empty() && (word[0] == '-' || word[0] == '+')) {
    negative = word[0] == '-';
    word.remove_prefix(1);
  }
  if (word.empty() || word[0] == '+') return std::nullopt;
  const auto magnitude = parse_unsigned_word(word);
  if (!magnitude) return std::nullopt;
  const std::int64_t value = negative ? -std::int64_t{*magnitude} : std::int64_t{*magnitude};
  if (value < std::numeric_limits<std::int32_t>::min()) return std::nullopt;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// A string object's text: a literal or hexadecimal string, terminated.
std::optional<std::string> read_text_string(std::string_view value) {
  value = trim_pdf_space(value);
  if (value.empty()) return std::nullopt;
  DecodedString s;
  if (value[0] == '(') {
    s = parse_pdf_literal_string(value, 1);
  } else if (value[0] == '<' && !value.starts_with("<<")) {
    s = parse_pdf_hex_string(value, 1);
  } else {
    return std::nullopt;
  }
  if (!s.terminated) return std::nullopt;
  return decode_pdf_text_string(s.bytes);
}

std::string clean_producer(std::string_view producer) {
  return truncate_utf8(normalize_pdf_text(producer), kMaxInfoTextBytes);
}

// What the scan learned of the document, before pages.
struct DocumentFacts {
  bool trailer_found = false;
  bool encrypted = false;
  std::optional<bool> extraction_allowed;  // from the encryption dictionary's /P
  std::optional<std::string> producer;
  std::optional<std::string_view> root;  // the trailer's /Root value
};

DocumentFacts read_document_facts(std::string_view text, const ObjectTable& table) {
  DocumentFacts facts;
  const auto trailer = find_trailer(text, table);
  if (!trailer) return facts;
  facts.trailer_found = true;
  facts.root = dict_get(*trailer, "Root");
  if (auto encrypt = dict_get(*trailer, "Encrypt")) {
    facts.encrypted = true;
    if (auto dict = table.resolve_dict(*encrypt)) {
      if (auto p = dict_get(*dict, "P")) {
        if (auto flags = parse_permissions(*p)) facts.extraction_allowed = (*flags & 16) != 0;
      }
    }
    return facts;  // strings of an encrypted file are ciphertext: no producer
  }
  if (auto info_value = dict_get(*trailer, "Info")) {
    if (auto info = table.resolve_dict(*info_value)) {
      if (auto value = dict_get(*info, "Producer")) {
        if (auto resolved = table.resolve(*value)) {
          if (auto producer = read_text_string(*resolved))
            facts.producer = clean_producer(*producer);
        }
      }
    }
  }
  return facts;
}

// A leaf of the page tree with what it inherits.
struct PageNode {
  std::string_view dict;
  std::optional<std::string_view> media_box;
  std::optional<std::string_view> crop_box;
  std::optional<std::string_view> resources;
};

// The leaves of the page tree from /Root -> /Pages, in order; none when the walk cannot be
// completed (a missing or odd node, a loop, a node met twice, a tree too deep).
std::optional<std::vector<PageNode>> walk_page_tree(const ObjectTable& table,
                                                    std::string_view root_value,
                                                    ContentBudget& budget) {
  const auto catalog = table.resolve_dict(root_value);
  if (!catalog) return std::nullopt;
  const auto pages_value = dict_get(*catalog, "Pages");
  if (!pages_value) return std::nullopt;
  const auto pages_ref = parse_reference(*pages_value);
  if (!pages_ref) return std::nullopt;

  struct Pending {
    std::uint32_t number;
    std::optional<std::string_view> media_box;
    std::optional<std::string_view> crop_box;
    std::optional<std::string_view> resources;
    std::size_t depth;
  };
  std::vector<Pending> stack{{pages_ref->number, std::nullopt, std::nullopt, std::nullopt, 0}};
  std::unordered_set<std::uint32_t> visited;
  std::vector<PageNode> leaves;
  while (!stack.empty()) {
    Pending node = stack.back();
    stack.pop_back();
    if (!visited.insert(node.number).second || node.depth > kMaxTreeDepth) return std::nullopt;
    const auto body = table.body(node.number);
    if (!body) return std::nullopt;
    const auto dict = leading_dict(*body);
    if (!dict || !budget.spend_bytes(dict->size())) return std::nullopt;
    const auto type = dict_get(*dict, "Type");
    if (!type) return std::nullopt;
    auto media_box = dict_get(*dict, "MediaBox");
    if (!media_box) media_box = node.media_box;
    auto crop_box = dict_get(*dict, "CropBox");
    if (!crop_box) crop_box = node.crop_box;
    auto resources = dict_get(*dict, "Resources");
    if (!resources) resources = node.resources;
    if (*type == "/Page") {
      leaves.push_back({*dict, media_box, crop_box, resources});
      continue;
    }
    if (*type != "/Pages") return std::nullopt;
    const auto kids_value = dict_get(*dict, "Kids");
    if (!kids_value) return std::nullopt;
    const auto kids_text = table.resolve(*kids_value);
    if (!kids_text) return std::nullopt;
    if (!budget.spend_bytes(kids_text->size())) return std::nullopt;
    const auto kids = parse_reference_array(*kids_text);
    if (!kids) return std::nullopt;
    for (auto it = kids->rbegin(); it != kids->rend(); ++it) {
      stack.push_back({it->number, media_box, crop_box, resources, node.depth + 1});
    }
  }
  return leaves;
}

// A value written as a PDF number: an optional sign, then digits with at most one decimal
// point, white space around it aside; none for anything else.
std::optional<double> plain_pdf_number(std::string_view value) {
  value = trim_pdf_space(value);
  std::string_view digits = value;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  bool digit = false;
  bool point = false;
  for (const char c : digits) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  const auto n = parse_pdf_number(value);
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

// The leading numbers of an array written as "[" PDF numbers "]".
struct LeadingNumbers {
  bool plain = false;  // false when the value is no such array, or a word read is no number
  std::vector<double> numbers;
  std::size_t bytes_read = 0;  // of the value, whether or not it is plain
};

// The first `max` numbers of the array `value` (all of them when it holds fewer). Words after
// them are not read, so a huge array costs no more than its start.
LeadingNumbers plain_number_array(std::string_view value, std::size_t max) {
  LeadingNumbers out;
  const std::string_view array = trim_pdf_space(value);
  if (array.size() < 2 || array.front() != '[' || array.back() != ']') return out;
  const std::string_view inside = array.substr(1, array.size() - 2);
  std::size_t i = 0;
  out.plain = true;
  while (out.numbers.size() < max) {
    while (i < inside.size() && is_pdf_space(static_cast<unsigned char>(inside[i]))) ++i;
    std::size_t end = i;
    while (end < inside.size() && !is_pdf_space(static_cast<unsigned char>(inside[end]))) ++end;
    if (end == i) break;
    const auto n = plain_pdf_number(inside.substr(i, end - i));
    i = end;
    if (!n) {
      out.plain = false;
      break;
    }
    out.numbers.push_back(*n);
  }
  out.bytes_read = static_cast<std::size_t>(inside.data() + i - value.data());
  return out;
}

// A page box written plainly, as four numbers spanning some area; none for anything else.
std::optional<PageArea> plain_box(std::string_view value) {
  const LeadingNumbers read = plain_number_array(value, 5);
  if (!read.plain || read.numbers.size() != 4) return std::nullopt;
  const std::vector<double>& n = read.numbers;
  const PageArea area{std::fmin(n[0], n[2]), std::fmin(n[1], n[3]), std::fmax(n[0], n[2]),
                      std::fmax(n[1], n[3])};
  if (!(area.x1 > area.x0) || !(area.y1 > area.y0)) return std::nullopt;
  return area;
}

// The page box: absolute sizes, lower-left origin; 612 x 792 pt at 0, 0 when absent or odd.
// The visible part is the CropBox clipped to the MediaBox, as viewers show it: the MediaBox
// when they do not overlap, either one when the other is absent; it is left unknown when a box
// is there but is not written plainly. None when the document is over its budget (pages may
// share one huge box value).
std::optional<PageFrame> page_frame(const ObjectTable& table, const PageNode& node,
                                    std::uint32_t page_index, ContentBudget& budget) {
  PageFrame frame;
  frame.page_index = page_index;
  std::optional<PageArea> media;
  std::optional<PageArea> crop;
  bool odd_box = false;
  for (const auto& [value, area] :
       {std::pair{node.media_box, &media}, std::pair{node.crop_box, &crop}}) {
    if (!value) continue;
    const auto box = table.resolve(*value);
    if (box && !budget.spend_bytes(box->size())) return std::nullopt;
    *area = box ? plain_box(*box) : std::nullopt;
    odd_box = odd_box || !*area;
  }
  if (odd_box) {
    frame.visible.reset();
  } else if (media && crop) {
    const PageArea clipped{std::fmax(crop->x0, media->x0), std::fmax(crop->y0, media->y0),
                           std::fmin(crop->x1, media->x1), std::fmin(crop->y1, media->y1)};
    frame.visible = clipped.x1 > clipped.x0 && clipped.y1 > clipped.y0 ? clipped : *media;
  } else if (media || crop) {
    frame.visible = media ? *media : *crop;
  }

  if (!node.media_box) return frame;
  const auto box = table.resolve(*node.media_box);
  if (!box) return frame;
  const std::string_view value = trim_pdf_space(*box);
  if (value.size() < 2 || value.front() != '[' || value.back() != ']') return frame;
  const std::vector<double> n = parse_number_list(value.substr(1, value.size() - 2));
  if (n.size() < 4) return frame;
  frame.origin_x = std::fmin(n[0], n[2]);
  frame.origin_y = std::fmin(n[1], n[3]);
  frame.width = to_milli(std::fabs(n[2] - n[0]));
  frame.height = to_milli(std::fabs(n[3] - n[1]));
  return frame;
}

// Whether the page lists annotations: their appearances, and the values a form's fields show,
// are drawn over the page's content, which only the object model follows. An empty list is
// none.
bool has_annotations(const ObjectTable& table, const PageNode& node) {
  const auto value = dict_get(node.dict, "Annots");
  if (!value) return false;
  const auto list = table.resolve(*value);
  if (!list) return true;
  const std::string_view text = trim_pdf_space(*list);
  const bool empty = text.size() >= 2 && text.front() == '[' && text.back() == ']' &&
                     trim_pdf_space(text.substr(1, text.size() - 2)).empty();
  return !empty;
}

// The data of the page's single unfiltered content stream; none for anything else. Its
// dictionary is charged to the budget, since pages may share one stream.
std::optional<std::string_view> page_stream(const ObjectTable& table, const PageNode& node,
                                            ContentBudget& budget, bool& over_budget) {
  const auto contents = dict_get(node.dict, "Contents");
  if (!contents) return std::nullopt;
  const auto ref = parse_reference(*contents);
  if (!ref) return std::nullopt;
  const auto body = table.body(ref->number);
  if (!body) return std::nullopt;
  const auto dict = leading_dict(*body);
  if (!dict) return std::nullopt;
  if (!budget.spend_bytes(dict->size())) {
    over_budget = true;
    return std::nullopt;
  }
  if (dict_get(*dict, "Filter")) return std::nullopt;
  std::string_view rest =
      body->substr(static_cast<std::size_t>(dict->data() - body->data()) + dict->size());
  rest = rest.substr(std::min(rest.size(), rest.find_first_not_of(" \t\r\n\f", 0)));
  if (!rest.starts_with("stream")) return std::nullopt;
  rest.remove_prefix(6);
  if (rest.starts_with("\r\n")) {
    rest.remove_prefix(2);
  } else if (rest.starts_with("\n") || rest.starts_with("\r")) {
    rest.remove_prefix(1);
  }
  const std::size_t end = rest.find("endstream");
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view data = rest.substr(0, end);
  while (!data.empty() && (data.back() == '\r' || data.back() == '\n')) data.remove_suffix(1);
  return data;
}

// What the pages' resources name, read for the whole document: pages share resource
// dictionaries, so each dictionary found and each name looked up in one is charged to the budget
// once, however many pages or operators use it.
class ResourceReader {
 public:
  ResourceReader(const ObjectTable& table, ContentBudget& budget)
      : table_(table), budget_(budget) {}

  bool over_budget() const { return over_budget_; }

  // Whether the XObject `name` of the resources is an image.
  XObjectKind xobject(std::optional<std::string_view> resources, std::string_view name) {
    const auto object = named_object(resources, "XObject", name);
    if (!object) return XObjectKind::Other;
    return memo(xobjects_, *object, [&] {
      const auto dict = this->dict(*object);
      const auto subtype = dict ? charged_get(*dict, "Subtype") : std::nullopt;
      return subtype && *subtype == "/Image" ? XObjectKind::Image : XObjectKind::Other;
    });
  }

  FontKind font(std::optional<std::string_view> resources, std::string_view name) {
    const auto object = named_object(resources, "Font", name);
    if (!object) return FontKind::Other;
    return memo(fonts_, *object, [&] {
      const auto dict = this->dict(*object);
      return dict ? classify_font(*dict) : FontKind::Other;
    });
  }

 private:
  // The body of the object `name` in the resources' subdictionary `category`.
  std::optional<std::string_view> named_object(std::optional<std::string_view> resources,
                                               std::string_view category, std::string_view name) {
    // A name longer than a PDF name may be is none a reader finds.
    constexpr std::size_t kMaxNameBytes = 127;
    if (!resources || name.size() > kMaxNameBytes) return std::nullopt;
    const auto resource_dict = dict(*resources);
    if (!resource_dict) return std::nullopt;
    const auto category_value = lookup(*resource_dict, category);
    if (!category_value) return std::nullopt;
    const auto category_dict = dict(*category_value);
    if (!category_dict) return std::nullopt;
    const auto value = lookup(*category_dict, name);
    if (!value) return std::nullopt;
    return table_.resolve(*value);
  }

  // Lookups remembered at most; past this the memory is cleared and lookups are made (and
  // charged) again, so that a document of many small resource dictionaries stays small.
  static constexpr std::size_t kMaxRemembered = 1 << 16;

  void make_room() {
    if (dicts_.size() + entries_.size() + xobjects_.size() + fonts_.size() < kMaxRemembered) {
      return;
    }
    dicts_.clear();
    entries_.clear();
    xobjects_.clear();
    fonts_.clear();
  }

  // The dictionary `value` is or names; each one is found and charged once.
  std::optional<std::string_view> dict(std::string_view value) {
    const auto body = table_.resolve(value);
    if (!body || body->empty()) return std::nullopt;
    make_room();
    auto [it, inserted] = dicts_.try_emplace(body->data());
    if (inserted) {
      it->second = leading_dict(*body);
      if (it->second && !budget_.spend_bytes(it->second->size())) {
        over_budget_ = true;
        it->second.reset();
      }
    }
    return it->second;
  }

  // dict_get, remembered per dictionary and key.
  std::optional<std::string_view> lookup(std::string_view dict, std::string_view key) {
    make_room();
    auto [it, inserted] = entries_.try_emplace(Key{dict.data(), std::string(key)});
    if (inserted) it->second = charged_get(dict, key);
    return it->second;
  }

  std::optional<std::string_view> charged_get(std::string_view dict, std::string_view key) {
    if (!budget_.spend_bytes(dict.size())) {
      over_budget_ = true;
      return std::nullopt;
    }
    return dict_get(dict, key);
  }

  // The kind of an object, classified once.
  template <typename Kind, typename Classify>
  Kind memo(std::unordered_map<const char*, Kind>& kinds, std::string_view object,
            Classify classify) {
    if (const auto it = kinds.find(object.data()); it != kinds.end()) return it->second;
    const Kind kind = classify();
    make_room();
    kinds.emplace(object.data(), kind);
    return kind;
  }

  // A simple font whose encoding the scan knows by name (or a standard Latin font's built-in
  // StandardEncoding); a ToUnicode map, /Differences, a symbolic font, an embedded program's
  // own encoding or any other kind of font is Other.
  FontKind classify_font(std::string_view font) {
    const auto subtype = charged_get(font, "Subtype");
    if (!subtype || (*subtype != "/Type1" && *subtype != "/TrueType" && *subtype != "/MMType1")) {
      return FontKind::Other;
    }
    if (charged_get(font, "ToUnicode")) return FontKind::Other;
    std::string base;
    if (const auto value = charged_get(font, "BaseFont")) {
      if (!value->starts_with("/")) return FontKind::Other;
      base = std::string(value->substr(1));
    }
    std::string lower = base;
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower.find("symbol") != std::string::npos || lower.find("dingbat") != std::string::npos) {
      return FontKind::Other;
    }
    bool embedded = false;
    double missing_width = 0;
    if (const auto descriptor_value = charged_get(font, "FontDescriptor")) {
      const auto descriptor = dict(*descriptor_value);
      if (!descriptor) return FontKind::Other;
      const auto flags_value = charged_get(*descriptor, "Flags");
      const auto flags = flags_value ? parse_unsigned_word(*flags_value) : std::nullopt;
      if (!flags || (*flags & 4) != 0) return FontKind::Other;  // symbolic
      for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
        embedded = embedded || charged_get(*descriptor, key).has_value();
      }
      if (const auto value = charged_get(*descriptor, "MissingWidth")) {
        const auto n = plain_pdf_number(*value);
        if (!n) return FontKind::Other;
        missing_width = *n;
      }
    }
    if (!ascii_widths_within_bound(font, missing_width)) return FontKind::Other;
    const auto encoding = charged_get(font, "Encoding");
    if (!encoding) {
      static constexpr std::array<std::string_view, 12> kStandardLatinFonts = {
          "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
          "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
          "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic"};
      const bool standard = *subtype == "/Type1" && !embedded &&
                            std::find(kStandardLatinFonts.begin(), kStandardLatinFonts.end(),
                                      base) != kStandardLatinFonts.end();
      return standard ? FontKind::StandardEncoding : FontKind::Other;
    }
    if (*encoding == "/WinAnsiEncoding" || *encoding == "/MacRomanEncoding") {
      return FontKind::AsciiIdentity;
    }
    if (*encoding == "/StandardEncoding") return FontKind::StandardEncoding;
    return FontKind::Other;
  }

  // Whether every printable ASCII code advances by 0 to kMaxScanGlyphAdvanceEm ems: its /Widths
  // entry, or /MissingWidth for a code the entries do not cover. A font without /Widths takes
  // a standard font's metrics, whose printable ASCII glyphs are all narrower, or /MissingWidth.
  bool ascii_widths_within_bound(std::string_view font, double missing_width) {
    constexpr double kMaxWidth = kMaxScanGlyphAdvanceEm * 1000;
    const auto within = [](double w) { return w >= 0 && w <= kMaxWidth; };
    const auto widths_value = charged_get(font, "Widths");
    if (!widths_value) return within(missing_width);
    std::uint32_t first = 0;
    if (const auto value = charged_get(font, "FirstChar")) {
      const auto n = parse_unsigned_word(trim_pdf_space(*value));
      if (!n) return false;
      first = *n;
    }
    constexpr std::uint32_t kLastCode = 0x7E;
    const auto widths_text = table_.resolve(*widths_value);
    if (!widths_text) return false;
    // Only the entries up to the last printable ASCII code matter.
    const LeadingNumbers read =
        plain_number_array(*widths_text, first <= kLastCode ? kLastCode - first + 1 : 0);
    if (!budget_.spend_bytes(read.bytes_read)) {
      over_budget_ = true;
      return false;
    }
    if (!read.plain) return false;
    const std::vector<double>& widths = read.numbers;
    for (std::uint32_t code = 0x20; code <= kLastCode; ++code) {
      const bool listed = code >= first && code - first < widths.size();
      if (!within(listed ? widths[code - first] : missing_width)) return false;
    }
    return true;
  }

  struct Key {
    const char* dict;
    std::string name;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<const char*>()(k.dict) ^ (std::hash<std::string>()(k.name) * 31);
    }
  };

  const ObjectTable& table_;
  ContentBudget& budget_;
  bool over_budget_ = false;
  std::unordered_map<const char*, std::optional<std::string_view>> dicts_;
  std::unordered_map<Key, std::optional<std::string_view>, KeyHash> entries_;
  std::unordered_map<const char*, XObjectKind> xobjects_;
  std::unordered_map<const char*, FontKind> fonts_;
};

enum class ScanOutcome : unsigned char { Exact, NeedsObjectModel, OverBudget, TooManyPages };

struct ScannedPages {
  ScanOutcome outcome = ScanOutcome::NeedsObjectModel;
  std::vector<PdfPage> pages;
};

ScannedPages scan_pages(const ObjectTable& table, const DocumentFacts& facts,
                        std::string_view sha) {
  ScannedPages result;
  if (!table.complete || facts.encrypted || !facts.root) return result;
  ContentBudget budget;
  auto leaves = walk_page_tree(table, *facts.root, budget);
  // A tree without leaves is no page the scan can see: the object model decides.
  if (!leaves || leaves->empty()) return result;
  if (leaves->size() > kMaxDocumentPages) {
    result.outcome = ScanOutcome::TooManyPages;
    return result;
  }
  ResourceReader reader(table, budget);
  for (std::size_t i = 0; i < leaves->size(); ++i) {
    const PageNode& node = (*leaves)[i];
    if (has_annotations(table, node)) return result;
    bool over_budget = false;
    const auto stream = page_stream(table, node, budget, over_budget);
    if (over_budget) {
      result.outcome = ScanOutcome::OverBudget;
      return result;
    }
    if (!stream) return result;
    const PageResources resources{
        [&](std::string_view name) { return reader.xobject(node.resources, name); },
        [&](std::string_view name) { return reader.font(node.resources, name); }};
    const auto frame = page_frame(table, node, static_cast<std::uint32_t>(i), budget);
    if (!frame) {
      result.outcome = ScanOutcome::OverBudget;
      return result;
    }
    InterpretedPage page = interpret_page_content(*stream, *frame, sha, resources, budget);
    if (reader.over_budget() || page.verdict == ContentVerdict::OverBudget) {
      result.outcome = ScanOutcome::OverBudget;
      return result;
    }
    if (page.verdict != ContentVerdict::Exact) return result;
    result.pages.push_back(std::move(page.page));
  }
  result.outcome = ScanOutcome::Exact;
  return result;
}

// The leaves of the page tree the scan walks, for a file whose pages cannot be read (an
// encrypted file without its password: its dictionaries are plain, only strings and streams are
// encrypted); 0 when the tree cannot be walked, for example inside encrypted object streams.
std::uint32_t count_tree_pages(const ObjectTable& table, const DocumentFacts& facts) {
  if (!facts.root) return 0;
  ContentBudget budget;
  const auto leaves = walk_page_tree(table, *facts.root, budget);
  if (!leaves) return 0;
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(leaves->size(), std::numeric_limits<std::uint32_t>::max()));
}

std::uint64_t count_chars(const std::vector<TextRun>& runs) {
  std::uint64_t n = 0;
  for (const TextRun& run : runs) {
    for (const char c : run.text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }
  return n;
}

model::Diagnostic page_diagnostic(model::Severity severity, model::DiagCode code,
                                  std::string_view message, std::uint32_t page_index) {
  return model::Diagnostic{severity, code, std::string(message), page_index, std::nullopt};
}

// Diagnostics of one code past this many in one document are summed up in one closing
// diagnostic, so that a long document of like pages is described in a short list.
constexpr std::size_t kMaxDocumentDiagnosticsPerCode = 100;

// Classes, diagnostics and the page count of `pages`, which become the analysis's pages.
void finish_pages(PdfAnalysis& analysis, std::vector<PdfPage> pages) {
  CappedDiagnostics diagnostics(analysis.diagnostics, kMaxDocumentDiagnosticsPerCode, "",
                                std::nullopt);
  if (analysis.encrypted) {
    diagnostics.add({model::Severity::Error, model::DiagCode::EncryptedPdf,
                     "PDF is encrypted; only empty-password readable metadata was inspected",
                     std::nullopt, std::nullopt});
  }
  if (!analysis.extraction_allowed) {
    diagnostics.add({model::Severity::Error, model::DiagCode::ExtractionForbidden,
                     "PDF permissions do not allow text extraction", std::nullopt, std::nullopt});
  }
  analysis.page_classes.reserve(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    PdfPage& page = pages[i];
    const auto index = static_cast<std::uint32_t>(i);
    page.page_index = index;
    // The page's own diagnostics join the document's list; the kept page needs no copy.
    for (model::Diagnostic& d : page.diagnostics) diagnostics.add(std::move(d));
    page.diagnostics = {};
    const PageClass cls = classify_page(page);
    analysis.page_classes.push_back(cls);
    if (cls == PageClass::Empty) {
      diagnostics.add(page_diagnostic(model::Severity::Info, model::DiagCode::EmptyPage,
                                      "Page contains no extractable text or drawing primitives",
                                      index));
    } else if (cls == PageClass::ImageOnly) {
      diagnostics.add(page_diagnostic(model::Severity::Warning, model::DiagCode::ImageOnlyPage,
                                      "Page appears image-only; OCR is not performed", index));
    }
  }
  diagnostics.finish();
  analysis.page_count = static_cast<std::uint32_t>(pages.size());
  analysis.pages = std::move(pages);
}

bool within_item_budget(const std::vector<PdfPage>& pages) {
  std::uint64_t items = 0;
  for (const PdfPage& page : pages) items += page.text_runs.size() + page.paths.size();
  return items <= kContentItemBudget;
}

}  // namespace

std::string pdf_sha256_hex(std::string_view bytes) {
  return model::sha256_hex_string(bytes);
}

PageClass classify_page(const PdfPage& page) {
  const std::int64_t width = std::max<std::int64_t>(page.width, 1);
  const std::int64_t height = std::max<std::int64_t>(page.height, 1);
  std::int64_t scaled = 0;
  if (__builtin_mul_overflow(page.drawn_area, std::int64_t{1000}, &scaled)) {
    scaled = page.drawn_area < 0 ? std::numeric_limits<std::int64_t>::min()
                                 : std::numeric_limits<std::int64_t>::max();
  }
  const std::int64_t coverage = scaled / (width * height);
  if (count_chars(page.text_runs) > 0) return coverage < 20 ? PageClass::Text : PageClass::Mixed;
  if (page.paints_image || coverage >= 50) return PageClass::ImageOnly;
  return PageClass::Empty;
}

Result<PdfAnalysis, PdfBackendError> analyze_pdf_with(std::string_view bytes,
                                                      const ObjectModelReader& object_model) {
  if (bytes.size() < 5 || !bytes.starts_with("%PDF-")) {
    return make_err(PdfBackendError{pdf_error::NotPdf{}});
  }
  if (bytes.size() > kMaxPdfBytes) return make_err(malformed("PDF is larger than 64 MiB"));

  PdfAnalysis analysis;
  analysis.bytes_sha256 = pdf_sha256_hex(bytes);
  analysis.pdf_version = read_version(bytes);
  const ObjectTable table = scan_objects(bytes);
  const DocumentFacts facts = read_document_facts(bytes, table);
  analysis.encrypted = facts.encrypted;
  analysis.extraction_allowed = facts.extraction_allowed.value_or(true);
  analysis.producer = facts.producer;

  ScannedPages scanned = scan_pages(table, facts, analysis.bytes_sha256);
  if (scanned.outcome == ScanOutcome::OverBudget) {
    return make_err(malformed(std::string(kContentBudgetMessage)));
  }
  if (scanned.outcome == ScanOutcome::TooManyPages) {
    return make_err(malformed(std::string(kTooManyPagesMessage)));
  }
  if (scanned.outcome == ScanOutcome::Exact) {
    finish_pages(analysis, std::move(scanned.pages));
    return analysis;
  }

  auto read = object_model(bytes);
  if (!read.ok()) {
    // An encrypted file the object model cannot open is described as encrypted, without pages;
    // a reader that cannot be loaded at all is a fault of the installation, whatever the file.
    if (!facts.encrypted || std::holds_alternative<pdf_error::ReaderUnavailable>(read.error())) {
      return make_err(std::move(read).error());
    }
    finish_pages(analysis, {});
    analysis.page_count = count_tree_pages(table, facts);
    return analysis;
  }
  ObjectModelAnalysis om = std::move(read).value();
  if (!facts.trailer_found) analysis.encrypted = om.encrypted;
  if (om.password_required) analysis.encrypted = true;
  // Permissions bind only an encrypted file.
  if (!facts.extraction_allowed) {
    analysis.extraction_allowed = !analysis.encrypted || om.extraction_allowed;
  }
  if (!analysis.producer && om.producer) analysis.producer = clean_producer(*om.producer);
  if (om.password_required) {
    finish_pages(analysis, {});
    analysis.page_count = count_tree_pages(table, facts);
    return analysis;
  }
  if (!within_item_budget(om.pages)) return make_err(malformed(std::string(kContentBudgetMessage)));
  if (om.pages.size() > kMaxDocumentPages) {
    return make_err(malformed(std::string(kTooManyPagesMessage)));
  }
  finish_pages(analysis, std::move(om.pages));
  return analysis;
}

Result<PdfAnalysis, PdfBackendError> analyze_pdf(std::string_view bytes) {
  return analyze_pdf_with(bytes, analyze_pages_with_object_model);
}

}  // namespace quarvel::pdf
