#!/usr/bin/env python3
"""Text comparison helpers of pdf_text_bench.sh (standard library only).

  envelope FILE               print "<code>\t<package_dir>": the envelope's error code ("ok" on
                              success, "none" when FILE holds no JSON envelope)
  similarity OURS REF         similarity of two text files
  pdf-similarity PKG REF      similarity of a package's text to pdftotext output (pages split
                              at form feeds)
  words PKG REF [SOURCE]      word-level comparison of a package's text with pdftotext output
                              (and with the source text of a fixture): one JSON record
  corpus [options] QUARVEL    run quarvel and pdftotext over a list of PDFs and print the word
                              figures per file and per family (see `corpus --help`)
  tables RECORDS.json         print the tables of a corpus run saved with --json again
  compare BEFORE.json AFTER.json
                              per family, the figures of two saved corpus runs side by side

Similarity
----------
Both texts are normalised first: every run of white space becomes one space, and the ends are
trimmed. Similarity is 1 - Levenshtein distance / length of the longer text (characters),
computed with the bit-parallel algorithm of Myers, so whole documents stay affordable. For a
package, when its pages line up with pdftotext's (the same number of pages), each page is
compared with its counterpart and the distances and lengths are summed ("levenshtein/page");
otherwise the whole texts are compared ("levenshtein"), or, when the longer of them exceeds
200,000 characters, difflib's ratio over their words ("difflib/words"). The package's text is that of
document.md, taken line by line from the paragraph blocks of document.ir.json, which carry the
page each line came from. Prints "<similarity>\t<method>".

Words
-----
The word figures measure extraction, not tokenisation. The package's text is the `text` of the
blocks of document.ir.json, one block per line; pdftotext's is `pdftotext -enc UTF-8`, whose
pages end at form feeds. Both go through the same steps:
  1. Unicode NFKC. The bidirectional embeddings and isolates (U+202A-U+202E, U+2066-U+2069),
     which pdftotext writes around right-to-left lines and the runs inside them, separate words;
     other format characters (category Cf: soft hyphens, marks, zero-width joiners) are removed.
  2. Hyphenation at line ends is undone: a hyphen (U+002D or U+2010) that ends a line after a
     letter, followed by a line that starts with a lower-case letter, is removed together with
     the line break ("exam-" / "ple" gives "example"). Both sides are treated alike, so a word
     split over two lines counts the same whether or not a reader joins it.
  3. The text is split at white space. Punctuation (Unicode category P) is stripped from both
     ends of each word, and words left empty are dropped: whether "end." and "end ." or a
     bullet count as one word or two is tokenisation. Punctuation inside a word stays.
  4. Characters of the CJK scripts (Han, kana, Hangul, CJK symbols) are words of their own:
     those scripts do not separate words by spaces, and their line breaks fall anywhere.
Recall is the share of pdftotext's words (as a multiset) that quarvel's text holds, precision
the share of quarvel's words that pdftotext's holds; order is ignored. When both have the same
number of pages (and every block's page lies in it), the multisets are taken page by page and
the counts summed ("page"), else over the whole document ("whole").

Glued and split words, counted per page (or whole document) on the words left unmatched:
  - glued: a quarvel word that pdftotext does not have, and that equals the concatenation of
    two to four adjacent pdftotext words ("BinaryThe" for "Binary" "The");
  - split: a pdftotext word that quarvel does not have, and that equals the concatenation of
    two to four adjacent quarvel words.
Concatenations are compared with all punctuation removed, so "word.Next" for "word." "Next" is
glued too. Rates are per 1,000 pdftotext words.

Where pdftotext reads well: its text has at least one word, U+FFFD is at most 1% of its
non-space characters, characters that no reader would show (private use, unassigned, controls
other than white space) at most 1%, and, for a fixture whose source text is known, its own word
recall and precision against that source are at least 0.98. Files where it does not read well
are reported apart: pdftotext is no yardstick there.
"""
import argparse
import collections
import difflib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unicodedata

# Above this many characters a whole-text comparison switches to difflib over words, since the
# bit-parallel edit distance grows with the product of the lengths.
WHOLE_TEXT_LIMIT = 200_000

