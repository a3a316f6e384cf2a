#!/usr/bin/env python3
"""Text comparison helpers of pdf_text_bench.sh (standard library only).

  envelope FILE               print "<code>\t<package_dir>": the envelope's error code ("ok" on
                              success, "none" when FILE holds no JSON envelope)
  similarity OURS REF         similarity of two text files
  pdf-similarity PKG REF      similarity of a package's text to pdftotext output (pages split
                              at form feeds)

Both texts are normalised first: every run of white space becomes one space, and the ends are
trimmed. Similarity is 1 - Levenshtein distance / length of the longer text (characters),
computed with the bit-parallel algorithm of Myers, so whole documents stay affordable. For a
package, when its pages line up with pdftotext's (the same number of pages), each page is
compared with its counterpart and the distances and lengths are summed ("levenshtein/page");
otherwise the whole texts are compared ("levenshtein"), or, when the longer of them exceeds
200,000 characters, difflib's ratio over their words ("difflib/words"). The package's text is that of
document.md, taken line by line from the paragraph blocks of document.ir.json, which carry the
page each line came from. Prints "<similarity>\t<method>".
"""
import difflib
import json
import os
import sys

# Above this many characters a whole-text comparison switches to difflib over words, since the
# bit-parallel edit distance grows with the product of the lengths.
WHOLE_TEXT_LIMIT = 200_000


def normalise(text):
    return " ".join(text.split())


def levenshtein(a, b):
    """Edit distance of two strings, bit-parallel (Myers 1999, as formulated by Hyyroe)."""
    if len(a) < len(b):
        a, b = b, a
    m = len(b)
    if m == 0:
        return len(a)
    peq = {}
    for i, ch in enumerate(b):
        peq[ch] = peq.get(ch, 0) | (1 << i)
    mask = (1 << m) - 1
    high = 1 << (m - 1)
    pv, mv, score = mask, 0, m
    for ch in a:
        eq = peq.get(ch, 0)
        xv = eq | mv
        xh = (((eq & pv) + pv) ^ pv) | eq
        ph = mv | ~(xh | pv)
        mh = pv & xh
        if ph & high:
            score += 1
        elif mh & high:
            score -= 1
        ph = (ph << 1) | 1
        mh <<= 1
        pv = (mh | ~(xv | ph)) & mask
        mv = ph & xv
    return score


def ratio(pairs):
    """1 - summed distance / summed longer length over (ours, reference) pairs."""
    distance = sum(levenshtein(a, b) for a, b in pairs)
    longest = sum(max(len(a), len(b)) for a, b in pairs)
    return 1.0 if longest == 0 else 1.0 - distance / longest


def whole_text_similarity(ours, reference):
    """Similarity and method of two normalised texts compared as a whole."""
    if max(len(ours), len(reference)) <= WHOLE_TEXT_LIMIT:
        return ratio([(ours, reference)]), "levenshtein"
    matcher = difflib.SequenceMatcher(None, ours.split(" "), reference.split(" "))
    return matcher.ratio(), "difflib/words"


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def envelope(path):
    try:
        env = json.loads(read(path))
    except (OSError, ValueError):
        return "none\t"
    if not isinstance(env, dict) or "ok" not in env:
        return "none\t"
    if env.get("ok"):
        report = env.get("report") or {}
        return "ok\t" + str(report.get("package_dir", ""))
    return str((env.get("error") or {}).get("code", "none")) + "\t"


def package_pages(package_dir):
    """The package's paragraph texts grouped by 0-based source page, or None without a usable
    IR. The IR writes page numbers 1-based."""
    try:
        ir = json.loads(read(os.path.join(package_dir, "document.ir.json")))
        pages = {}
        for block in ir["blocks"]:
            page = (block.get("source") or {}).get("page", 0) - 1
            pages.setdefault(page, []).append(block.get("text", ""))
        return ir.get("source", {}).get("page_count"), pages
    except (OSError, ValueError, KeyError, TypeError, AttributeError):
        return None


def pdf_similarity(package_dir, reference_path):
    reference = read(reference_path).split("\f")
    if reference and not reference[-1].strip():
        reference.pop()  # pdftotext ends every page, the last one included, with a form feed
    grouped = package_pages(package_dir)
    if grouped is not None:
        page_count, pages = grouped
        if page_count == len(reference) and all(0 <= p < len(reference) for p in pages):
            pairs = [(normalise(" ".join(pages.get(i, []))), normalise(ref))
                     for i, ref in enumerate(reference)]
            return ratio(pairs), "levenshtein/page"
    ours = read(os.path.join(package_dir, "document.md"))
    return whole_text_similarity(normalise(ours), normalise(" ".join(reference)))


def main(argv):
    if len(argv) == 3 and argv[1] == "envelope":
        print(envelope(argv[2]))
    elif len(argv) == 4 and argv[1] == "similarity":
        value, method = whole_text_similarity(normalise(read(argv[2])), normalise(read(argv[3])))
        print("%.4f\t%s" % (value, method))
    elif len(argv) == 4 and argv[1] == "pdf-similarity":
        value, method = pdf_similarity(argv[2], argv[3])
        print("%.4f\t%s" % (value, method))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
