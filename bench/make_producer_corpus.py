#!/usr/bin/python3
"""Writes a corpus of PDFs from the producers Debian ships that are not TeX, for
bench/pdf_text_bench.sh --corpus. Run by hand with Debian's python3 (it needs matplotlib):

    bench/make_producer_corpus.py [OUT]        (default /tmp/quarvel-producer-corpus)
    bench/pdf_text_bench.sh --corpus OUT/corpus.txt

OUT/corpus.txt lists every file made, "family<TAB>path", the family being the producer. A
producer that is not installed is skipped with a note; the tools come with the Debian packages
libreoffice-writer, libreoffice-impress, weasyprint, chromium, wkhtmltopdf, fop, docbook-xsl,
xsltproc, groff, ghostscript, enscript, a2ps, paps, python3-matplotlib, python3-reportlab,
r-base-core, gnuplot, inkscape and qpdf, with fonts-noto-core, fonts-noto-cjk, fonts-khmeros and
fonts-sil-padauk for the scripts.

The documents hold running English prose (made from a fixed word list and seed, so reruns write
the same text), the first article of the Universal Declaration of Human Rights in several
scripts, multi-column pages, tables, footnotes, slides with boxes side by side and shadowed
titles, and plots with labels. One file imitates a slide of a producer that is not available
here: each title word shown twice at one spot, and two boxes side by side (written by hand
with reportlab's canvas).
"""
import html
import os
import random
import shutil
import subprocess
import sys
from xml.sax.saxutils import escape

OUT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "/tmp/quarvel-producer-corpus")
EPOCH = "1704067200"
ENV = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH, TZ="UTC", LC_ALL="C.UTF-8")

ARTICLE = {
    "en": "All human beings are born free and equal in dignity and rights. They are endowed "
    "with reason and conscience and should act towards one another in a spirit of brotherhood.",
    "ru": "Все люди рождаются свободными и равными в своем достоинстве и правах. Они наделены "
    "разумом и совестью и должны поступать в отношении друг друга в духе братства.",
    "el": "Όλοι οι άνθρωποι γεννιούνται ελεύθεροι και ίσοι στην αξιοπρέπεια και τα "
    "δικαιώματα. Είναι προικισμένοι με λογική και συνείδηση, και οφείλουν να συμπεριφέρονται "
    "μεταξύ τους με πνεύμα αδελφοσύνης.",
    "vi": "Tất cả mọi người sinh ra đều được tự do và bình đẳng về nhân phẩm và quyền lợi. "
    "Mọi con người đều được tạo hóa ban cho lý trí và lương tâm và cần phải đối xử với nhau "
    "trong tình anh em.",
    "ar": "يولد جميع الناس أحرارًا متساوين في الكرامة والحقوق. وقد وهبوا عقلاً وضميرًا "
    "وعليهم أن يعامل بعضهم بعضًا بروح الإخاء.",
    "he": "כל בני האדם נולדו בני חורין ושווים בערכם ובזכויותיהם. כולם חוננו בתבונה ובמצפון, "
    "לפיכך חובה עליהם לנהוג איש ברעהו ברוח של אחוה.",
    "zh": "人人生而自由，在尊严和权利上一律平等。他们赋有理性和良心，并应以兄弟关系的精神相对待。",
    "ja": "すべての人間は、生まれながらにして自由であり、かつ、尊厳と権利とについて平等である。"
    "人間は、理性と良心とを授けられており、互いに同胞の精神をもって行動しなければならない。",
    "ko": "모든 인간은 태어날 때부터 자유로우며 그 존엄과 권리에 있어 동등하다. 인간은 천부적으로 "
    "이성과 양심을 부여받았으며 서로 형제애의 정신으로 행동하여야 한다.",
    "km": "មនុស្សទាំងអស់ កើតមកមានសេរីភាព និងសមភាព ក្នុងផ្នែកសេចក្ដីថ្លៃថ្នូរ និងសិទ្ធិ។ "
    "មនុស្ស មានវិចារណញ្ញាណ និងសតិសម្បជញ្ញៈជាប់ពីកំណើត ហើយគប្បីប្រព្រឹត្ដចំពោះគ្នាទៅវិញទៅមក "
    "ក្នុងស្មារតីភាតរភាពជាបងប្អូន។",
    "my": "လူတိုင်းသည် တူညီ လွတ်လပ်သော ဂုဏ်သိက္ခာဖြင့် လည်းကောင်း၊ တူညီလွတ်လပ်သော "
    "အခွင့်အရေးများဖြင့် လည်းကောင်း၊ မွေးဖွားလာသူများ ဖြစ်သည်။",
}
RTL = {"ar", "he"}
FONT = {  # a font family per script, for the producers that take one
    "ar": "Noto Sans Arabic", "he": "Noto Sans Hebrew", "zh": "Noto Sans CJK SC",
    "ja": "Noto Sans CJK JP", "ko": "Noto Sans CJK KR", "km": "Khmer OS", "my": "Padauk",
}
LATIN_FONT = "Noto Serif"

