#!/usr/bin/env python3
"""Writes the long PDFs that pdf_speed_bench.py times beside pdftotext (standard library only).

Usage: pdf_page_files.py OUTDIR [NAME...]   (only the files named, when names are given)
Every file is made at run time and none is committed.
"""
import sys

from pdf_hostile_files import FONT, pdf, stream, two_level_page_tree, write_files


def small_pages(pages, fanout=100):
    """`pages` pages, each with a Flate content stream of its own that shows one line of text
    in Helvetica, in a two-level page tree of `fanout` pages per node."""
    first_page = 10 + (pages + fanout - 1) // fanout
    numbers = [first_page + 2 * i for i in range(pages)]
    objects, parents = two_level_page_tree(numbers, fanout)
    objects[5] = FONT
    for i, (page, parent) in enumerate(zip(numbers, parents)):
        objects[page] = (b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] "
                         b"/Resources << /Font << /F1 5 0 R >> >> /Contents %d 0 R >>"
                         % (parent, page + 1))
        line = (b"BT /F1 12 Tf 72 720 Td (Page %d of the long benchmark document holds one "
                b"line of ordinary text, set in Helvetica at twelve points.) Tj ET" % (i + 1))
        objects[page + 1] = stream(line, compress=True)
    return pdf(objects)


FILES = [
    ("pages_100000_one_line_flate.pdf", lambda: small_pages(100_000)),
]


if __name__ == "__main__":
    sys.exit(write_files(sys.argv, FILES, __doc__))
