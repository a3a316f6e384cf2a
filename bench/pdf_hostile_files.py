#!/usr/bin/env python3
"""Writes the hostile PDFs that pdf_text_bench.sh feeds to quarvel (standard library only).

Usage: pdf_hostile_files.py OUTDIR [NAME...]   (only the files named, when names are given)
Every file is made at run time (some are large or inflate to a gibibyte) and none is committed.
Each is described in FILES below; the bench prints the name, so the names say what they are.
"""
import os
import random
import sys
import zlib

GIB = 1 << 30
MIB = 1 << 20


def pdf(objects, trailer_extra=b"", header=b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"):
    """A PDF with a classic cross-reference table; objects maps number -> body bytes."""
    out = bytearray(header)
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for number in range(1, size):
        if number in offsets:
            out += b"%010d 00000 n \n" % offsets[number]
        else:
            out += b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root 1 0 R %s>>\nstartxref\n%d\n%%%%EOF\n" % (
        size, trailer_extra, xref)
    return bytes(out)


def stream(data, extra=b"", compress=False):
    if compress:
        data = zlib.compress(data, 9)
        extra += b" /Filter /FlateDecode"
    return b"<< /Length %d%s >>\nstream\n" % (len(data), extra) + data + b"\nendstream"


FONT = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"


def simple_page(content, resources=b"<< /Font << /F1 5 0 R >> >>"):
    return {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources %s "
           b"/Contents 4 0 R >>" % resources,
        4: content,
        5: FONT,
    }


HELLO = stream(b"BT /F1 12 Tf 72 720 Td (Hello hostile world) Tj ET")
# The same page content Flate-compressed: the text scan leaves such pages to the object-model
# reader, so the shapes below reach it.
HELLO_FLATE = stream(b"BT /F1 12 Tf 72 720 Td (Hello hostile world) Tj ET", compress=True)


def page_tree_loop():
    # The page tree's only kid is an intermediate node whose kid is the root again.
    objects = simple_page(HELLO)
    objects[2] = b"<< /Type /Pages /Kids [6 0 R] /Count 1 >>"
    objects[6] = b"<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 3 0 R] /Count 1 >>"
    return pdf(objects)


def xref_prev_loop():
    # The trailer's /Prev names the cross-reference table it belongs to.
    data = pdf(simple_page(HELLO))
    xref = int(data.rsplit(b"startxref\n", 1)[1].split(b"\n", 1)[0])
    return data.replace(b"/Root 1 0 R ", b"/Root 1 0 R /Prev %d " % xref)


def deep_array():
    objects = simple_page(HELLO)
    objects[6] = b"[" * 200_000 + b"]" * 200_000
    objects[1] = b"<< /Type /Catalog /Pages 2 0 R /Deep 6 0 R >>"
    return pdf(objects)


def one_line_obj_endobj():
    return b"%PDF-1.7\n" + b" obj endobj" * (MIB // 11)


def shared_content_20000_pages():
    # 60 text runs in one small content stream that all 20,000 pages share: 1.2 million runs.
    count = 20_000
    first = 10
    runs = b"BT /F1 10 Tf 72 760 Td 12 TL\n" + b"(Every page shares this stream) Tj T*\n" * 60
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        4: stream(runs + b"ET"),
        5: FONT,
        2: b"<< /Type /Pages /Kids [" + b" ".join(
            b"%d 0 R" % (first + i) for i in range(count)) + b"] /Count %d >>" % count,
    }
    for i in range(count):
        objects[first + i] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                              b"/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>")
    return pdf(objects)