WORDS = ("the of and to in is that for it as with was on be by this are from at or an which "
         "not have all their more one has been would there can other these its into than "
         "document reader page column table figure text word line producer font glyph space "
         "number value order layout measure report section chapter note source format "
         "converter letter script baseline size width height margin paragraph footnote title "
         "slide header cell row block agent package model exact token figure fact record "
         "program library printer engine stream object content width").split()


def prose(seed, sentences):
    rng = random.Random(seed)
    out = []
    for _ in range(sentences):
        words = [rng.choice(WORDS) for _ in range(rng.randint(8, 18))]
        if rng.random() < 0.2:
            words.insert(rng.randint(1, len(words) - 1), str(rng.randint(2, 2099)))
        words[0] = words[0].capitalize()
        out.append(" ".join(words) + rng.choice([".", ".", ".", ";", "?"]))
    return " ".join(out)


def table_rows(seed, count):
    rng = random.Random(seed)
    rows = [("Item", "Owner", "Quantity", "Due")]
    for i in range(count):
        rows.append((f"{rng.choice(WORDS).capitalize()} {rng.choice(WORDS)}",
                     rng.choice(["Zoë", "François", "Jürgen", "Åsa", "Nguyễn", "Ольга"]),
                     str(rng.randint(1, 900)), f"{rng.randint(1, 28)} May"))
    return rows


made = []
notes = []


def have(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        notes.append(f"skipped: {', '.join(missing)} missing")
    return not missing


def run(cmd, cwd=None, **kw):
    return subprocess.run(cmd, cwd=cwd or OUT, env=ENV, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=600, **kw).returncode == 0


def add(family, name):
    path = os.path.join(OUT, name)
    if os.path.isfile(path) and os.path.getsize(path) > 0:
        made.append((family, path))
    else:
        notes.append(f"not made: {name}")


def write(name, text):
    with open(os.path.join(OUT, name), "w", encoding="utf-8") as f:
        f.write(text)


# ---------------------------------------------------------------------------------------------
# HTML for WeasyPrint, Chromium and wkhtmltopdf: a Latin-only book page, and one page per script.

CSS = """
@page { size: A4; margin: 2cm; }
body { font-family: '%s'; font-size: 11pt; }
.cols { column-count: 2; column-gap: 1cm; }
table { border-collapse: collapse; } td, th { border: 1px solid #888; padding: 2pt 6pt; }
sup { font-size: 7pt; }
""" % LATIN_FONT


def html_doc(title, body):
    return (f"<!DOCTYPE html><html><head><meta charset='utf-8'><title>{escape(title)}</title>"
            f"<style>{CSS}</style></head><body>{body}</body></html>")


def latin_html():
    parts = [f"<h1>Report on extraction</h1><p>{prose(1, 8)}</p>",
             f"<div class='cols'><p>{prose(2, 14)}</p><p>{prose(3, 12)}</p></div>",
             "<h2>Results</h2><table>"]
    for i, row in enumerate(table_rows(4, 8)):
        cell = "th" if i == 0 else "td"
        parts.append("<tr>" + "".join(f"<{cell}>{escape(c)}</{cell}>" for c in row) + "</tr>")
    parts.append("</table>")
    parts.append(f"<p>{prose(5, 6)}<sup>1</sup> {prose(6, 4)}<sup>2</sup></p>")
    parts.append(f"<p><sup>1</sup> Note 1 of the corpus. <sup>2</sup> Note 2 of the corpus.</p>")
    parts.append(f"<p>{ARTICLE['en']} Café, naïve, façade, jalapeño, Größe.</p>")
    return html_doc("Latin", "".join(parts))


def script_html(lang):
    style = f" style=\"font-family: '{FONT[lang]}'\"" if lang in FONT else ""
    direction = " dir='rtl'" if lang in RTL else ""
    body = (f"<h1>Article 1</h1><p lang='{lang}'{direction}{style}>{escape(ARTICLE[lang])}</p>"
            f"<p lang='{lang}'{direction}{style}>{escape(ARTICLE[lang])}</p>"
            f"<p>{prose(10 + len(lang), 3)}</p>")
    return html_doc(lang, body)


SCRIPTS = ["ru", "el", "vi", "ar", "he", "zh", "ja", "ko", "km", "my"]


def html_producers():
    write("latin.html", latin_html())
    for lang in SCRIPTS:
        write(f"script_{lang}.html", script_html(lang))
    pages = ["latin"] + [f"script_{lang}" for lang in SCRIPTS]
    if have("weasyprint"):
        for page in pages:
            run(["weasyprint", f"{page}.html", f"weasyprint_{page}.pdf"])
            add("weasyprint", f"weasyprint_{page}.pdf")
    if have("chromium"):
        for page in pages:
            run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-pdf-header-footer",
                 f"--user-data-dir={OUT}/chromium-profile", f"--print-to-pdf=chromium_{page}.pdf",
                 f"file://{OUT}/{page}.html"])
            add("chromium", f"chromium_{page}.pdf")
    if have("wkhtmltopdf"):
        for page in ["latin", "script_ru", "script_ar", "script_zh"]:
            run(["wkhtmltopdf", "-q", f"{page}.html", f"wkhtmltopdf_{page}.pdf"])
            add("wkhtmltopdf", f"wkhtmltopdf_{page}.pdf")


