#!/usr/bin/env python3
"""Writes the long PDFs that pdf_speed_bench.sh times beside pdftotext (standard library only).

Usage: pdf_page_files.py OUTDIR [NAME...]   (only the files named, when names are given)
Every file is made at run time and none is committed.
"""
import os
import sys
import zlib

from pdf_hostile_files import FONT, pdf, stream


def small_pages(pages, fanout=100):
    """`pages` pages, each with a Flate content stream of its own that shows one line of text
    in Helvetica, in a two-level page tree of `fanout` pages per node."""
    nodes = (pages + fanout - 1) // fanout
    first_node = 10
    first_page = first_node + nodes
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [" + b" ".join(
            b"%d 0 R" % (first_node + n) for n in range(nodes)) + b"] /Count %d >>" % pages,
        5: FONT,
    }
    for n in range(nodes):
        kids = range(n * fanout, min(pages, (n + 1) * fanout))
        objects[first_node + n] = b"<< /Type /Pages /Parent 2 0 R /Kids [" + b" ".join(
            b"%d 0 R" % (first_page + 2 * k) for k in kids) + b"] /Count %d >>" % len(kids)
    for i in range(pages):
        page = first_page + 2 * i
        objects[page] = (b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] "
                         b"/Resources << /Font << /F1 5 0 R >> >> /Contents %d 0 R >>"
                         % (first_node + i // fanout, page + 1))
        line = (b"BT /F1 12 Tf 72 720 Td (Page %d of the long benchmark document holds one "
                b"line of ordinary text, set in Helvetica at twelve points.) Tj ET" % (i + 1))
        objects[page + 1] = stream(line, compress=True)
    return pdf(objects)


FILES = [
    ("pages_100000_one_line_flate.pdf", lambda: small_pages(100_000)),
]


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    wanted = set(argv[2:])
    os.makedirs(argv[1], exist_ok=True)
    for name, make in FILES:
        if wanted and name not in wanted:
            continue
        with open(os.path.join(argv[1], name), "wb") as f:
            f.write(make())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
