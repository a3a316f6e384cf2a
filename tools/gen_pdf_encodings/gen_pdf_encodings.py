#!/usr/bin/python3
"""Writes src/pdf/encoding_tables.cpp: the simple-font encodings, the glyph-name list and the
widths of the standard fonts, from the tables Debian ships (python3-pdfminer for the Latin
encodings, the glyph list and the standard font widths; fonts-urw-base35 for the built-in
encodings of the symbol and dingbat fonts; Ghostscript's Unicode decoding resource for the
names of the dingbat glyphs; python3-fonttools for the standard glyph names of TrueType 'post'
tables and the standard strings of CFF fonts). Run by hand; the output is committed.

Names and texts are offsets into one character array, so that the tables hold no pointers."""

import sys
import unicodedata

from pdfminer.fontmetrics import FONT_METRICS
from pdfminer.glyphlist import glyphname2unicode
from pdfminer.latin_enc import ENCODING
from fontTools.cffLib import cffStandardStrings
from fontTools.ttLib.standardGlyphOrder import standardGlyphOrder

URW = "/usr/share/fonts/type1/urw-base35/"
BUILTIN_AFM = {"Symbol": URW + "StandardSymbolsPS.afm", "ZapfDingbats": URW + "D050000L.afm"}
# Ghostscript's table of glyph names and their Unicode values; its fourth column holds the
# names of the dingbat font's glyphs (a1, a2, ...), which the general glyph list lacks.
GS_DECODING = "/usr/share/ghostscript/10.00.0/Resource/Decoding/Unicode"


def dingbat_names():
    names = {}
    with open(GS_DECODING, encoding="latin-1") as table:
        for line in table:
            if not line.startswith("16#"):
                continue
            columns = line.rstrip("\n").split("  ")
            if len(columns) < 4 or not columns[3]:
                continue
            text = "".join(chr(int(v, 16)) for v in columns[0][3:].split(","))
            for name in columns[3].split(" "):
                names[name] = text
    return names


def afm_encoding(path):
    names = [""] * 256
    with open(path, encoding="latin-1") as afm:
        for line in afm:
            fields = [f.strip() for f in line.split(";")]
            if not fields[0].startswith("C "):
                continue
            code = int(fields[0].split()[1])
            name = next((f[2:] for f in fields if f.startswith("N ")), "")
            if 0 <= code < 256:
                names[code] = name
    return names


def latin_encoding(column):
    names = [""] * 256
    for row in ENCODING:
        code = row[column]
        if code is not None and not names[code]:
            names[code] = row[0]
    return names


def c_string(text):
    out = []
    for byte in text.encode("utf-8"):
        if 0x20 <= byte < 0x7F and chr(byte) not in '"\\?':
            out.append(chr(byte))
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


class Blob:
    """The texts of the tables, each stored once, as (offset, length) references."""

    def __init__(self):
        self.data = bytearray()
        self.offsets = {}

    def ref(self, text):
        raw = text.encode("utf-8")
        if raw not in self.offsets:
            at = self.data.find(raw) if raw else 0
            if at < 0:
                at = len(self.data)
                self.data += raw
            self.offsets[raw] = at
        return "{%d, %d}" % (self.offsets[raw], len(raw))


def emit_refs(out, blob, symbol, texts):
    out.append("const std::array<TextRef, %d> %s = {{" % (len(texts), symbol))
    out.append(" ".join(blob.ref(t) + "," for t in texts))
    out.append("}};")
    out.append("")


def emit_glyph_list(out, blob, symbol, names):
    glyphs = sorted(names.items(), key=lambda item: item[0].encode("utf-8"))
    out.append("const std::array<GlyphName, %d> %s = {{" % (len(glyphs), symbol))
    for name, text in glyphs:
        out.append("{%s, %s}," % (blob.ref(name), blob.ref(text)))
    out.append("}};")
    out.append("")