# ---------------------------------------------------------------------------------------------
# LibreOffice: a Writer document (two-column section, table, footnotes, every script) and an
# Impress deck (boxes side by side, shadowed titles).

ODF_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
          'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
          'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
          'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"')


def writer_fodt():
    faces = "".join(f'<style:font-face style:name="{f}" svg:font-family="\'{f}\'"/>'
                    for f in sorted(set(FONT.values()) | {LATIN_FONT}))
    styles = "".join(
        f'<style:style style:name="P_{lang}" style:family="paragraph"><style:text-properties '
        f'style:font-name="{FONT[lang]}" style:font-name-asian="{FONT[lang]}" '
        f'style:font-name-complex="{FONT[lang]}"/></style:style>' for lang in FONT)
    body = [f'<text:h text:outline-level="1">Report on extraction</text:h><text:p>{prose(21, 6)}'
            f'<text:note text:id="n1" text:note-class="footnote"><text:note-citation>1'
            f'</text:note-citation><text:note-body><text:p>Note 1 of the corpus, {prose(22, 1)}'
            f'</text:p></text:note-body></text:note> {prose(23, 3)}</text:p>',
            f'<text:section text:name="Cols" text:style-name="Sect2"><text:p>{prose(24, 14)}'
            f'</text:p><text:p>{prose(25, 12)}</text:p></text:section>',
            '<table:table table:name="Results"><table:table-column '
            'table:number-columns-repeated="4"/>']
    for row in table_rows(26, 8):
        body.append("<table:table-row>" + "".join(
            f"<table:table-cell><text:p>{escape(c)}</text:p></table:table-cell>" for c in row)
                    + "</table:table-row>")
    body.append("</table:table>")
    body.append(f"<text:p>{prose(27, 4)}<text:note text:id=\"n2\" text:note-class=\"footnote\">"
                f"<text:note-citation>2</text:note-citation><text:note-body><text:p>Note 2 of "
                f"the corpus.</text:p></text:note-body></text:note></text:p>")
    for lang in ["en"] + SCRIPTS:
        style = f' text:style-name="P_{lang}"' if lang in FONT else ""
        body.append(f"<text:p{style}>{escape(ARTICLE[lang])}</text:p>")
    return (f'<?xml version="1.0" encoding="UTF-8"?><office:document {ODF_NS} office:version="1.3" '
            f'office:mimetype="application/vnd.oasis.opendocument.text"><office:font-face-decls>'
            f'{faces}</office:font-face-decls><office:styles><style:default-style '
            f'style:family="paragraph"><style:text-properties style:font-name="{LATIN_FONT}" '
            f'fo:font-size="11pt"/></style:default-style>{styles}</office:styles>'
            f'<office:automatic-styles><style:style style:name="Sect2" style:family="section">'
            f'<style:section-properties><style:columns fo:column-count="2" fo:column-gap="0.8cm"/>'
            f'</style:section-properties></style:style></office:automatic-styles><office:body>'
            f'<office:text>{"".join(body)}</office:text></office:body></office:document>')