def truncated():
    data = pdf(simple_page(HELLO))
    return data[: len(data) // 2]


def garbage_after_header():
    rng = random.Random(1304)
    return b"%PDF-1.7\n" + bytes(rng.getrandbits(8) for _ in range(MIB))


def inflating_to(size, chunk=b" " * MIB):
    """Flate data that inflates to `size` bytes of spaces (about 1 MB per GiB)."""
    z = zlib.compressobj(9)
    parts = [z.compress(chunk) for _ in range(size // len(chunk))]
    parts.append(z.flush())
    return b"".join(parts)


def flate_bomb():
    # A content stream of 1 MB that inflates to 1 GiB of white space before its text.
    data = inflating_to(GIB)
    content = b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + \
        b"\nendstream"
    return pdf(simple_page(content))


def object_stream_bomb():
    # The page object sits in an object stream whose data inflates to 1 GiB; a cross-reference
    # stream is the only way to find it.
    page = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
            b"/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>")
    header = b"3 0 "
    body = header + page
    z = zlib.compressobj(9)
    data = z.compress(body) + b"".join(z.compress(b" " * MIB) for _ in range(GIB // MIB))
    data += z.flush()
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    plain = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        4: HELLO,
        5: FONT,
        6: b"<< /Type /ObjStm /N 1 /First %d /Length %d /Filter /FlateDecode >>\nstream\n"
           % (len(header), len(data)) + data + b"\nendstream",
    }
    for number in sorted(plain):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + plain[number] + b"\nendobj\n"
    xref_offset = len(out)
    rows = [b"\x00\x00\x00\x00\xff\xff"]
    for number in range(1, 8):
        if number == 3:
            rows.append(b"\x02" + (6).to_bytes(4, "big") + b"\x00")
        elif number == 7:
            rows.append(b"\x01" + xref_offset.to_bytes(4, "big") + b"\x00")
        else:
            rows.append(b"\x01" + offsets[number].to_bytes(4, "big") + b"\x00")
    xref_data = b"".join(rows)
    out += (b"7 0 obj\n<< /Type /XRef /Size 8 /W [1 4 1] /Root 1 0 R /Length %d >>\nstream\n"
            % len(xref_data) + xref_data + b"\nendstream\nendobj\n")
    out += b"startxref\n%d\n%%%%EOF\n" % xref_offset
    return bytes(out)


def millions_of_re(compress):
    # 2 million rectangles (22 MB of content) before one text run; Flate-compressed or plain.
    content = b"0 0 1 1 re\n" * 2_000_000 + b"f\nBT /F1 12 Tf 72 720 Td (After the paths) Tj ET"
    return pdf(simple_page(stream(content, compress=compress)))


def just_over_64_mib():
    # A valid one-page file padded with a comment to 64 MiB + 1 byte.
    data = pdf(simple_page(HELLO))
    pad = 64 * MIB + 1 - len(data) - 2
    return data + b"%" + b"x" * pad + b"\n"


def with_xref_stream(out, xref_number, offsets, in_stream):
    """Ends the file with a Flate cross-reference stream as object `xref_number`, the last
    object: `offsets` maps objects to their byte offsets, `in_stream` maps objects kept in
    object streams to (stream number, position)."""
    xref_offset = len(out)
    offsets = dict(offsets)
    offsets[xref_number] = xref_offset
    size = xref_number + 1
    rows = []
    for number in range(size):
        if number in in_stream:
            stream_number, position = in_stream[number]
            rows.append(b"\x02" + stream_number.to_bytes(4, "big") + position.to_bytes(2, "big"))
        elif number in offsets:
            rows.append(b"\x01" + offsets[number].to_bytes(4, "big") + b"\x00\x00")
        else:
            rows.append(b"\x00\x00\x00\x00\x00\xff\xff")
    xref_data = zlib.compress(b"".join(rows), 9)
    out += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Length %d "
            b"/Filter /FlateDecode >>\nstream\n" % (xref_number, size, len(xref_data)) +
            xref_data + b"\nendstream\nendobj\n")
    out += b"startxref\n%d\n%%%%EOF\n" % xref_offset
    return bytes(out)


def xref_stream_pdf(plain, compressed=None, header=b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n",
                    before_xref=b"", objects_per_stream=1000):
    """A PDF whose cross-reference table is a stream (so the file has no trailer keyword).

    plain maps number -> body bytes written as ordinary objects; compressed maps number -> body
    bytes put into Flate-compressed object streams of at most objects_per_stream objects.
    before_xref is written just before the cross-reference stream."""
    compressed = compressed or {}
    out = bytearray(header)
    offsets = {}
    for number in sorted(plain):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + plain[number] + b"\nendobj\n"
    next_number = max(list(plain) + list(compressed)) + 1
    in_stream = {}
    numbers = sorted(compressed)
    for start in range(0, len(numbers), objects_per_stream):
        group = numbers[start:start + objects_per_stream]
        stream_number = next_number
        next_number += 1
        index, body = [], bytearray()
        for position, number in enumerate(group):
            index.append(b"%d %d" % (number, len(body)))
            body += compressed[number] + b"\n"
            in_stream[number] = (stream_number, position)
        head = b" ".join(index) + b"\n"
        data = zlib.compress(head + bytes(body), 9)
        offsets[stream_number] = len(out)
        out += (b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d /Length %d /Filter /FlateDecode >>"
                b"\nstream\n" % (stream_number, len(group), len(head), len(data)) + data +
                b"\nendstream\nendobj\n")
    out += before_xref
    return with_xref_stream(out, next_number, offsets, in_stream)


def page_dict(contents=b"4 0 R", resources=b"<< /Font << /F1 5 0 R >> >>",
              box=b"[0 0 612 792]", parent=b"2 0 R"):
    return (b"<< /Type /Page /Parent %s /MediaBox %s /Resources %s /Contents %s >>"
            % (parent, box, resources, contents))


# ---- Page trees ----

def deep_page_tree(levels, compressed=False):
    # A chain of /Pages nodes, each the only kid of the one above, with one page at the bottom.
    # Objects: 1 catalog, 2 the root node, 3 the page, 4 its content, 5 its font, 10... the chain.
    first = 10
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % first,
        3: page_dict(parent=b"%d 0 R" % (first + levels - 1)),
        4: HELLO_FLATE,
        5: FONT,
    }
    for i in range(levels):
        number = first + i
        parent = 2 if i == 0 else number - 1
        kid = 3 if i == levels - 1 else number + 1
        objects[number] = b"<< /Type /Pages /Parent %d 0 R /Kids [%d 0 R] /Count 1 >>" % (
            parent, kid)
    if compressed:
        plain = {n: objects.pop(n) for n in (4,)}
        return xref_stream_pdf(plain, objects)
    return pdf(objects)


def page_repeated_in_kids(times, indirect_kids=False, compressed=False):
    # One page object named `times` times in the root's /Kids.
    kids = b"[" + b"3 0 R " * times + b"]"
    objects = simple_page(HELLO_FLATE)
    if indirect_kids:
        objects[2] = b"<< /Type /Pages /Kids 6 0 R /Count %d >>" % times
        objects[6] = kids
    else:
        objects[2] = b"<< /Type /Pages /Kids %s /Count %d >>" % (kids, times)
    if compressed:
        plain = {4: objects.pop(4)}
        return xref_stream_pdf(plain, objects)
    return pdf(objects)


# ---- Boxes and font arrays that qpdf would build element by element ----

def huge_mediabox(numbers, indirect=False, compressed=False):
    box = b"[0 0 612 792" + b" 0" * (numbers - 4) + b"]"
    objects = simple_page(HELLO_FLATE)
    if indirect or compressed:
        objects[3] = page_dict(box=b"6 0 R")
        objects[6] = box
    else:
        objects[3] = page_dict(box=box)
    if compressed:
        plain = {4: objects.pop(4)}
        return xref_stream_pdf(plain, objects)
    return pdf(objects)


def huge_widths(entries, compressed=False):
    widths = b"[" + b"0 " * entries + b"]"
    objects = simple_page(HELLO_FLATE)
    objects[5] = (b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 0 "
                  b"/LastChar 255 /Widths 6 0 R >>")
    objects[6] = widths
    if compressed:
        plain = {4: objects.pop(4)}
        return xref_stream_pdf(plain, objects)
    return pdf(objects)


# ---- Content that is cheap to write and dear to read ----

def combining_marks(marks):
    # "a" and then `marks` combining acute accents, each drawn back over it by -0.333 Tc.
    content = (b"BT /F1 1 Tf 12 0 0 12 72 720 Tm (a) Tj -0.333 Tc /F2 1 Tf (" + b"\x01" * marks +
               b") Tj ET")
    objects = simple_page(stream(content, compress=True),
                          resources=b"<< /Font << /F1 5 0 R /F2 6 0 R >> >>")
    objects[6] = (b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 1 /LastChar 1 "
                  b"/Widths [333] /Encoding << /Differences [1 /acutecomb] >> >>")
    return pdf(objects)


def missing_font_names(count):
    # `count` different font names, none of them in the resources, each showing one code.
    content = b"BT 72 720 Td\n" + b"".join(
        b"/M%d 12 Tf <01> Tj\n" % i for i in range(count)) + b"ET"
    return pdf(simple_page(stream(content, compress=True)))


def huge_tj_string(size):
    # One literal string of `size` bytes shown by one Tj, Flate-compressed to a few KB.
    content = b"BT /F1 12 Tf 72 720 Td (" + b"A" * size + b") Tj ET"
    return pdf(simple_page(stream(content, compress=True)))


def composite_font_page(extra_objects, font_body, content):
    """A page whose /F1 is object 5, given as `font_body`; `extra_objects` are added."""
    objects = simple_page(stream(content, compress=True))
    objects[5] = font_body
    objects.update(extra_objects)
    return pdf(objects)


def type0(descendant=b"6 0 R", encoding=b"/Identity-H", extra=b""):
    return (b"<< /Type /Font /Subtype /Type0 /BaseFont /Hostile /Encoding %s "
            b"/DescendantFonts [%s] %s>>" % (encoding, descendant, extra))


def cid_font(extra=b""):
    return (b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Hostile "
            b"/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
            b"/FontDescriptor << /Type /FontDescriptor /FontName /Hostile /Flags 4 "
            b"/FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 800 /Descent -200 "
            b"/CapHeight 700 /StemV 80 >> /DW 1000 %s>>" % extra)


def shared_w_array(references, entries):
    # A CID font's /W: `references` runs that each use the same `entries`-number array.
    w = b"[" + b"".join(b"%d 7 0 R " % (i * entries) for i in range(references)) + b"]"
    return composite_font_page(
        {6: cid_font(b"/W 8 0 R "), 7: b"[" + b"500 " * entries + b"]", 8: w},
        type0(), b"BT /F1 12 Tf 72 720 Td <0001000200030004> Tj ET")


def cmap_stream(body, compress=True, codespace=b"1 begincodespacerange\n<0000> <FFFF>\n"
                b"endcodespacerange\n"):
    data = (b"/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            b"/CMapName /Hostile def\n/CMapType 2 def\n" + codespace + body +
            b"endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n")
    return stream(data, compress=compress)


def many_bfranges(ranges, glyphs):
    # A composite font's ToUnicode with `ranges` bfranges; `glyphs` two-byte codes are shown.
    body = bytearray()
    for start in range(0, ranges, 100):
        n = min(100, ranges - start)
        body += b"%d beginbfrange\n" % n
        for i in range(start, start + n):
            code = i % 65536
            body += b"<%04X> <%04X> <%04X>\n" % (code, code, 0x4E00 + code % 20000)
        body += b"endbfrange\n"
    shown = b"".join(b"%04X" % (i % 65536) for i in range(glyphs))
    return composite_font_page(
        {6: cid_font(), 7: cmap_stream(bytes(body))},
        type0(extra=b"/ToUnicode 7 0 R "),
        b"BT /F1 12 Tf 72 720 Td <" + shown + b"> Tj ET")


def many_codespace_ranges(ranges):
    # An embedded encoding CMap that declares `ranges` one-byte code-space ranges.
    codespace = bytearray()
    for start in range(0, ranges, 100):
        n = min(100, ranges - start)
        codespace += b"%d begincodespacerange\n" % n + b"<00> <00>\n" * n + b"endcodespacerange\n"
    encoding = cmap_stream(b"1 begincidrange\n<00> <FF> 0\nendcidrange\n",
                           codespace=bytes(codespace))
    return composite_font_page(
        {6: cid_font(), 7: encoding}, type0(encoding=b"7 0 R"),
        b"BT /F1 12 Tf 72 720 Td <" + b"41" * 1000 + b"> Tj ET")


def shared_big_tounicode(fonts, size):
    # `fonts` composite fonts that share one ToUnicode map of about `size` bytes decoded.
    entry = b"<0041> <0041>\n"
    per_block = 100
    block = b"%d beginbfchar\n" % per_block + entry * per_block + b"endbfchar\n"
    body = block * max(1, (size - 400) // len(block))
    objects = simple_page(stream(b"BT 72 720 Td\n" + b"".join(
        b"/F%d 12 Tf <0041> Tj\n" % i for i in range(fonts)) + b"ET", compress=True),
        resources=b"<< /Font << " + b"".join(
            b"/F%d %d 0 R " % (i, 10 + i) for i in range(fonts)) + b">> >>")
    objects[6] = cid_font()
    objects[7] = cmap_stream(body)
    for i in range(fonts):
        objects[10 + i] = type0(extra=b"/ToUnicode 7 0 R ")
    return pdf(objects)


def marked_layers(marks, groups=100_000):
    """Marked content naming one optional-content membership of `groups` groups, `marks` times,
    both as an object of its own and written directly in the resources."""
    membership = b"<< /Type /OCMD /P /AllOn /OCGs [" + b"6 0 R " * groups + b"] >>"
    objects = simple_page(
        stream(b"BT /F1 12 Tf 72 720 Td (Hello hostile world) Tj ET " +
               b"/OC /Shared BDC EMC /OC /Direct BDC EMC\n" * marks, compress=True),
        b"<< /Font << /F1 5 0 R >> /Properties << /Shared 7 0 R /Direct " + membership +
        b" >> >>")
    objects[1] = (b"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [6 0 R] "
                  b"/D << /OFF [6 0 R] >> >> >>")
    objects[6] = b"<< /Type /OCG /Name (off) >>"
    objects[7] = membership
    return pdf(objects)


def marked_text(content):
    """A page whose compressed content is `content` inside one text object, Helvetica 10."""
    return pdf(simple_page(stream(b"BT /F1 10 Tf 72 700 Td " + content + b" ET", compress=True)))


def mapped_line(mapping, shown, widths):
    """A page of one line that shows `shown` with a font whose codes from A on are the code
    points of `mapping`, through ToUnicode, and `widths` wide; tiny glyphs keep the line on the
    page."""
    entries = b" ".join(b"<%02X> <%04X>" % (0x41 + i, cp) for i, cp in enumerate(mapping))
    cmap = (b"begincmap 1 begincodespacerange <00> <FF> endcodespacerange %d beginbfchar %s "
            b"endbfchar endcmap" % (len(mapping), entries))
    objects = simple_page(stream(b"BT /F1 0.001 Tf 10 700 Td (" + shown + b") Tj ET",
                                 compress=True))
    objects[5] = (b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R "
                  b"/FirstChar 65 /LastChar %d /Widths [%s] >>"
                  % (0x40 + len(mapping), b" ".join(b"%d" % w for w in widths)))
    objects[6] = stream(cmap, compress=True)
    return pdf(objects)


def right_to_left_marks(pairs):
    """An Arabic letter and a vowel mark, `pairs` times on one line drawn left to right, each
    mark before its letter as in visual order."""
    return mapped_line([0x0628, 0x064E], b"BA" * pairs, [500, 0])


def inline_fonts(count):
    # `count` font dictionaries written inline in the page's resources, each used once.
    fonts = b"".join(b"/F%d << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> " % i
                     for i in range(count))
    content = b"BT 72 720 Td\n" + b"".join(b"/F%d 12 Tf (x) Tj\n" % i for i in range(count)) + \
        b"ET"
    return pdf(simple_page(stream(content, compress=True),
                           resources=b"<< /Font << " + fonts + b">> >>"))


def predictor_columns(predictor, target="content"):
    # A Flate stream whose predictor rows claim 1e9 columns of 32 colours each.
    parms = b" /DecodeParms << /Predictor %d /Columns 1000000000 /Colors 32 >>" % predictor
    data = zlib.compress(b"\x00" * 4096, 9)
    bad = b"<< /Length %d /Filter /FlateDecode%s >>\nstream\n" % (len(data), parms) + data + \
        b"\nendstream"
    if target == "content":
        return pdf(simple_page(bad))
    objects = simple_page(HELLO_FLATE)
    objects[5] = type0(extra=b"/ToUnicode 7 0 R ")
    objects[6] = cid_font()
    objects[7] = bad
    return pdf(objects)



def predictor_in_xref_stream():
    # The cross-reference stream itself claims predictor rows of 1e9 columns: the reader
    # decodes it while opening the file.
    data = xref_stream_pdf(simple_page(HELLO_FLATE))
    return data.replace(b"/Type /XRef",
                        b"/DecodeParms << /Predictor 12 /Columns 1000000000 >> /Type /XRef")

# ---- Cross-reference and object-stream shapes ----

TRAILER_X = b"trailerX " * 100_000 + b"\n"


def trailer_words(with_trailer):
    # 100,000 "trailerX" words just before the cross-reference table; the real trailer after
    # the table is kept or dropped.
    data = pdf(simple_page(HELLO_FLATE))
    head, tail = data.rsplit(b"xref\n", 1)
    offset = len(head) + len(TRAILER_X)
    tail = tail.rsplit(b"startxref\n", 1)[0] + b"startxref\n%d\n%%%%EOF\n" % offset
    if not with_trailer:
        tail = tail.replace(b"trailer\n", b"")
    return head + TRAILER_X + b"xref\n" + tail


def trailer_words_xref_stream():
    objects = simple_page(HELLO_FLATE)
    return xref_stream_pdf(objects, before_xref=TRAILER_X)


def adler32_combine(first, second, second_length):
    """The Adler-32 of two byte strings joined, from their own checksums (as zlib combines)."""
    base = 65521
    rem = second_length % base
    sum1 = first & 0xFFFF
    sum2 = (rem * sum1) % base
    sum1 += (second & 0xFFFF) + base - 1
    sum2 += ((first >> 16) & 0xFFFF) + ((second >> 16) & 0xFFFF) + base - rem
    sum1 %= base
    sum2 %= base
    return (sum2 << 16) | sum1


class PaddedFlate:
    """Flate streams of the form `head` + `size` bytes of spaces, made without deflating the
    spaces again for every head: the padding's deflate blocks are built once and a stored block
    carrying the head is put in front of them."""

    def __init__(self, size):
        z = zlib.compressobj(9, zlib.DEFLATED, -15)
        chunk = b" " * MIB
        parts = [z.compress(chunk) for _ in range(size // MIB)]
        parts.append(z.flush(zlib.Z_SYNC_FLUSH))
        self.blocks = b"".join(parts)
        self.size = size
        adler = 1
        for _ in range(size // MIB):
            adler = zlib.adler32(chunk, adler)
        self.adler = adler
        end = zlib.compressobj(9, zlib.DEFLATED, -15)
        self.final = end.compress(b"") + end.flush()

    def with_head(self, head):
        stored = b"\x00" + len(head).to_bytes(2, "little") + \
            (len(head) ^ 0xFFFF).to_bytes(2, "little") + head
        adler = adler32_combine(zlib.adler32(head), self.adler, self.size)
        return b"\x78\xda" + stored + self.blocks + self.final + adler.to_bytes(4, "big")


def many_object_stream_bombs(streams, mebibytes):
    # `streams` object streams, each holding one small object and then `mebibytes` MiB of white
    # space: each alone stays below a per-stream limit, together they do not. The page's
    # resources name every object in them.
    first_member = 1000
    objects = simple_page(HELLO_FLATE, resources=b"<< /Font << /F1 5 0 R >> /Properties << " +
                          b"".join(b"/P%d %d 0 R " % (i, first_member + i)
                                   for i in range(streams)) + b">> >>")
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    padded = PaddedFlate(mebibytes * MIB)
    members = {}
    for i in range(streams):
        number = first_member + i
        stream_number = 100 + i
        head = b"%d 0\n<< /Note (object in a large object stream) >>\n" % number
        first = len(b"%d 0\n" % number)
        data = padded.with_head(head)
        offsets[stream_number] = len(out)
        out += (b"%d 0 obj\n<< /Type /ObjStm /N 1 /First %d /Length %d /Filter /FlateDecode >>"
                b"\nstream\n" % (stream_number, first, len(data)) + data +
                b"\nendstream\nendobj\n")
        members[number] = stream_number
    return with_xref_stream(out, first_member + streams, offsets,
                            {number: (stream, 0) for number, stream in members.items()})


# ---- Bidi controls, font programs, annotations and forms ----

def isolates_on_one_line(pairs):
    """One line of `pairs` right-to-left isolates (RLI), each holding an Arabic letter and a
    vowel mark and closed by PDI."""
    return mapped_line([0x2067, 0x0628, 0x064E, 0x2069], b"ABCD" * pairs, [0, 500, 0, 0])


def be16(v):
    return (v & 0xFFFF).to_bytes(2, "big")


def be32(v):
    return (v & 0xFFFFFFFF).to_bytes(4, "big")


def cff_index(items, offset_size=4):
    if not items:
        return b"\x00\x00"
    out = bytearray(be16(len(items)) + bytes([offset_size]))
    offset = 1
    out += offset.to_bytes(offset_size, "big")
    for item in items:
        offset += len(item)
        out += offset.to_bytes(offset_size, "big")
    return bytes(out) + b"".join(items)


def empty_glyphs_index(count):
    # `count` empty glyph programs and one byte of data, with one-byte offsets.
    return be16(count) + b"\x01" + b"\x01" * count + b"\x02" + b"\x0e"


def cff_program(strings, charset, encoding, glyphs):
    """A CFF program: its String INDEX, charset and encoding bytes (encoding None for the
    standard one) and `glyphs` empty glyph programs."""
    header = b"\x01\x00\x04\x04"
    name_index = cff_index([b"Hostile"])
    string_index = cff_index(strings)
    global_subrs = b"\x00\x00"
    top_size = 3 * 6 if encoding is not None else 2 * 6
    charset_at = len(header) + len(name_index) + 2 + 1 + 8 + top_size + len(string_index) + \
        len(global_subrs)
    encoding_at = charset_at + len(charset)
    glyphs_at = encoding_at + (len(encoding) if encoding is not None else 0)
    top = b"\x1d" + be32(charset_at) + b"\x0f"
    if encoding is not None:
        top += b"\x1d" + be32(encoding_at) + b"\x10"
    top += b"\x1d" + be32(glyphs_at) + b"\x11"
    return (header + name_index + cff_index([top]) + string_index + global_subrs + charset +
            (encoding or b"") + empty_glyphs_index(glyphs))


def composite_program_page(fonts, program_key, programs, shown=b"<0001>"):
    """A page that selects `fonts` composite fonts, each showing `shown`; font i embeds
    programs[i % len(programs)] under `program_key` (FontFile2, or FontFile3 of CFF)."""
    content = b"BT 72 720 Td\n" + b"".join(
        b"/F%d 0.5 Tf %s Tj\n" % (i, shown) for i in range(fonts)) + b"ET"
    objects = simple_page(stream(content, compress=True), resources=b"<< /Font << " + b"".join(
        b"/F%d %d 0 R " % (i, 100 + 2 * i) for i in range(fonts)) + b">> >>")
    subtype = b"/CIDFontType2" if program_key == b"/FontFile2" else b"/CIDFontType0"
    first_program = 100 + 2 * fonts
    for i in range(len(programs)):
        extra = b" /Subtype /CIDFontType0C" if program_key == b"/FontFile3" else b""
        objects[first_program + i] = stream(programs[i], extra, compress=True)
    for i in range(fonts):
        objects[100 + 2 * i] = type0(descendant=b"%d 0 R" % (101 + 2 * i))
        objects[101 + 2 * i] = (
            b"<< /Type /Font /Subtype %s /BaseFont /Hostile /CIDSystemInfo << /Registry (Hostile)"
            b" /Ordering (Names) /Supplement 0 >> /FontDescriptor << /Type /FontDescriptor "
            b"/FontName /Hostile /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 800 "
            b"/Descent -200 /CapHeight 700 /StemV 80 %s %d 0 R >> /DW 500 >>"
            % (subtype, program_key, first_program + i % len(programs)))
    return pdf(objects)


def cff_one_long_name(glyphs, parts):
    # Every glyph of a CFF program named by one ligature name of `parts` parts.
    name = b"_".join([b"a"] * parts)
    charset = b"\x00" + be16(391) * (glyphs - 1)
    return composite_program_page(1, b"/FontFile3", [cff_program([name], charset, None, glyphs)])


def cff_encoding_of_one_big_name(size):
    # A simple font whose CFF program's own encoding gives each of 255 codes (and again each in
    # the supplements) the glyph named by one string of `size` bytes.
    charset = b"\x00" + be16(391) * 255
    encoding = b"\x80" + bytes([255]) + bytes(range(1, 256)) + bytes([255]) + b"".join(
        bytes([code]) + be16(391) for code in range(1, 256))
    program = cff_program([b"a" * size], charset, encoding, 256)
    objects = simple_page(stream(b"BT /F1 12 Tf 72 720 Td (ABC) Tj ET", compress=True))
    objects[5] = (b"<< /Type /Font /Subtype /Type1 /BaseFont /Hostile /FirstChar 65 /LastChar 67 "
                  b"/Widths [500 500 500] /FontDescriptor << /Type /FontDescriptor /FontName "
                  b"/Hostile /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 800 "
                  b"/Descent -200 /CapHeight 700 /StemV 80 /FontFile3 6 0 R >> >>")
    objects[6] = stream(program, b" /Subtype /Type1C", compress=True)
    return pdf(objects)


def sfnt(tables):
    """A TrueType program of the tables (tag -> data)."""
    out = bytearray(be32(0x00010000) + be16(len(tables)) + b"\x00" * 6)
    offset = 12 + 16 * len(tables)
    data = bytearray()
    for tag, body in tables.items():
        out += tag + be32(0) + be32(offset + len(data)) + be32(len(body))
        data += body
    return bytes(out + data)


def post_of_one_name(glyphs, name):
    # A format 2 'post' table naming every glyph but the first with `name`.
    return (be32(0x00020000) + b"\x00" * 28 + be16(glyphs) + be16(0) + be16(258) * (glyphs - 1) +
            bytes([len(name)]) + name)


def truetype_post_names(programs, glyphs, parts):
    name = b"_".join([b"a"] * parts)
    return composite_program_page(programs, b"/FontFile2", [
        sfnt({b"post": post_of_one_name(glyphs, name) + bytes([i])}) for i in range(programs)])


def cmap_format12(groups, span):
    # A (3,10) character map of `groups` alike groups, each of `span` code points.
    body = (be32(0x4E00) + be32(0x4E00 + span - 1) + be32(1)) * groups
    subtable = be16(12) + be16(0) + be32(16 + len(body)) + be32(0) + be32(groups) + body
    return be16(0) + be16(1) + be16(3) + be16(10) + be32(12) + subtable


def truetype_format12_maps(programs, groups, span):
    # `programs` composite fonts, each with its own TrueType program of one such map.
    table = cmap_format12(groups, span)
    return composite_program_page(programs, b"/FontFile2", [
        sfnt({b"cmap": table + be16(i)}) for i in range(programs)])


def field_value_of_many_lines(lines, widgets):
    # A text field whose value has `lines` lines, shared by `widgets` widgets, in a form that
    # asks viewers to draw its fields.
    objects = simple_page(HELLO_FLATE)
    kids = b" ".join(b"%d 0 R" % (100 + i) for i in range(widgets))
    objects[1] = (b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] "
                  b"/NeedAppearances true >> >>")
    objects[3] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << "
                  b"/F1 5 0 R >> >> /Contents 4 0 R /Annots [%s] >>" % kids)
    objects[6] = b"<< /FT /Tx /T (notes) /Ff 4096 /DA (/Helv 1 Tf) /V 7 0 R /Kids [%s] >>" % kids
    objects[7] = b"(" + b"a\n" * lines + b")"
    for i in range(widgets):
        objects[100 + i] = (b"<< /Type /Annot /Subtype /Widget /Parent 6 0 R "
                            b"/Rect [10 10 600 780] >>")
    return pdf(objects)


def many_annotations(pages, per_page):
    # `pages` pages, each with `per_page` distinct annotations that show one appearance.
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        4: HELLO_FLATE,
        5: FONT,
        6: stream(b"0 0 m 10 10 l S", b" /Subtype /Form /BBox [0 0 10 10]"),
    }
    first_page = 10
    next_number = first_page + pages
    kids = []
    for p in range(pages):
        annots = []
        for a in range(per_page):
            annots.append(b"%d 0 R" % next_number)
            objects[next_number] = (
                b"<< /Type /Annot /Subtype /Square /Rect [%d 100 %d 110] /AP << /N 6 0 R >> >>"
                % (a % 500, a % 500 + 10))
            next_number += 1
        kids.append(b"%d 0 R" % (first_page + p))
        objects[first_page + p] = (
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 "
            b"R >> >> /Contents 4 0 R /Annots [%s] >>" % b" ".join(annots))
    objects[2] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(kids), pages)
    return pdf(objects)


def nested_forms(fan_out, depth, text=True):
    # Form k draws form k + 1 `fan_out` times, `depth` forms deep; the page draws the first. The
    # last shows a glyph, or, without text, paints a rectangle.
    objects = simple_page(stream(b"/X0 Do", compress=True), resources=b"<< /XObject << /X0 10 0 R"
                          b" >> >>")
    last = b"BT /F1 12 Tf (x) Tj ET" if text else b"0 0 1 1 re f"
    for k in range(depth):
        body = last if k == depth - 1 else b"/X Do " * fan_out
        objects[10 + k] = stream(body, b" /Subtype /Form /BBox [0 0 612 792] /Resources << "
                                       b"/Font << /F1 5 0 R >> /XObject << /X %d 0 R >> >>"
                                 % (11 + k), compress=True)
    return pdf(objects)


def scatter_plot(points):
    # A scatter plot as plotting programs write it: a title, and a marker form of paths without
    # text drawn once per point, each point moved from the last by a cm.
    rng = random.Random(7)
    moves = []
    for _ in range(points):
        moves.append(b"1 0 0 1 %.10f %.10f cm /M0 Do\n" % (rng.uniform(-200, 200),
                                                          rng.uniform(-200, 200)))
    content = (b"BT /F1 12 Tf 250 750 Td (Scatter of %d points) Tj ET\n" % points +
               b"q 0 0 1 rg 0 0 1 RG 1 0 0 1 300 400 cm\n" + b"".join(moves) + b"Q\n")
    objects = simple_page(stream(content, compress=True),
                          resources=b"<< /Font << /F1 5 0 R >> /XObject << /M0 6 0 R >> >>")
    objects[6] = stream(b"1 j\n0 J\n\n0 -0.707107 m\n0.187527 -0.707107 0.367398 -0.632602 0.5 "
                        b"-0.5 c\n0.707107 0 l\n0 0.707107 l\n-0.707107 0 l\nh\n\nB\n",
                        b" /Subtype /Form /BBox [-1 -1 1 1]", compress=True)
    return pdf(objects)


def form_without_text_drawn_often(operators, draws):
    # A form of `operators` rectangles, each ended without painting and none with text, drawn
    # `draws` times by the page.
    objects = simple_page(stream(b"/X Do " * draws, compress=True),
                          resources=b"<< /XObject << /X 10 0 R >> >>")
    objects[10] = stream(b"0 0 1 1 re n " * (operators // 2), b" /Subtype /Form /BBox "
                         b"[0 0 612 792]", compress=True)
    return pdf(objects)


def annotations_with_big_appearances(count, size):
    # `count` annotations on one page, each with its own appearance of `size` decoded bytes.
    objects = simple_page(HELLO_FLATE)
    annots = []
    padded = PaddedFlate(size)
    for i in range(count):
        annots.append(b"%d 0 R" % (100 + 2 * i))
        objects[100 + 2 * i] = (b"<< /Type /Annot /Subtype /Stamp /Rect [0 0 100 100] "
                                b"/AP << /N %d 0 R >> >>" % (101 + 2 * i))
        data = padded.with_head(b"0 0 1 1 re f %d\n" % i)
        objects[101 + 2 * i] = (b"<< /Subtype /Form /BBox [0 0 100 100] /Length %d "
                                b"/Filter /FlateDecode >>\nstream\n" % len(data) + data +
                                b"\nendstream")
    objects[3] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << "
                  b"/F1 5 0 R >> >> /Contents 4 0 R /Annots [%s] >>" % b" ".join(annots))
    return pdf(objects)


def actual_text_in_a_form(draws, size):
    # A form whose content is a replacement-text span of `size` bytes around one glyph, drawn
    # `draws` times by the page.
    objects = simple_page(stream(b"/X Do\n" * draws, compress=True),
                          resources=b"<< /Font << /F1 5 0 R >> /XObject << /X 6 0 R >> >>")
    objects[6] = stream(b"/Span << /ActualText (" + b"A" * size + b") >> BDC BT /F1 12 Tf "
                        b"72 720 Td (x) Tj ET EMC", b" /Subtype /Form /BBox [0 0 612 792] "
                        b"/Resources << /Font << /F1 5 0 R >> >>", compress=True)
    return pdf(objects)


def actual_text_pages(pages, spans, size):
    """`pages` pages, each of `spans` replacement-text spans of `size` bytes around one glyph."""
    span = b"/Span << /ActualText (" + b"A" * size + b") >> BDC (x) Tj EMC\n"
    content = stream(b"BT /F1 12 Tf 72 720 Td\n" + span * spans + b"ET", compress=True)
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [" + b" ".join(
            b"%d 0 R" % (10 + i) for i in range(pages)) + b"] /Count %d >>" % pages,
        4: content,
        5: FONT,
    }
    # Each page its own copy of the content, so that no page is read like another.
    for i in range(pages):
        objects[10 + i] = page_dict(contents=b"%d 0 R" % (100 + i))
        objects[100 + i] = content
    del objects[4]
    return pdf(objects)