def main():
    standard = latin_encoding(1)
    win_ansi = latin_encoding(3)
    # What the PDF reference adds to WinAnsiEncoding: the no-break space shows the space glyph,
    # the soft hyphen the hyphen, and every unused code above 040 the bullet.
    win_ansi[0o240] = "space"
    win_ansi[0o255] = "hyphen"
    for code in range(0o41, 0o400):
        if not win_ansi[code]:
            win_ansi[code] = "bullet"
    encodings = [
        ("kStandardEncoding", standard),
        ("kMacRomanEncoding", latin_encoding(2)),
        ("kWinAnsiEncoding", win_ansi),
        ("kPdfDocEncoding", latin_encoding(4)),
        ("kSymbolEncoding", afm_encoding(BUILTIN_AFM["Symbol"])),
        ("kZapfDingbatsEncoding", afm_encoding(BUILTIN_AFM["ZapfDingbats"])),
    ]
    out = []
    blob = Blob()
    for symbol, names in encodings:
        emit_refs(out, blob, symbol, names)

    # For these names the glyph list gives the unit sign first (ohm, increment, micro); in text,
    # and in the Symbol font that uses them, they are the Greek letters.
    names = dict(glyphname2unicode)
    names.update({"Omega": "\u03a9", "Delta": "\u0394", "mu": "\u03bc"})
    emit_glyph_list(out, blob, "kGlyphList", names)
    # The dingbat font's own glyph names (a1, a2, ...) name dingbats only in that font.
    emit_glyph_list(out, blob, "kDingbatGlyphList", dingbat_names())
    emit_refs(out, blob, "kMacGlyphNames", standardGlyphOrder)
    emit_refs(out, blob, "kCffStandardStrings", cffStandardStrings)

    fonts = sorted(FONT_METRICS.items())
    out.append("const std::array<StandardFontWidths, %d> kStandardFontWidths = {{" % len(fonts))
    for name, (_, widths) in fonts:
        row = [0] * 256
        for char, width in widths.items():
            code = ord(char)
            if code < 256:
                row[code] = int(width)
        out.append("{%s, {%s}}," % (c_string(name), ", ".join(str(w) for w in row)))
    out.append("}};")
    out.append("")
    # Spacing accents as typesetters draw them over or under a letter (some fonts map their grave
    # and acute to the modifier letters), with the combining mark each stands for, and every
    # letter + mark pair that Unicode composes to one character.
    accents = [("\u0060", "\u0300"), ("\u00b4", "\u0301"), ("\u02c6", "\u0302"),
               ("\u02dc", "\u0303"), ("\u00af", "\u0304"), ("\u02d8", "\u0306"),
               ("\u02d9", "\u0307"), ("\u00a8", "\u0308"), ("\u02da", "\u030a"),
               ("\u02dd", "\u030b"), ("\u02c7", "\u030c"), ("\u00b8", "\u0327"),
               ("\u02db", "\u0328"), ("\u02cb", "\u0300"), ("\u02ca", "\u0301")]
    out.append("const std::array<Accent, %d> kAccents = {{" % len(accents))
    for spacing, combining in accents:
        out.append("{%s, %s}," % (c_string(spacing), c_string(combining)))
    out.append("}};")
    out.append("")
    bases = [chr(c) for c in range(ord("A"), ord("Z") + 1)] + \
            [chr(c) for c in range(ord("a"), ord("z") + 1)] + ["\u0131"]
    composed = []
    for base in bases:
        for combining in dict.fromkeys(mark for _, mark in accents):
            # A dotless i under an accent is the accented i.
            letter = "i" if base == "\u0131" else base
            nfc = unicodedata.normalize("NFC", letter + combining)
            if len(nfc) == 1:
                composed.append((base + combining, nfc))
    composed.sort(key=lambda item: item[0].encode("utf-8"))
    out.append("const std::array<Composition, %d> kCompositions = {{" % len(composed))
    for pair, nfc in composed:
        out.append("{%s, %s}," % (c_string(pair), c_string(nfc)))
    out.append("}};")
    out.append("")
    out.append("}  // namespace quarvel::pdf::tables")
    head = [
        "// Generated by tools/gen_pdf_encodings/gen_pdf_encodings.py; do not edit.",
        "// Simple-font encodings, the glyph-name lists, standard glyph names of font programs and",
        "// the standard fonts' widths.",
        '#include "pdf/encoding_tables.h"',
        "",
        "namespace quarvel::pdf::tables {",
        "",
        "const char kTextBlob[] = %s;" % c_string(blob.data.decode("utf-8")),
        "",
    ]
    sys.stdout.write("\n".join(head + out) + "\n")


if __name__ == "__main__":
    main()