# The goals the figures are held against.
GOAL_WORDS = 0.98
GOAL_GLUED_SPLIT_PER_1000 = 1.0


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


def envelope_record(text):
    """(code, package_dir) of an envelope's text; code "none" when it is not an envelope."""
    try:
        env = json.loads(text)
    except ValueError:
        return "none", ""
    if not isinstance(env, dict) or "ok" not in env:
        return "none", ""
    if env.get("ok"):
        report = env.get("report") or {}
        return "ok", str(report.get("package_dir", ""))
    return str((env.get("error") or {}).get("code", "none")), ""


def envelope(path):
    try:
        code, package = envelope_record(read(path))
    except OSError:
        code, package = "none", ""
    return code + "\t" + package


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


def reference_pages(text):
    """pdftotext's text split into pages at form feeds."""
    pages = text.split("\f")
    if pages and not pages[-1].strip():
        pages.pop()  # pdftotext ends every page, the last one included, with a form feed
    return pages


def pdf_similarity(package_dir, reference_path):
    reference = reference_pages(read(reference_path))
    grouped = package_pages(package_dir)
    if grouped is not None:
        page_count, pages = grouped
        if page_count == len(reference) and all(0 <= p < len(reference) for p in pages):
            pairs = [(normalise(" ".join(pages.get(i, []))), normalise(ref))
                     for i, ref in enumerate(reference)]
            return ratio(pairs), "levenshtein/page"
    ours = read(os.path.join(package_dir, "document.md"))
    return whole_text_similarity(normalise(ours), normalise(" ".join(reference)))


# ---- words -----------------------------------------------------------------------------------

BIDI_CONTROLS = re.compile("[\u202a-\u202e\u2066-\u2069]")
LINE_END_HYPHEN = re.compile(r"(?<=[^\W\d_])[-\u2010][ \t]*\n\s*(?=[^\W\d_])")


def is_cjk(ch):
    cp = ord(ch)
    return (0x2E80 <= cp <= 0x9FFF or 0xAC00 <= cp <= 0xD7AF or 0xF900 <= cp <= 0xFAFF
            or 0xFE30 <= cp <= 0xFE4F or 0xFF65 <= cp <= 0xFFDC or 0x20000 <= cp <= 0x3FFFF
            or 0x1100 <= cp <= 0x11FF)


def is_punct(ch):
    return unicodedata.category(ch).startswith("P")


def strip_punct(word):
    start, end = 0, len(word)
    while start < end and is_punct(word[start]):
        start += 1
    while end > start and is_punct(word[end - 1]):
        end -= 1
    return word[start:end]


def dehyphenate(text):
    def join(match):
        following = text[match.end()]
        return "" if following.islower() else match.group(0)

    return LINE_END_HYPHEN.sub(join, text)


def words(text):
    """The words of a text, in order, as the module documentation defines them."""
    text = BIDI_CONTROLS.sub(" ", unicodedata.normalize("NFKC", text))
    text = dehyphenate("".join(ch for ch in text if unicodedata.category(ch) != "Cf"))
    out = []
    for raw in text.split():
        piece = []
        for ch in raw:
            if is_cjk(ch):
                if piece:
                    out.append("".join(piece))
                    piece = []
                out.append(ch)
            else:
                piece.append(ch)
        if piece:
            out.append("".join(piece))
    return [w for w in (strip_punct(w) for w in out) if w]


def without_punct(word):
    return "".join(ch for ch in word if not is_punct(ch))


def joined_ngrams(seq, largest=4):
    """Punctuation-free concatenations of 2..largest adjacent words, as a set."""
    forms = [without_punct(w) for w in seq]
    out = set()
    for n in range(2, largest + 1):
        for i in range(len(forms) - n + 1):
            parts = forms[i:i + n]
            if all(parts):
                out.add("".join(parts))
    return out