def impress_fodp():
    slides = []
    rng = random.Random(31)
    for n in range(4):
        title = " ".join(rng.choice(WORDS) for _ in range(3)).title()
        left = " ".join(rng.choice(WORDS) for _ in range(12))
        right = " ".join(rng.choice(WORDS) for _ in range(12))
        slides.append(
            f'<draw:page draw:name="s{n}" draw:master-page-name="Default">'
            f'<draw:frame draw:style-name="Shadow" svg:x="1.5cm" svg:y="1cm" svg:width="25cm" '
            f'svg:height="2.5cm"><draw:text-box><text:p><text:span text:style-name="TShadow">'
            f'{escape(title)}</text:span></text:p></draw:text-box></draw:frame>'
            f'<draw:frame svg:x="1.5cm" svg:y="5cm" svg:width="11.5cm" svg:height="10cm">'
            f'<draw:text-box><text:p>{escape(left)}</text:p></draw:text-box></draw:frame>'
            f'<draw:frame svg:x="14.5cm" svg:y="5cm" svg:width="11.5cm" svg:height="10cm">'
            f'<draw:text-box><text:p>{escape(right)}</text:p></draw:text-box></draw:frame>'
            f'</draw:page>')
    return (f'<?xml version="1.0" encoding="UTF-8"?><office:document {ODF_NS} office:version="1.3" '
            f'office:mimetype="application/vnd.oasis.opendocument.presentation">'
            f'<office:automatic-styles><style:style style:name="TShadow" style:family="text">'
            f'<style:text-properties fo:font-size="32pt" fo:text-shadow="1pt 1pt"/></style:style>'
            f'</office:automatic-styles><office:master-styles><style:master-page '
            f'style:name="Default"/></office:master-styles><office:body><office:presentation>'
            f'{"".join(slides)}</office:presentation></office:body></office:document>')


def libreoffice():
    if not have("soffice"):
        return
    write("writer.fodt", writer_fodt())
    write("impress.fodp", impress_fodp())
    for src, out in [("writer.fodt", "libreoffice_writer.pdf"),
                     ("impress.fodp", "libreoffice_impress.pdf")]:
        run(["soffice", f"-env:UserInstallation=file://{OUT}/lo-profile", "--headless",
             "--norestore", "--convert-to", "pdf", "--outdir", OUT, src])
        os.replace(os.path.join(OUT, src.rsplit(".", 1)[0] + ".pdf"), os.path.join(OUT, out))
        add("libreoffice", out)


# ---------------------------------------------------------------------------------------------
# FOP: a DocBook book through the DocBook XSL stylesheets, with footnotes.

def fop():
    stylesheet = "/usr/share/xml/docbook/stylesheet/docbook-xsl/fo/docbook.xsl"
    if not (have("fop", "xsltproc") and os.path.exists(stylesheet)):
        return
    chapters = []
    for c in range(3):
        paras = []
        for p in range(4):
            note = (f"<footnote><para>Note {c * 4 + p + 1} of the corpus.</para></footnote>"
                    if p % 2 == 0 else "")
            paras.append(f"<para>{prose(40 + c * 10 + p, 6)}{note} {prose(80 + c * 10 + p, 3)}"
                         f"</para>")
        rows = "".join("<row>" + "".join(f"<entry>{escape(x)}</entry>" for x in r) + "</row>"
                       for r in table_rows(90 + c, 5))
        chapters.append(f"<chapter><title>Chapter {c + 1}</title>{''.join(paras)}"
                        f"<informaltable><tgroup cols='4'><tbody>{rows}</tbody></tgroup>"
                        f"</informaltable></chapter>")
    write("book.xml", f"<?xml version='1.0' encoding='utf-8'?><book><title>Corpus book</title>"
                      f"{''.join(chapters)}</book>")
    if run(["xsltproc", "-o", "book.fo", stylesheet, "book.xml"]):
        run(["fop", "-fo", "book.fo", "-pdf", "fop_book.pdf"])
    add("fop", "fop_book.pdf")


# ---------------------------------------------------------------------------------------------
# groff (gropdf, and PostScript through Ghostscript), enscript, a2ps and paps.

def troff():
    text = [".TL", "Report on extraction", ".AU", "The corpus", ".NH", "Introduction", ".PP",
            prose(50, 10), ".2C", ".NH", "Two columns", ".PP", prose(51, 16), ".PP", prose(52, 14),
            ".1C", ".PP", prose(53, 5) + "\\**", ".FS", "Note 1 of the corpus.", ".FE", ".PP",
            "Accents: caf\\['e], na\\[:i]ve, fa\\[,c]ade, Gr\\[:o]\\[ss]e."]
    return "\n".join(text) + "\n"