def fonts_sharing(fonts, font, shared):
    """A page that selects `fonts` fonts (objects 100 on, font(i) each) and shows the code <0041>
    with each; `shared` holds the objects they share."""
    content = b"BT 72 720 Td\n" + b"".join(
        b"/F%d 0.5 Tf <0041> Tj\n" % i for i in range(fonts)) + b"ET"
    objects = simple_page(stream(content, compress=True), resources=b"<< /Font << " + b"".join(
        b"/F%d %d 0 R " % (i, 100 + i) for i in range(fonts)) + b">> >>")
    for i in range(fonts):
        objects[100 + i] = font(i)
    objects.update(shared)
    return pdf(objects)


def widths_shared(fonts, numbers):
    # Composite fonts, each with a descendant of its own whose /W is one shared array.
    shared = {8: b"[0 [" + b"500 " * numbers + b"]]"}
    first = 100 + fonts
    for i in range(fonts):
        shared[first + i] = cid_font(b"/W 8 0 R ")
    return fonts_sharing(fonts, lambda i: type0(descendant=b"%d 0 R" % (first + i)), shared)


def differences_shared(fonts, items):
    # Simple fonts that share one /Encoding whose /Differences has `items` items.
    encoding = b"<< /Differences [0 " + b"/a " * (items - 1) + b"] >>"
    return fonts_sharing(fonts, lambda i: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                         b"/Encoding 7 0 R >>", {7: encoding})


