// Hostile PDF files for the page reader's tests, built in memory: deep and repeating page
// trees, huge arrays, object streams behind a cross-reference stream, streams whose predictor
// rows or decoded sizes are absurd. Each page's content is Flate-compressed, so that the text
// scan leaves the file to the object-model reader.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "font_programs.h"
#include "object_model_pdf.h"

namespace quarvel::pdf::hostile {

using Objects = std::map<std::uint32_t, std::string>;

using om_testing::deflate;
using om_testing::flate_stream;
using om_testing::stream;

inline std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

const std::string kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

inline std::string page_dict(const std::string& extra = " /MediaBox [0 0 612 792]",
                             const std::string& parent = "2 0 R") {
  return "<< /Type /Page /Parent " + parent + extra +
         " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>";
}

// Catalog 1, page tree 2, one page 3 showing `text`, its content 4 and font 5.
inline Objects one_page(const std::string& text = "Hello hostile world") {
  return {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
          {3, page_dict()},
          {4, flate_stream("BT /F1 12 Tf 72 720 Td (" + text + ") Tj ET")},
          {5, kFont}};
}

// A file with a classic cross-reference table and trailer; /Root is object 1.
inline std::string classic_pdf(const Objects& objects) {
  std::vector<om_testing::PdfObject> list;
  for (const auto& [number, body] : objects) list.push_back({number, body});
  return om_testing::write_pdf(list);
}

// The big-endian bytes of `value` in `width` bytes.
inline std::string big_endian(std::uint64_t value, int width) {
  std::string out(static_cast<std::size_t>(width), '\0');
  for (int i = width - 1; i >= 0; --i, value >>= 8) {
    out[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
  }
  return out;
}

// A file whose cross-reference table is a stream: `plain` as ordinary objects, `packed` in
// Flate-compressed object streams of at most `per_stream` members each, or in streams whose
// data is given whole by `stream_data` (number -> decoded data with its header and /N, /First).
struct PackedStream {
  std::uint32_t number = 0;
  std::string data;  // Flate-compressed
  std::size_t count = 0;
  std::size_t first = 0;
  std::vector<std::uint32_t> members;
};

inline std::string packed_pdf(const Objects& plain, const Objects& packed,
                              std::vector<PackedStream> streams = {},
                              std::size_t per_stream = 1000) {
  std::uint32_t next = 1;
  for (const auto& [number, _] : plain) next = std::max(next, number + 1);
  for (const auto& [number, _] : packed) next = std::max(next, number + 1);
  for (const PackedStream& s : streams) {
    next = std::max(next, s.number + 1);
    for (const std::uint32_t m : s.members) next = std::max(next, m + 1);
  }
  std::vector<std::uint32_t> numbers;
  for (const auto& [number, _] : packed) numbers.push_back(number);
  for (std::size_t start = 0; start < numbers.size(); start += per_stream) {
    PackedStream s;
    s.number = next++;
    std::string head, body;
    for (std::size_t i = start; i < std::min(numbers.size(), start + per_stream); ++i) {
      head += std::to_string(numbers[i]) + " " + std::to_string(body.size()) + " ";
      body += packed.at(numbers[i]) + "\n";
      s.members.push_back(numbers[i]);
    }
    head += "\n";
    s.data = deflate(head + body);
    s.count = s.members.size();
    s.first = head.size();
    streams.push_back(std::move(s));
  }
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::map<std::uint32_t, std::string> rows;
  for (const auto& [number, body] : plain) {
    rows[number] = "\x01" + big_endian(out.size(), 4) + big_endian(0, 2);
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  for (const PackedStream& s : streams) {
    rows[s.number] = "\x01" + big_endian(out.size(), 4) + big_endian(0, 2);
    out += std::to_string(s.number) + " 0 obj\n" +
           stream(s.data, " /Type /ObjStm /N " + std::to_string(s.count) + " /First " +
                              std::to_string(s.first) + " /Filter /FlateDecode") +
           "\nendobj\n";
    for (std::size_t i = 0; i < s.members.size(); ++i) {
      rows[s.members[i]] = "\x02" + big_endian(s.number, 4) + big_endian(i, 2);
    }
  }
  const std::uint32_t xref_number = next;
  rows[xref_number] = "\x01" + big_endian(out.size(), 4) + big_endian(0, 2);
  std::string table;
  for (std::uint32_t n = 0; n <= xref_number; ++n) {
    const auto it = rows.find(n);
    table += it == rows.end() ? std::string("\x00\x00\x00\x00\x00\xFF\xFF", 7) : it->second;
  }
  const std::size_t xref_offset = out.size();
  out += std::to_string(xref_number) + " 0 obj\n" +
         stream(table, " /Type /XRef /Size " + std::to_string(xref_number + 1) +
                           " /W [1 4 2] /Root 1 0 R") +
         "\nendobj\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n";
  return out;
}

// A chain of `levels` page-tree nodes (objects 10...) above the one page.
inline Objects deep_tree(std::size_t levels) {
  Objects objects = one_page();
  const std::uint32_t first = 10;
  const auto last = static_cast<std::uint32_t>(first + levels - 1);
  objects[2] = "<< /Type /Pages /Kids [" + std::to_string(first) + " 0 R] /Count 1 >>";
  objects[3] = page_dict(" /MediaBox [0 0 612 792]", std::to_string(last) + " 0 R");
  for (std::uint32_t n = first; n <= last; ++n) {
    const std::uint32_t parent = n == first ? 2 : n - 1;
    const std::uint32_t kid = n == last ? 3 : n + 1;
    objects[n] = "<< /Type /Pages /Parent " + std::to_string(parent) + " 0 R /Kids [" +
                 std::to_string(kid) + " 0 R] /Count 1 >>";
  }
  return objects;
}

// The page listed `times` times in the root's /Kids (an indirect array when `indirect`).
inline Objects repeated_kids(std::size_t times, bool indirect = false) {
  Objects objects = one_page();
  const std::string kids = "[" + repeat("3 0 R ", times) + "]";
  const std::string count = " /Count " + std::to_string(times) + " >>";
  if (indirect) {
    objects[2] = "<< /Type /Pages /Kids 6 0 R" + count;
    objects[6] = kids;
  } else {
    objects[2] = "<< /Type /Pages /Kids " + kids + count;
  }
  return objects;
}

// A MediaBox of `numbers` numbers, written in the page or (indirect) as object 6.
inline Objects huge_box(std::size_t numbers, bool indirect) {
  Objects objects = one_page();
  const std::string box = "[0 0 612 792" + repeat(" 0", numbers - 4) + "]";
  if (indirect) {
    objects[3] = page_dict(" /MediaBox 6 0 R");
    objects[6] = box;
  } else {
    objects[3] = page_dict(" /MediaBox " + box);
  }
  return objects;
}

// The font's /Widths (object 6) holds `entries` numbers.
inline Objects huge_widths(std::size_t entries) {
  Objects objects = one_page();
  objects[5] =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 0 /LastChar 255 "
      "/Widths 6 0 R >>";
  objects[6] = "[" + repeat("0 ", entries) + "]";
  return objects;
}

// The page's content is Flate data whose predictor claims 1e9 columns of 32 colours.
inline Objects predictor_rows(int predictor) {
  Objects objects = one_page();
  objects[4] = stream(deflate(std::string(4096, '\0')),
                      " /Filter /FlateDecode /DecodeParms << /Predictor " +
                          std::to_string(predictor) + " /Columns 1000000000 /Colors 32 >>");
  return objects;
}

// A cross-reference-stream file whose cross-reference stream claims predictor rows of 1e9
// columns.
inline std::string predictor_in_xref_stream() {
  std::string bytes = packed_pdf(one_page(), {});
  const std::string type = "/Type /XRef";
  bytes.replace(bytes.find(type), type.size(),
                "/DecodeParms << /Predictor 12 /Columns 1000000000 >> " + type);
  return bytes;
}

// `streams` object streams, each holding one small object (numbered from 1000, named by the
// page's resources) followed by `mebibytes` MiB of white space.
inline std::string object_stream_bombs(std::size_t streams, std::size_t mebibytes) {
  // The white space as raw deflate blocks, made once, behind a stored block with each stream's
  // own header; the Adler-32 of each whole is combined from its parts.
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  const std::string spaces(std::size_t{1} << 20, ' ');
  std::string padding;
  uLong padding_adler = adler32(0, nullptr, 0);
  char buffer[1 << 16];
  for (std::size_t i = 0; i < mebibytes; ++i) {
    padding_adler = adler32(padding_adler, reinterpret_cast<const Bytef*>(spaces.data()),
                            static_cast<uInt>(spaces.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(spaces.data()));
    z.avail_in = static_cast<uInt>(spaces.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      ::deflate(&z, i + 1 == mebibytes ? Z_SYNC_FLUSH : Z_NO_FLUSH);
      padding.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in > 0);
  }
  deflateEnd(&z);
  const auto padding_length = static_cast<z_off_t>(mebibytes << 20);

  Objects plain = one_page();
  std::string properties;
  std::vector<PackedStream> packed;
  for (std::size_t i = 0; i < streams; ++i) {
    const auto member = static_cast<std::uint32_t>(1000 + i);
    properties += "/P" + std::to_string(i) + " " + std::to_string(member) + " 0 R ";
    const std::string index = std::to_string(member) + " 0\n";
    const std::string head = index + "<< /Note (object in a large object stream) >>\n";
    std::string data = "\x78\xDA";
    data += '\0';  // a stored block, not the last
    data += big_endian(head.size(), 2).substr(1, 1) + big_endian(head.size(), 2).substr(0, 1);
    const std::size_t complement = 0xFFFF ^ head.size();
    data += big_endian(complement, 2).substr(1, 1) + big_endian(complement, 2).substr(0, 1);
    data += head + padding;
    data += std::string("\x03\x00", 2);  // an empty last block with fixed codes
    const uLong adler =
        adler32_combine(adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(head.data()),
                                static_cast<uInt>(head.size())),
                        padding_adler, padding_length);
    data += big_endian(adler, 4);
    packed.push_back(
        {static_cast<std::uint32_t>(100 + i), std::move(data), 1, index.size(), {member}});
  }
  plain[3] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 "
      "5 0 R >> /Properties << " +
      properties + ">> >> /Contents 4 0 R >>";
  return packed_pdf(plain, {}, std::move(packed));
}

// One line of `pairs` right-to-left isolates, each an Arabic letter and a vowel mark between
// RLI and PDI, mapped through ToUnicode; tiny glyphs keep the line on the page.
inline Objects isolates_on_one_line(std::size_t pairs) {
  Objects objects = one_page();
  objects[4] = flate_stream("BT /F1 0.001 Tf 10 700 Td (" + repeat("ABCD", pairs) + ") Tj ET");
  objects[5] =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R /FirstChar 65 "
      "/LastChar 68 /Widths [0 500 0 0] >>";
  objects[6] = flate_stream(
      "begincmap 1 begincodespacerange <00> <FF> endcodespacerange 4 beginbfchar <41> <2067> "
      "<42> <0628> <43> <064E> <44> <2069> endbfchar endcmap");
  return objects;
}

// The page shows "Hello hostile world" and then code <0001> with each of `fonts` composite fonts
// (objects 100 + 2i, their descendants 101 + 2i); font i embeds programs[i % programs.size()],
// TrueType (/FontFile2) or CFF (/FontFile3). Tiny glyphs keep every font's on the page.
inline Objects fonts_with_programs(std::size_t fonts, const std::vector<std::string>& programs,
                                   bool truetype) {
  Objects objects = one_page();
  std::string names, content = "BT /F1 12 Tf 72 720 Td (Hello hostile world) Tj 0 -20 Td";
  const auto first_program = static_cast<std::uint32_t>(100 + 2 * fonts);
  for (std::size_t i = 0; i < fonts; ++i) {
    const auto font = static_cast<std::uint32_t>(100 + 2 * i);
    names += "/G" + std::to_string(i) + " " + std::to_string(font) + " 0 R ";
    content += " /G" + std::to_string(i) + " 0.5 Tf <0001> Tj";
    objects[font] =
        "<< /Type /Font /Subtype /Type0 /BaseFont /Hostile /Encoding /Identity-H "
        "/DescendantFonts [" +
        std::to_string(font + 1) + " 0 R] >>";
    objects[font + 1] =
        std::string("<< /Type /Font /Subtype ") + (truetype ? "/CIDFontType2" : "/CIDFontType0") +
        " /BaseFont /Hostile /CIDSystemInfo << /Registry (Hostile) /Ordering (Names) "
        "/Supplement 0 >> /FontDescriptor << /Type /FontDescriptor /FontName /Hostile /Flags 4 " +
        (truetype ? "/FontFile2 " : "/FontFile3 ") +
        std::to_string(first_program + i % programs.size()) + " 0 R >> /DW 500 >>";
  }
  for (std::size_t i = 0; i < programs.size(); ++i) {
    objects[first_program + static_cast<std::uint32_t>(i)] =
        flate_stream(programs[i], truetype ? "" : " /Subtype /CIDFontType0C");
  }
  objects[3] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R " +
      names + ">> >> /Contents 4 0 R >>";
  objects[4] = flate_stream(content + " ET");
  return objects;
}

// A ligature name of `parts` parts: a_a_..._a.
inline std::string ligature_name(std::size_t parts) {
  std::string name = "a";
  for (std::size_t i = 1; i < parts; ++i) name += "_a";
  return name;
}

// A CFF program of `glyphs` glyphs that all have one name of `parts` parts.
inline std::string cff_glyphs_of_one_name(std::size_t glyphs, std::size_t parts) {
  return font_testing::cff_program({ligature_name(parts)},
                                   std::vector<std::uint16_t>(glyphs - 1, 391), "", glyphs);
}

// A TrueType program whose 'post' table names `glyphs` glyphs with one name of `parts` parts.
inline std::string truetype_glyphs_of_one_name(std::size_t glyphs, std::size_t parts) {
  std::vector<std::string> names(glyphs, ligature_name(parts));
  names[0] = ".notdef";
  return font_testing::truetype({}, names);
}

// A TrueType program whose only character map is a (3,10) map of `groups` groups of 32 code
// points each.
inline std::string truetype_of_many_groups(std::uint32_t groups) {
  std::vector<font_testing::CodeGroup> list;
  for (std::uint32_t g = 0; g < groups; ++g) list.push_back({0x4E00, 0x4E1F, 1});
  return font_testing::truetype({}, {}, {{3, 10, font_testing::cmap_format12(list)}});
}

// The page's /F1 is a simple font whose CFF program's own encoding gives each of 255 codes (and
// again each in the supplements) the glyph named by one string of `size` bytes.
inline Objects cff_encoding_of_one_huge_name(std::size_t size) {
  std::string encoding("\x80\xff", 2);
  for (int code = 1; code < 256; ++code) encoding.push_back(static_cast<char>(code));
  encoding.push_back('\xff');
  for (int code = 1; code < 256; ++code) encoding += {static_cast<char>(code), '\x01', '\x87'};
  Objects objects = one_page("ABC");
  objects[5] =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Hostile /FirstChar 65 /LastChar 67 /Widths [500 "
      "500 500] /FontDescriptor << /Type /FontDescriptor /FontName /Hostile /Flags 4 /FontFile3 6 "
      "0 R >> >>";
  objects[6] =
      flate_stream(font_testing::cff_program({std::string(size, 'a')},
                                             std::vector<std::uint16_t>(255, 391), encoding, 256),
                   " /Subtype /Type1C");
  return objects;
}

// `fonts` simple fonts that share one /Encoding whose /Differences has `items` items, each
// showing (A) after "Hello hostile world".
inline Objects fonts_sharing_differences(std::size_t fonts, std::size_t items) {
  Objects objects = one_page();
  std::string names, content = "BT /F1 12 Tf 72 720 Td (Hello hostile world) Tj 0 -20 Td";
  for (std::size_t i = 0; i < fonts; ++i) {
    const auto font = static_cast<std::uint32_t>(100 + i);
    names += "/G" + std::to_string(i) + " " + std::to_string(font) + " 0 R ";
    content += " /G" + std::to_string(i) + " 0.5 Tf (A) Tj";
    objects[font] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding 6 0 R >>";
  }
  objects[6] = "<< /Differences [0" + repeat(" /a", items - 1) + "] >>";
  objects[3] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R " +
      names + ">> >> /Contents 4 0 R >>";
  objects[4] = flate_stream(content + " ET");
  return objects;
}

// A text field whose value of `lines` lines is shared by `widgets` widgets, in a form that asks
// viewers to draw its fields.
inline Objects field_value_of_many_lines(std::size_t lines, std::size_t widgets) {
  Objects objects = one_page();
  std::string kids;
  for (std::size_t i = 0; i < widgets; ++i) {
    const auto number = static_cast<std::uint32_t>(100 + i);
    kids += std::to_string(number) + " 0 R ";
    objects[number] = "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [10 10 600 700] >>";
  }
  objects[1] =
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /NeedAppearances true >> >>";
  objects[3] = page_dict(" /MediaBox [0 0 612 792] /Annots [" + kids + "]");
  objects[6] = "<< /FT /Tx /T (notes) /Ff 4096 /DA (/Helv 1 Tf) /V 7 0 R /Kids [" + kids + "] >>";
  objects[7] = "(" + repeat("a\n", lines) + ")";
  return objects;
}

// `fields` widgets (objects 100 on), each a field of its own with `widget` in its dictionary,
// in a form that asks viewers to draw its fields; `shared` holds what they share.
inline Objects fields_sharing(std::size_t fields, const std::string& widget,
                              const Objects& shared) {
  Objects objects = one_page();
  std::string kids;
  for (std::size_t i = 0; i < fields; ++i) {
    const auto number = static_cast<std::uint32_t>(100 + i);
    kids += std::to_string(number) + " 0 R ";
    objects[number] =
        "<< /Type /Annot /Subtype /Widget /Rect [10 10 600 700] /DA (/Helv 1 Tf) " + widget + " >>";
  }
  objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + kids +
               "] /NeedAppearances true >> >>";
  objects[3] = page_dict(" /MediaBox [0 0 612 792] /Annots [" + kids + "]");
  for (const auto& [number, body] : shared) objects[number] = body;
  return objects;
}

// `pages` pages, each with `per_page` annotations of their own that show one appearance.
inline Objects many_annotations(std::size_t pages, std::size_t per_page) {
  Objects objects = one_page();
  objects[6] = stream("0 0 m 10 10 l S", " /Subtype /Form /BBox [0 0 10 10]");
  std::string kids;
  auto next = static_cast<std::uint32_t>(10 + pages);
  for (std::size_t p = 0; p < pages; ++p) {
    std::string annotations;
    for (std::size_t a = 0; a < per_page; ++a, ++next) {
      annotations += std::to_string(next) + " 0 R ";
      objects[next] = "<< /Type /Annot /Subtype /Square /Rect [0 100 10 110] /AP << /N 6 0 R >> >>";
    }
    const auto page = static_cast<std::uint32_t>(10 + p);
    kids += std::to_string(page) + " 0 R ";
    objects[page] = page_dict(" /MediaBox [0 0 612 792] /Annots [" + annotations + "]");
  }
  objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  objects.erase(3);
  return objects;
}

// A page whose content `content` may draw object 10 by the name /X, and show text with /F1.
inline Objects form_page(const std::string& content) {
  Objects objects = one_page();
  objects[3] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
      "/XObject << /X 10 0 R >> >> /Contents 4 0 R >>";
  objects[4] = flate_stream(content);
  return objects;
}

// A form of `content`, which may show text with /F1 and draw object `next` by the name /X.
inline std::string form(const std::string& content, std::uint32_t next = 0) {
  return flate_stream(content,
                      " /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
                      "/XObject << /X " +
                          std::to_string(next) + " 0 R >> >>");
}

// Form k draws form k + 1 `fan_out` times, `depth` forms deep; the page draws the first, the
// last shows a glyph (or, without text, paints a rectangle).
inline Objects nested_forms(std::size_t fan_out, std::size_t depth, bool text = true) {
  Objects objects = form_page("/X Do");
  for (std::size_t k = 0; k < depth; ++k) {
    const auto number = static_cast<std::uint32_t>(10 + k);
    const std::string last = text ? "BT /F1 12 Tf 72 720 Td (x) Tj ET" : "0 0 1 1 re f";
    objects[number] = form(k + 1 == depth ? last : repeat("/X Do ", fan_out), number + 1);
  }
  return objects;
}

// A scatter plot of `points` points as plotting programs write it: the page shows "Scatter" and
// draws its marker, a form of paths without text, once per point, each point moved from the
// last by a cm.
inline Objects scatter_plot(std::size_t points) {
  Objects objects =
      form_page("BT /F1 12 Tf 72 720 Td (Scatter) Tj ET q 1 0 0 1 300 400 cm\n" +
                repeat("1 0 0 1 3 -4 cm /X Do\n1 0 0 1 -3 4 cm /X Do\n", points / 2) + "Q");
  objects[10] = stream("1 j\n0 J\n\n0 -0.5 m\n0.5 0 l\n0 0.5 l\nh\n\nB\n",
                       " /Subtype /Form /BBox [-1 -1 1 1]");
  return objects;
}

// `count` annotations, each with an appearance of its own of `size` bytes of content.
inline Objects annotations_with_big_appearances(std::size_t count, std::size_t size) {
  Objects objects = one_page();
  const std::string data = deflate(std::string(size - 12, ' ') + "0 0 1 1 re f");
  std::string annotations;
  for (std::size_t i = 0; i < count; ++i) {
    const auto number = static_cast<std::uint32_t>(100 + 2 * i);
    annotations += std::to_string(number) + " 0 R ";
    objects[number] = "<< /Type /Annot /Subtype /Stamp /Rect [0 0 100 100] /AP << /N " +
                      std::to_string(number + 1) + " 0 R >> >>";
    objects[number + 1] = stream(data, " /Subtype /Form /BBox [0 0 100 100] /Filter /FlateDecode");
  }
  objects[3] = page_dict(" /MediaBox [0 0 612 792] /Annots [" + annotations + "]");
  return objects;
}

// A form of a replacement-text span of `size` bytes around one glyph, drawn `draws` times.
inline Objects actual_text_in_a_form(std::size_t draws, std::size_t size) {
  Objects objects = form_page(repeat("/X Do\n", draws));
  objects[10] = form("/Span << /ActualText (" + std::string(size, 'A') +
                     ") >> BDC BT /F1 12 Tf 72 720 Td (x) Tj ET EMC");
  return objects;
}

// `pages` pages (objects 10 on), each with content of its own (objects 100 on) of `spans`
// replacement-text spans of `size` bytes around one glyph.
inline Objects actual_text_pages(std::size_t pages, std::size_t spans, std::size_t size) {
  Objects objects = one_page();
  const std::string content = flate_stream(
      "BT /F1 12 Tf 72 720 Td\n" +
      repeat("/Span << /ActualText (" + std::string(size, 'A') + ") >> BDC (x) Tj EMC\n", spans) +
      "ET");
  std::string kids;
  for (std::size_t i = 0; i < pages; ++i) {
    const auto page = static_cast<std::uint32_t>(10 + i);
    kids += std::to_string(page) + " 0 R ";
    objects[page] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << "
        "/F1 5 0 R >> >> /Contents " +
        std::to_string(100 + i) + " 0 R >>";
    objects[static_cast<std::uint32_t>(100 + i)] = content;
  }
  objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  objects.erase(3);
  objects.erase(4);
  return objects;
}

}  // namespace quarvel::pdf::hostile