def ghostscript_family():
    write("report.ms", troff())
    if have("groff"):
        with open(os.path.join(OUT, "groff_pdf.pdf"), "wb") as out:
            subprocess.run(["groff", "-k", "-ms", "-Tpdf", "report.ms"], cwd=OUT, env=ENV,
                           stdout=out, stderr=subprocess.DEVNULL)
        add("gropdf", "groff_pdf.pdf")
    if have("groff", "ps2pdf"):
        subprocess.run("groff -k -ms -Tps report.ms > groff.ps && ps2pdf groff.ps groff_ps2pdf.pdf",
                       shell=True, cwd=OUT, env=ENV, stderr=subprocess.DEVNULL)
        add("ghostscript", "groff_ps2pdf.pdf")
    plain = "\n\n".join(prose(60 + i, 6) for i in range(6))
    wrapped = []
    for para in plain.split("\n\n"):
        line = ""
        for word in para.split():
            if len(line) + len(word) + 1 > 72:
                wrapped.append(line)
                line = word
            else:
                line = f"{line} {word}".strip()
        wrapped += [line, ""]
    write("plain.txt", "\n".join(wrapped))
    write("scripts.txt", "\n".join(ARTICLE[lang] for lang in ["en", "ru", "el", "vi"]) + "\n")
    if have("enscript", "ps2pdf"):
        run("enscript -q -B -o enscript.ps plain.txt && ps2pdf enscript.ps enscript.pdf", shell=True)
        add("ghostscript", "enscript.pdf")
    if have("a2ps", "ps2pdf"):
        run("a2ps -q -o a2ps.ps plain.txt && ps2pdf a2ps.ps a2ps.pdf", shell=True)
        add("ghostscript", "a2ps.pdf")
    if have("paps", "ps2pdf"):
        write("paps.txt", "\n".join(ARTICLE[lang] for lang in ["en"] + SCRIPTS) + "\n")
        run("paps paps.txt > paps.ps && ps2pdf paps.ps paps.pdf", shell=True)
        add("ghostscript", "paps.pdf")


# ---------------------------------------------------------------------------------------------
# Plots: matplotlib, R (pdf() and cairo_pdf()), gnuplot (pdfcairo) and Inkscape.

def plots():
    try:
        import matplotlib
        matplotlib.use("pdf")
        import matplotlib.pyplot as plt
        fig, axes = plt.subplots(1, 2, figsize=(8, 4))
        axes[0].plot([1, 2, 3, 4], [3, 1, 4, 1], label="measured value")
        axes[0].set_title("Pages per second")
        axes[0].set_xlabel("number of columns")
        axes[0].set_ylabel("words matched")
        axes[0].legend()
        axes[1].bar(["alpha", "beta", "gamma"], [5, 7, 2])
        axes[1].set_title("Recall by family")
        fig.suptitle("Extraction results 2024")
        fig.text(0.1, 0.01, ARTICLE["en"][:80])
        matplotlib.rcParams["pdf.fonttype"] = 42
        fig.savefig(os.path.join(OUT, "matplotlib.pdf"), metadata={"CreationDate": None})
        add("matplotlib", "matplotlib.pdf")
    except Exception as error:  # noqa: BLE001 - a missing module only skips the producer
        notes.append(f"skipped matplotlib: {error}")
    if have("Rscript"):
        code = ("for (dev in c('pdf', 'cairo')) {\n"
                " if (dev == 'pdf') pdf('r_pdf.pdf') else cairo_pdf('r_cairo.pdf')\n"
                " plot(1:10, (1:10)^2, main='Growth of the measured value', xlab='number of "
                "pages', ylab='seconds spent')\n"
                " text(5, 60, 'Café naïve Größe')\n"
                " legend('topleft', legend=c('first series', 'second series'), lty=1:2)\n"
                " dev.off() }\n")
        write("plot.R", code)
        run(["Rscript", "plot.R"])
        add("r", "r_pdf.pdf")
        add("cairo", "r_cairo.pdf")
    if have("gnuplot"):
        write("plot.gp", "set terminal pdfcairo font 'DejaVu Sans,10'\nset output 'gnuplot.pdf'\n"
                         "set title 'Throughput of the reader'\nset xlabel 'file size in pages'\n"
                         "set ylabel 'pages per second'\nplot sin(x) title 'first measure', "
                         "cos(x) title 'second measure'\n")
        run(["gnuplot", "plot.gp"])
        add("cairo", "gnuplot.pdf")
    if have("inkscape"):
        lines = [ARTICLE["en"][:60], ARTICLE["en"][60:120], ARTICLE["ru"][:60],
                 ARTICLE["el"][:60]]
        texts = "".join(f'<text x="20" y="{40 + 30 * i}" font-family="DejaVu Sans" '
                        f'font-size="16">{escape(t)}</text>' for i, t in enumerate(lines))
        texts += ('<text x="20" y="200" font-family="DejaVu Sans" font-size="14">Left box</text>'
                  '<text x="320" y="200" font-family="DejaVu Sans" font-size="14">Right box</text>')
        write("drawing.svg", f'<svg xmlns="http://www.w3.org/2000/svg" width="600" height="260">'
                             f'{texts}</svg>')
        run(["inkscape", "drawing.svg", "--export-type=pdf", "--export-filename=inkscape.pdf"])
        add("inkscape", "inkscape.pdf")