def tounicode_shared(fonts, mappings):
    # Composite fonts that share one ToUnicode map of `mappings` three-byte codes, none of them
    # a space.
    body = bytearray()
    for start in range(0, mappings, 100):
        body += b"100 beginbfchar\n" + b"".join(
            b"<%06X> <4E00>\n" % (start + k) for k in range(100)) + b"endbfchar\n"
    codespace = b"1 begincodespacerange\n<000000> <FFFFFF>\nendcodespacerange\n"
    return fonts_sharing(fonts, lambda i: type0(descendant=b"7 0 R", extra=b"/ToUnicode 9 0 R "), {
        7: cid_font(), 9: cmap_stream(bytes(body), codespace=codespace)})


def cid_to_gid_shared(fonts):
    # Composite fonts with an embedded program, each with a descendant of its own, that share
    # one CIDToGIDMap of 65,536 entries.
    first = 100 + fonts
    shared = {8: stream(b"\x00\x01" * 65_536, compress=True),
              10: stream(sfnt({b"post": post_of_one_name(100, b"A")}), compress=True)}
    for i in range(fonts):
        shared[first + i] = cid_font(b"/CIDToGIDMap 8 0 R ").replace(
            b"/Registry (Adobe)", b"/Registry (Hostile)").replace(
            b"/Flags 4", b"/Flags 4 /FontFile2 10 0 R")
    return fonts_sharing(fonts, lambda i: type0(descendant=b"%d 0 R" % (first + i)), shared)


