#!/usr/bin/env python3
"""Writes the hostile PDFs that pdf_text_bench.sh feeds to quarvel (standard library only).

Usage: pdf_hostile_files.py OUTDIR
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
]


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for name, make in FILES:
        with open(os.path.join(argv[1], name), "wb") as f:
            f.write(make())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