# ---------------------------------------------------------------------------------------------
# The shape of a slide whose producer is not available: each title word shown twice at one spot
# (a shadow, a fake bold), and two text boxes side by side at one height.

def doubled_titles():
    try:
        from reportlab.lib.pagesizes import landscape, letter
        from reportlab.pdfgen import canvas
    except ImportError:
        notes.append("skipped doubled titles: reportlab missing")
        return
    path = os.path.join(OUT, "synthetic_doubled_titles.pdf")
    c = canvas.Canvas(path, pagesize=landscape(letter), invariant=1)
    rng = random.Random(70)

    def words(count):
        return " ".join(rng.choice(WORDS) for _ in range(count))

    for page in range(3):
        # A title of two lines: the shadow of both lines in grey, then the text over it.
        title = [words(3).title(), words(2).title()]
        for colour in (0.6, 0):
            c.setFillGray(colour)
            for n, line in enumerate(title):
                x = 60
                for word in line.split():
                    c.setFont("Helvetica-Bold", 28)
                    c.drawString(x + (0.02 if colour else 0), 540 - 34 * n, word)
                    x += c.stringWidth(word + " ", "Helvetica-Bold", 28)
        c.setFillGray(0)
        # Two boxes side by side, each label drawn twice, their baselines a little apart and
        # their lines drawn in turn: left, right, left, right.
        for row in range(5):
            for left, lift in ((60, 0), (420, 2.5)):
                label = words(2)
                for _ in range(2):
                    c.setFont("Helvetica", 18)
                    c.drawString(left, 420 - 30 * row + lift, label)
        c.showPage()
    c.save()
    add("synthetic", "synthetic_doubled_titles.pdf")


def shipped():
    # SIL Padauk's feature document, as the font package ships it.
    source = "/usr/share/doc/fonts-sil-padauk/documentation/Padauk-features.pdf.gz"
    if os.path.exists(source):
        run(f"gzip -dc {source} > padauk_features.pdf", shell=True)
        add("padauk", "padauk_features.pdf")


def qpdf_rewrites():
    if not have("qpdf"):
        return
    base = os.path.join(OUT, "libreoffice_writer.pdf")
    if not os.path.exists(base):
        return
    run(["qpdf", "--deterministic-id", "--object-streams=generate", base, "qpdf_objstm.pdf"])
    add("qpdf", "qpdf_objstm.pdf")
    run(["qpdf", "--deterministic-id", "--qdf", base, "qpdf_qdf.pdf"])
    add("qpdf", "qpdf_qdf.pdf")


def main():
    os.makedirs(OUT, exist_ok=True)
    for step in [html_producers, libreoffice, fop, ghostscript_family, plots, doubled_titles,
                 shipped, qpdf_rewrites]:
        try:
            step()
        except (OSError, subprocess.SubprocessError) as error:
            notes.append(f"{step.__name__} failed: {error}")
    with open(os.path.join(OUT, "corpus.txt"), "w", encoding="utf-8") as f:
        f.write("# Made by bench/make_producer_corpus.py: family<TAB>path\n")
        for family, path in made:
            f.write(f"{family}\t{path}\n")
    for note in notes:
        print(note, file=sys.stderr)
    print(f"{len(made)} files listed in {OUT}/corpus.txt")


if __name__ == "__main__":
    main()