def two_level_page_tree(page_numbers, fanout, first_node=10, count=None):
    """Catalog 1, root node 2 (claiming `count` pages, by default their number) and nodes from
    `first_node` on, each of `fanout` of the pages named; returns the objects and, for each page,
    the number of its node."""
    nodes = (len(page_numbers) + fanout - 1) // fanout
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [" + b" ".join(
            b"%d 0 R" % (first_node + n) for n in range(nodes)) + b"] /Count %d >>" % (
            len(page_numbers) if count is None else count),
    }
    for n in range(nodes):
        kids = page_numbers[n * fanout:(n + 1) * fanout]
        objects[first_node + n] = b"<< /Type /Pages /Parent 2 0 R /Kids [" + b" ".join(
            b"%d 0 R" % k for k in kids) + b"] /Count %d >>" % len(kids)
    return objects, [first_node + i // fanout for i in range(len(page_numbers))]


def million_pages_in_object_streams(pages=1_000_000, fanout=1000):
    """`pages` pages without content in a two-level page tree, every object (catalog, nodes and
    pages) in object streams, so that the cross-reference stream has an entry per page; the
    root's /Count claims 2^32 + 5 pages."""
    first_page = 10 + (pages + fanout - 1) // fanout
    numbers = list(range(first_page, first_page + pages))
    objects, parents = two_level_page_tree(numbers, fanout, count=4294967301)
    for number, parent in zip(numbers, parents):
        objects[number] = b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] >>" % parent
    return xref_stream_pdf({}, objects, objects_per_stream=100)