def glue_count(unmatched, other_seq, examples):
    """How many of the unmatched words (a Counter) are concatenations of adjacent words of the
    other side."""
    if not unmatched:
        return 0
    ngrams = joined_ngrams(other_seq)
    count = 0
    for word, times in unmatched.items():
        form = without_punct(word)
        if form and form in ngrams:
            count += times
            if len(examples) < 8:
                examples.append(word)
    return count


def count_fffd(text):
    return text.count("\ufffd")


def unreadable_chars(text):
    bad = 0
    for ch in text:
        cat = unicodedata.category(ch)
        if cat in ("Co", "Cn", "Cs") or (cat == "Cc" and not ch.isspace()):
            bad += 1
    return bad


def word_counts(ours_pages, ref_pages):
    """Matched / reference / ours word counts, glued and split words and examples, summed over
    the pairs of page texts given."""
    totals = collections.Counter()
    missing, extra = collections.Counter(), collections.Counter()
    glued_examples, split_examples = [], []
    for ours_text, ref_text in zip(ours_pages, ref_pages):
        ours, ref = words(ours_text), words(ref_text)
        ours_bag, ref_bag = collections.Counter(ours), collections.Counter(ref)
        matched = sum((ours_bag & ref_bag).values())
        ours_only, ref_only = ours_bag - ref_bag, ref_bag - ours_bag
        totals["matched"] += matched
        totals["ref_words"] += len(ref)
        totals["our_words"] += len(ours)
        totals["glued"] += glue_count(ours_only, ref, glued_examples)
        totals["split"] += glue_count(ref_only, ours, split_examples)
        missing.update(ref_only)
        extra.update(ours_only)
    return totals, missing, extra, glued_examples, split_examples


def reference_reads_well(ref_text, source_text=None):
    """(verdict, note) of the module's test for pdftotext reading a file well."""
    chars = sum(1 for ch in ref_text if not ch.isspace())
    ref_words = words(ref_text)
    if not ref_words:
        return False, "pdftotext gives no words"
    fffd = count_fffd(ref_text)
    if fffd > 0.01 * chars:
        return False, "pdftotext gives %d U+FFFD" % fffd
    bad = unreadable_chars(ref_text)
    if bad > 0.01 * chars:
        return False, "pdftotext gives %d private-use or control characters" % bad
    if source_text is not None:
        src_bag, ref_bag = collections.Counter(words(source_text)), collections.Counter(ref_words)
        matched = sum((src_bag & ref_bag).values())
        recall = matched / max(1, sum(src_bag.values()))
        precision = matched / max(1, len(ref_words))
        if min(recall, precision) < GOAL_WORDS:
            return False, "pdftotext vs source: recall %.3f precision %.3f" % (recall, precision)
    return True, ""


def word_record(package_dir, ref_text, source_text=None):
    """The word figures of one converted file, as a dict."""
    ref_pages = reference_pages(ref_text)
    grouped = package_pages(package_dir)
    if grouped is None:
        return {"error": "package has no readable document.ir.json"}
    page_count, pages = grouped
    ours_all = "\n".join(t for p in sorted(pages) for t in pages[p])
    if page_count == len(ref_pages) and all(0 <= p < len(ref_pages) for p in pages):
        method = "page"
        ours_pages = ["\n".join(pages.get(i, [])) for i in range(len(ref_pages))]
        totals, missing, extra, glued_ex, split_ex = word_counts(ours_pages, ref_pages)
        similarity = ratio([(normalise(a), normalise(b)) for a, b in zip(ours_pages, ref_pages)])
    else:
        method = "whole"
        totals, missing, extra, glued_ex, split_ex = word_counts([ours_all], ["\n".join(ref_pages)])
        similarity, _ = whole_text_similarity(normalise(ours_all), normalise(" ".join(ref_pages)))
    ref_n, ours_n = totals["ref_words"], totals["our_words"]
    ok, note = reference_reads_well(ref_text, source_text)
    record = {
        "method": method,
        "similarity": similarity,
        "ref_words": ref_n,
        "our_words": ours_n,
        "matched": totals["matched"],
        "recall": totals["matched"] / ref_n if ref_n else (1.0 if ours_n == 0 else 0.0),
        "precision": totals["matched"] / ours_n if ours_n else (1.0 if ref_n == 0 else 0.0),
        "glued": totals["glued"],
        "split": totals["split"],
        "fffd_ours": count_fffd(ours_all),
        "fffd_ref": count_fffd(ref_text),
        "ref_reads_well": ok,
        "ref_note": note,
        "missing": [w for w, _ in missing.most_common(8)],
        "extra": [w for w, _ in extra.most_common(8)],
        "glued_examples": glued_ex,
        "split_examples": split_ex,
    }
    if source_text is not None:
        src_bag = collections.Counter(words(source_text))
        ours_bag = collections.Counter(words(ours_all))
        matched = sum((src_bag & ours_bag).values())
        record["source_recall"] = matched / max(1, sum(src_bag.values()))
        record["source_precision"] = matched / max(1, sum(ours_bag.values()))
    return record