def type3_glyphs_shared(fonts, size):
    # Type3 fonts that share one encoding and one /CharProcs whose glyphs at codes 0 to 31 are
    # procedures of `size` bytes.
    shared = {7: b"<< /Type /Encoding /Differences [0 " + b" ".join(
        b"/g%d" % i for i in range(32)) + b"] >>", 8: b"<< " + b"".join(
        b"/g%d %d 0 R " % (i, 60 + i) for i in range(32)) + b">>"}
    for i in range(32):
        shared[60 + i] = stream(b"500 0 0 0 500 500 d1" + b" " * (size - 20), compress=True)
    return fonts_sharing(fonts, lambda i: b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 500] "
                         b"/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs 8 0 R /Encoding 7 0 R "
                         b"/FirstChar 0 /LastChar 31 /Widths [" + b"500 " * 32 + b"] >>", shared)


def fields_sharing(fields, widget, shared):
    """A page of `fields` widgets (objects 100 on, each a field of its own with `widget` in its
    dictionary) in a form that asks viewers to draw its fields; `shared` holds what they share."""
    objects = simple_page(HELLO_FLATE)
    kids = b" ".join(b"%d 0 R" % (100 + i) for i in range(fields))
    objects[1] = (b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [%s] "
                  b"/NeedAppearances true >> >>" % kids)
    objects[3] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << "
                  b"/F1 5 0 R >> >> /Contents 4 0 R /Annots [%s] >>" % kids)
    for i in range(fields):
        objects[100 + i] = (b"<< /Type /Annot /Subtype /Widget /Rect [10 10 600 700] "
                            b"/DA (/Helv 1 Tf) " + widget + b" >>")
    objects.update(shared)
    return pdf(objects)