# ---- corpus runs -----------------------------------------------------------------------------


def timed_run(argv, timeout, stdout_path=os.devnull):
    """Runs argv with its standard output in stdout_path; returns (exit code, "HANG" or
    "signal N"; wall seconds; peak resident KB). The peak comes from /usr/bin/time: a child
    forked from this interpreter would inherit its high-water mark."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as figures:
        start = time.monotonic()
        with open(stdout_path, "wb") as out:
            proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", figures.name] + argv,
                                    stdout=out, stderr=subprocess.DEVNULL,
                                    start_new_session=True)
        try:
            proc.wait(timeout=timeout)
            code = proc.returncode
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)  # the time process and the command it runs
            proc.wait()
            code = "HANG"
        secs = time.monotonic() - start
        report = figures.read()
    lines = report.split()
    peak = int(lines[-1]) if lines and lines[-1].isdigit() else None
    killed = re.search(r"terminated by signal (\d+)", report)
    if killed and code != "HANG":
        code = "signal " + killed.group(1)
    return code, secs, peak


def page_count(path):
    try:
        info = subprocess.run(["pdfinfo", path], capture_output=True, timeout=60).stdout
    except subprocess.TimeoutExpired:
        return None
    m = re.search(rb"^Pages:\s+(\d+)", info, re.M)
    return int(m.group(1)) if m else None


def read_list(path, root):
    """(family, path) pairs of a corpus list: "family<TAB>path" per line, '#' comments; relative
    paths are taken from the repository root."""
    entries = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].rstrip()
            if not line.strip():
                continue
            family, _, file = line.partition("\t")
            file = file.strip()
            if not file:
                continue
            entries.append((family.strip(), file if os.path.isabs(file) else
                            os.path.join(root, file)))
    return entries


def fixture_entries(root):
    """(family, path) pairs of the producer fixtures expected to give text."""
    folder = os.path.join(root, "tests/fixtures/pdf/producers")
    entries = []
    with open(os.path.join(folder, "fixtures.tsv"), encoding="utf-8") as f:
        next(f)
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 4 and fields[3] in ("text", "text-pending"):
                entries.append(("fixture:" + fields[3], os.path.join(folder, fields[0])))
    return entries


def measure(quarvel, family, path, timeout, work):
    record = {"family": family, "path": path}
    if not os.path.isfile(path):
        record["status"] = "missing"
        return record
    record["pages"] = page_count(path)
    ref_path = os.path.join(work, "ref.txt")
    code, secs, peak = timed_run(["pdftotext", "-enc", "UTF-8", path, ref_path], timeout)
    record.update(pdftotext_s=secs, pdftotext_kb=peak)
    ref_text = read(ref_path) if code == 0 and os.path.exists(ref_path) else ""
    if code != 0:
        record["pdftotext_status"] = str(code)
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    env_path = os.path.join(work, "envelope.json")
    code, secs, peak = timed_run([quarvel, "convert", path, "--profile", "markdown_canonical",
                                  "--out", out, "--json"], timeout, env_path)
    record.update(quarvel_s=secs, quarvel_kb=peak)
    if code == "HANG" or isinstance(code, str):
        record["status"] = code if code == "HANG" else "CRASH(%s)" % code
    else:
        status, package = envelope_record(read(env_path))
        record["status"] = status
        if status == "ok":
            source = None
            txt = path[:-4] + ".txt"
            if family.startswith("fixture:") and os.path.isfile(txt):
                source = read(txt)
            record.update(word_record(package, ref_text, source))
    if "ref_reads_well" not in record:
        ok, note = reference_reads_well(ref_text)
        record.update(ref_reads_well=ok, ref_note=note)
    shutil.rmtree(out, ignore_errors=True)
    if os.path.exists(ref_path):
        os.remove(ref_path)
    return record


def meets_goal(r):
    if r.get("status") != "ok":
        return False
    per_1000 = 1000 * (r["glued"] + r["split"]) / max(1, r["ref_words"])
    return (r["recall"] >= GOAL_WORDS and r["precision"] >= GOAL_WORDS
            and per_1000 <= GOAL_GLUED_SPLIT_PER_1000)


def per_1000(count, words_):
    return 1000.0 * count / words_ if words_ else 0.0


def fmt(value, digits=3):
    return "-" if value is None else ("%.*f" % (digits, value))


def speed(pages, secs):
    return pages / secs if pages and secs else None


def short_name(path, root):
    for prefix in (root + "/", "/usr/share/doc/texlive-doc/", "/usr/share/doc/",
                   "/usr/share/texlive/", "/usr/share/"):
        if path.startswith(prefix):
            return path[len(prefix):]
    return path


def file_table(records, root):
    lines = ["| family | file | pages | status | recall | precision | glued/1k | split/1k "
             "| U+FFFD q/ref | similarity | pdftotext p/s | quarvel p/s | quarvel MB | note |",
             "|---|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"]
    for r in records:
        if r.get("status") == "missing":
            continue
        ok = r.get("status") == "ok"
        note = [] if r.get("ref_reads_well", True) else ["pdftotext unreliable: " + r["ref_note"]]
        if ok and not meets_goal(r) and r.get("ref_reads_well"):
            note.append("BELOW GOAL")
        if ok and r.get("missing") and r["recall"] < GOAL_WORDS:
            note.append("missing e.g. " + " ".join(r["missing"][:4]))
        if ok and r.get("glued_examples"):
            note.append("glued e.g. " + " ".join(r["glued_examples"][:3]))
        if ok and r.get("split_examples"):
            note.append("split e.g. " + " ".join(r["split_examples"][:3]))
        if "source_recall" in r:
            note.append("vs source: %.3f/%.3f" % (r["source_recall"], r["source_precision"]))
        pages = r.get("pages")
        lines.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            r["family"], short_name(r["path"], root), pages if pages is not None else "?",
            r.get("status"),
            fmt(r.get("recall")) if ok else "-", fmt(r.get("precision")) if ok else "-",
            fmt(per_1000(r["glued"], r["ref_words"]), 2) if ok else "-",
            fmt(per_1000(r["split"], r["ref_words"]), 2) if ok else "-",
            "%d/%d" % (r["fffd_ours"], r["fffd_ref"]) if ok else "-",
            fmt(r.get("similarity")) if ok else "-",
            fmt(speed(pages, r.get("pdftotext_s")), 1), fmt(speed(pages, r.get("quarvel_s")), 1),
            fmt(r.get("quarvel_kb", 0) / 1024, 0) if r.get("quarvel_kb") else "-",
            "; ".join(note).replace("|", "\\|")))
    return lines


def family_rows(records):
    """One summary dict per family (in first-seen order) and one for all files, over the files
    where pdftotext reads well; the others are counted apart."""
    order, groups = [], collections.defaultdict(list)
    for r in records:
        if r.get("status") == "missing":
            continue
        if r["family"] not in groups:
            order.append(r["family"])
        groups[r["family"]].append(r)
    rows = []
    for family in order + ["all"]:
        rs = [r for f in order for r in groups[f]] if family == "all" else groups[family]
        good = [r for r in rs if r.get("ref_reads_well")]
        done = [r for r in good if r.get("status") == "ok"]
        both = [r for r in rs if r.get("pages") and r.get("quarvel_s") and r.get("status") == "ok"]
        total = collections.Counter()
        for r in done:
            for key in ("matched", "ref_words", "our_words", "glued", "split", "fffd_ours",
                        "fffd_ref"):
                total[key] += r[key]
        rows.append({
            "family": family, "files": len(rs), "reads_well": len(good),
            "failed": sum(1 for r in good if r.get("status") != "ok"),
            "pages": sum(r.get("pages") or 0 for r in rs),
            "recall": total["matched"] / total["ref_words"] if total["ref_words"] else None,
            "precision": total["matched"] / total["our_words"] if total["our_words"] else None,
            "min_recall": min((r["recall"] for r in done), default=None),
            "glued": per_1000(total["glued"], total["ref_words"]),
            "split": per_1000(total["split"], total["ref_words"]),
            "fffd_ours": sum(r.get("fffd_ours", 0) for r in rs),
            "fffd_ref": sum(r.get("fffd_ref", 0) for r in rs),
            "below": sum(1 for r in good if not meets_goal(r)),
            "pdftotext_ps": speed(sum(r["pages"] for r in both),
                                  sum(r["pdftotext_s"] for r in both)),
            "quarvel_ps": speed(sum(r["pages"] for r in both), sum(r["quarvel_s"] for r in both)),
            "peak_mb": max((r.get("quarvel_kb", 0) for r in rs), default=0) / 1024,
        })
    return rows


def family_table(records):
    lines = ["| family | files | pdftotext reads well | not converted | pages | recall | precision "
             "| min recall | glued/1k | split/1k | U+FFFD q/ref | below goal | pdftotext p/s "
             "| quarvel p/s | quarvel peak MB |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for s in family_rows(records):
        lines.append("| %s | %d | %d | %d | %d | %s | %s | %s | %s | %s | %d/%d | %d | %s | %s | %s |"
                     % (s["family"], s["files"], s["reads_well"], s["failed"], s["pages"],
                        fmt(s["recall"]), fmt(s["precision"]), fmt(s["min_recall"]),
                        fmt(s["glued"], 2), fmt(s["split"], 2), s["fffd_ours"], s["fffd_ref"],
                        s["below"], fmt(s["pdftotext_ps"], 1), fmt(s["quarvel_ps"], 1),
                        fmt(s["peak_mb"], 0)))
    return lines


def corpus(argv):
    parser = argparse.ArgumentParser(
        prog="pdf_text_compare.py corpus",
        description="Word figures of quarvel against pdftotext over a list of PDFs. Prints a "
        "Markdown table per file and one per family (summaries count only files where "
        "pdftotext reads well; goals: recall and precision >= %.2f, glued + split <= %g per "
        "1,000 words)." % (GOAL_WORDS, GOAL_GLUED_SPLIT_PER_1000))
    parser.add_argument("quarvel", help="the quarvel binary")
    parser.add_argument("--list", action="append", default=[],
                        help="a corpus list (family<TAB>path per line); may repeat")
    parser.add_argument("--fixtures", action="store_true",
                        help="add the producer fixtures whose outcome is text or text-pending")
    parser.add_argument("--family", action="append", default=[],
                        help="only these families (may repeat)")
    parser.add_argument("--match", help="only files whose path contains this text")
    parser.add_argument("--limit", type=int, help="at most this many files from each list")
    parser.add_argument("--timeout", type=float, default=120.0,
                        help="seconds after which one call counts as hung (default 120)")
    parser.add_argument("--json", help="also write every file's record to this JSON file")
    parser.add_argument("--converted",
                        help="write the files quarvel converted to this file, one "
                        "\"pages<TAB>path\" line each (for timing passes)")
    parser.add_argument("--quiet", action="store_true", help="no progress on standard error")
    args = parser.parse_args(argv)
    root = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    entries = fixture_entries(root) if args.fixtures else []
    for path in args.list:
        entries += read_list(path, root)[:args.limit]
    # A fixture that a list names too is measured once, under the list's family.
    listed = {path for family, path in entries if not family.startswith("fixture:")}
    entries = [e for e in entries if not (e[0].startswith("fixture:") and e[1] in listed)]
    if args.family:
        entries = [e for e in entries if e[0] in args.family]
    if args.match:
        entries = [e for e in entries if args.match in e[1]]
    quarvel = os.path.realpath(args.quarvel)
    records = []
    with tempfile.TemporaryDirectory(prefix="pdf_text_compare.") as work:
        for i, (family, path) in enumerate(entries):
            if not args.quiet:
                sys.stderr.write("[%d/%d] %s\n" % (i + 1, len(entries), path))
            records.append(measure(quarvel, family, path, args.timeout, work))
    print_tables(records, root)
    if args.converted:
        with open(args.converted, "w", encoding="utf-8") as f:
            for r in records:
                if r.get("status") == "ok" and r.get("pages"):
                    f.write("%d\t%s\n" % (r["pages"], r["path"]))
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(records, f, indent=1, ensure_ascii=False)
            f.write("\n")
    return 0


def load_records(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def print_tables(records, root):
    missing = [r["path"] for r in records if r.get("status") == "missing"]
    print("## Per file\n")
    print("\n".join(file_table(records, root)))
    print("\n## Per family (files where pdftotext reads well)\n")
    print("\n".join(family_table(records)))
    unreliable = [r for r in records if r.get("status") != "missing" and not r["ref_reads_well"]]
    if unreliable:
        print("\n## Files where pdftotext does not read well (left out of the summaries)\n")
        for r in unreliable:
            print("- %s (%s): %s; quarvel: %s" % (short_name(r["path"], root), r["family"],
                                                  r["ref_note"], r.get("status")))
    if missing:
        print("\nSkipped, not on this machine: " + ", ".join(missing))


def compare_runs(before, after):
    """Per family, before -> after of the summary figures of two runs."""
    rows_before = {r["family"]: r for r in family_rows(before)}
    lines = ["| family | recall | precision | glued+split/1k | U+FFFD | below goal | quarvel p/s "
             "(pdftotext) | quarvel peak MB |", "|---|---|---|---|---|---|---|---|"]
    for a in family_rows(after):
        b = rows_before.get(a["family"])
        if b is None:
            continue

        def pair(key, digits=3):
            return "%s → %s" % (fmt(b[key], digits), fmt(a[key], digits))

        lines.append("| %s | %s | %s | %s → %s | %d → %d | %d → %d | %s → %s (%s) | %s → %s |" % (
            a["family"], pair("recall"), pair("precision"), fmt(b["glued"] + b["split"], 2),
            fmt(a["glued"] + a["split"], 2), b["fffd_ours"], a["fffd_ours"], b["below"],
            a["below"], fmt(b["quarvel_ps"], 1), fmt(a["quarvel_ps"], 1),
            fmt(a["pdftotext_ps"], 1), fmt(b["peak_mb"], 0), fmt(a["peak_mb"], 0)))
    return lines


def main(argv):
    root = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    if len(argv) >= 2 and argv[1] == "corpus":
        return corpus(argv[2:])
    if len(argv) == 3 and argv[1] == "tables":
        print_tables(load_records(argv[2]), root)
        return 0
    if len(argv) == 4 and argv[1] == "compare":
        print("\n".join(compare_runs(load_records(argv[2]), load_records(argv[3]))))
        return 0
    if len(argv) == 3 and argv[1] == "envelope":
        print(envelope(argv[2]))
    elif len(argv) == 4 and argv[1] == "similarity":
        value, method = whole_text_similarity(normalise(read(argv[2])), normalise(read(argv[3])))
        print("%.4f\t%s" % (value, method))
    elif len(argv) == 4 and argv[1] == "pdf-similarity":
        value, method = pdf_similarity(argv[2], argv[3])
        print("%.4f\t%s" % (value, method))
    elif len(argv) in (4, 5) and argv[1] == "words":
        source = read(argv[4]) if len(argv) == 5 else None
        print(json.dumps(word_record(argv[2], read(argv[3]), source), ensure_ascii=False))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