def value_object_shared(fields, lines):
    # Text fields of their own whose /V is one string object of `lines` lines.
    return fields_sharing(fields, b"/FT /Tx /Ff 4096 /V 7 0 R", {7: b"(" + b"a\n" * lines + b")"})


def options_shared(fields, options, values):
    # Choice fields of their own, each with `values` selected values, that share one /Opt array
    # of `options` pairs of export value and display text.
    opt = b"[" + b"".join(b"[(e%d) (Display %d)] " % (i, i) for i in range(options)) + b"]"
    chosen = b"(e%d) " % (options - 1)
    return fields_sharing(fields, b"/FT /Ch /V [" + chosen * values + b"] /Opt 8 0 R", {8: opt})


FILES = [
    ("page_tree_loop.pdf", page_tree_loop),
    ("xref_prev_loop.pdf", xref_prev_loop),
    ("deep_array_200000.pdf", deep_array),
    ("one_line_obj_endobj_1mb.pdf", one_line_obj_endobj),
    ("shared_content_20000_pages.pdf", shared_content_20000_pages),
    ("truncated.pdf", truncated),
    ("garbage_after_header.pdf", garbage_after_header),
    ("flate_bomb_1gib.pdf", flate_bomb),
    ("object_stream_bomb_1gib.pdf", object_stream_bomb),
    ("millions_of_re_flate.pdf", lambda: millions_of_re(True)),
    ("millions_of_re_plain.pdf", lambda: millions_of_re(False)),
    ("size_64mib_plus_1.pdf", just_over_64_mib),
    # Page trees.
    ("page_tree_depth_20000.pdf", lambda: deep_page_tree(20_000)),
    ("page_tree_depth_50000.pdf", lambda: deep_page_tree(50_000)),
    ("page_tree_depth_50000_in_object_streams.pdf", lambda: deep_page_tree(50_000, True)),
    ("page_in_kids_300000_times.pdf", lambda: page_repeated_in_kids(300_000)),
    ("page_in_indirect_kids_300000_times.pdf", lambda: page_repeated_in_kids(300_000, True)),
    ("page_in_kids_300000_times_in_object_stream.pdf",
     lambda: page_repeated_in_kids(300_000, compressed=True)),
    # Arrays qpdf would build element by element.
    ("mediabox_5000000_numbers.pdf", lambda: huge_mediabox(5_000_000)),
    ("mediabox_5000000_numbers_indirect.pdf", lambda: huge_mediabox(5_000_000, indirect=True)),
    ("mediabox_5000000_numbers_in_object_stream.pdf",
     lambda: huge_mediabox(5_000_000, compressed=True)),
    ("widths_10000000_entries.pdf", lambda: huge_widths(10_000_000)),
    ("widths_10000000_entries_in_object_stream.pdf", lambda: huge_widths(10_000_000, True)),
    # Content and fonts.
    ("combining_marks_200000_over_a.pdf", lambda: combining_marks(200_000)),
    ("missing_font_names_300000.pdf", lambda: missing_font_names(300_000)),
    ("tj_string_40mib.pdf", lambda: huge_tj_string(40 * MIB)),
    ("cid_w_2000_refs_to_100000_array.pdf", lambda: shared_w_array(2_000, 100_000)),
    ("tounicode_100000_bfranges_300000_glyphs.pdf", lambda: many_bfranges(100_000, 300_000)),
    ("codespace_300000_ranges.pdf", lambda: many_codespace_ranges(300_000)),
    ("tounicode_16mib_shared_by_40_fonts.pdf",
     lambda: shared_big_tounicode(40, 16 * MIB - 64 * 1024)),
    ("inline_fonts_50000.pdf", lambda: inline_fonts(50_000)),
    ("layer_membership_100000_groups_1m_marks.pdf", lambda: marked_layers(1_000_000)),
    # Marked content and marks: replacement text, deep nesting, marks waiting for letters.
    ("actualtext_40mib.pdf", lambda: marked_text(
        b"/Span << /ActualText <FEFF" + b"0041" * (10 * MIB) + b"> >> BDC (x) Tj EMC")),
    ("actualtext_1m_spans.pdf", lambda: marked_text(
        b"/Span << /ActualText (abcdefghij) >> BDC (x) Tj EMC " * 1_000_000)),
    ("marked_content_1m_deep.pdf", lambda: marked_text(
        b"/P << /ActualText (q) >> BDC " * 1_000_000 + b"(x) Tj")),
    ("right_to_left_marks_300000.pdf", lambda: right_to_left_marks(300_000)),
    ("predictor2_columns_1e9_colors_32.pdf", lambda: predictor_columns(2)),
    ("predictor12_columns_1e9_colors_32.pdf", lambda: predictor_columns(12)),
    ("predictor2_columns_1e9_in_tounicode.pdf", lambda: predictor_columns(2, "tounicode")),
    ("predictor12_columns_1e9_in_xref_stream.pdf", predictor_in_xref_stream),
    # Cross-reference tables and object streams.
    ("trailerx_100000_with_trailer.pdf", lambda: trailer_words(True)),
    ("trailerx_100000_without_trailer.pdf", lambda: trailer_words(False)),
    ("trailerx_100000_xref_stream.pdf", trailer_words_xref_stream),
    ("object_streams_200_of_60mib.pdf", lambda: many_object_stream_bombs(200, 60)),
    # Bidi controls, font programs, annotations and forms.
    ("isolates_200000_on_one_line.pdf", lambda: isolates_on_one_line(200_000)),
    ("cff_65535_glyphs_one_name_of_10000_parts.pdf", lambda: cff_one_long_name(65_535, 10_000)),
    ("cff_encoding_255_codes_one_4mib_name.pdf", lambda: cff_encoding_of_one_big_name(4 * MIB)),
    ("truetype_16_post_65535_names_of_128_parts.pdf",
     lambda: truetype_post_names(16, 65_535, 128)),
    ("truetype_1000_format12_maps_4096_groups.pdf",
     lambda: truetype_format12_maps(1_000, 4_096, 32)),
    ("field_value_200000_lines_100_widgets.pdf", lambda: field_value_of_many_lines(200_000, 100)),
    ("value_of_200000_lines_shared_by_10000_fields.pdf",
     lambda: value_object_shared(10_000, 200_000)),
    ("options_of_4096_shared_by_10000_fields.pdf", lambda: options_shared(10_000, 4_096, 64)),
    ("annotations_100000_over_8_pages.pdf", lambda: many_annotations(8, 12_500)),
    ("forms_10_draws_16_deep.pdf", lambda: nested_forms(10, 16)),
    ("forms_without_text_10_draws_16_deep.pdf", lambda: nested_forms(10, 16, text=False)),
    ("scatter_plot_of_1000000_markers.pdf", lambda: scatter_plot(1_000_000)),
    ("form_of_20000_operators_without_text_drawn_5000_times.pdf",
     lambda: form_without_text_drawn_often(20_000, 5_000)),
    ("annotations_10000_of_1mib.pdf", lambda: annotations_with_big_appearances(10_000, MIB)),
    ("actualtext_5_pages_of_60mib_spans.pdf", lambda: actual_text_pages(5, 3_840, 16_384)),
    ("actualtext_of_16kib_in_a_form_drawn_20000_times.pdf",
     lambda: actual_text_in_a_form(20_000, 16_000)),
    ("w_of_131072_numbers_shared_by_1000_fonts.pdf", lambda: widths_shared(1_000, 131_072)),
    ("differences_of_4096_shared_by_10000_fonts.pdf",
     lambda: differences_shared(10_000, 4_096)),
    ("tounicode_of_1m_codes_shared_by_5000_fonts.pdf",
     lambda: tounicode_shared(5_000, 1_000_000)),
    ("cidtogidmap_shared_by_2500_fonts.pdf", lambda: cid_to_gid_shared(2_500)),
    ("type3_glyphs_of_60kib_shared_by_5000_fonts.pdf",
     lambda: type3_glyphs_shared(5_000, 60_000)),
    ("type3_glyphs_shared_by_20000_fonts.pdf", lambda: type3_glyphs_shared(20_000, 100)),
    # Many pages.
    ("pages_1000000_in_object_streams.pdf", million_pages_in_object_streams),
]


def write_files(argv, files, usage):
    """Writes `files` ((name, maker) pairs) to argv[1], only those argv[2:] names when given."""
    if len(argv) < 2:
        sys.stderr.write(usage)
        return 2
    wanted = set(argv[2:])
    unknown = wanted - {name for name, _ in files}
    if unknown:
        sys.stderr.write("unknown file: %s\n" % ", ".join(sorted(unknown)))
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for name, make in files:
        if wanted and name not in wanted:
            continue
        with open(os.path.join(argv[1], name), "wb") as f:
            f.write(make())
    return 0


def main(argv):
    return write_files(argv, FILES, __doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
