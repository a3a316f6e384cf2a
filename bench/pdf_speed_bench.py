#!/usr/bin/python3
"""PDF conversion speed and memory beside pdftotext, side by side in one run.

Usage: bench/pdf_speed_bench.py [--corpus LIST] [--rounds N] [--long-rounds N] [--skip-long]
                                [--skip-small] QUARVEL [OTHER_QUARVEL ...]

Each QUARVEL is a built program (for example this build's and an earlier commit's); every call
is `quarvel convert FILE --profile markdown_canonical --out FRESH_DIR --json`, beside
`pdftotext -enc UTF-8 FILE OUT`. Each round runs every program once on a file, in turn, so that a
busier moment of the machine weighs on all of them alike.

1. Long documents (best of --long-rounds, default 3): 100,000 pages of one Flate-compressed line
   each (bench/pdf_page_files.py), R's 2,415-page reference manual when the machine has it
   (/usr/share/R/doc/manual/refman.pdf, package r-doc-pdf) and 1,000,000 pages in object streams
   whose page tree claims 2^32 + 5 (bench/pdf_hostile_files.py). Wall time, pages per second,
   peak resident memory, the package's size and the outcome. Goals: pages per second at least
   pdftotext's, and peak memory at most the package's size plus 150 MB.
2. Small and medium files (median of --rounds, default 10): the producer fixtures of
   tests/fixtures/pdf/producers and the files of --corpus LIST ("family<TAB>path" lines, as
   bench/make_producer_corpus.py writes), those of at most 100 pages that pdftotext reads. Per
   file both times and the difference; goals: no file more than pdftotext's time plus 10 ms,
   and pages per second over the set at least pdftotext's.

Needs pdftotext and pdfinfo (poppler-utils); the generated files go to a temporary folder.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
REFMAN = "/usr/share/R/doc/manual/refman.pdf"
MAX_SMALL_PAGES = 100
SLACK_MS = 10.0
MEMORY_SLACK_MB = 150.0


def run(argv):
    """Runs argv to its end; returns (wall seconds, peak resident KiB, exit code)."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_maxrss, child.returncode


def page_count(path):
    try:
        out = subprocess.run(["pdfinfo", path], capture_output=True, text=True, timeout=60).stdout
    except subprocess.TimeoutExpired:
        return None
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return None


def tree_bytes(path):
    total = 0
    for folder, _, files in os.walk(path):
        for name in files:
            total += os.path.getsize(os.path.join(folder, name))
    return total


class Programs:
    """pdftotext and the quarvel programs, each called on one file with fresh output."""

    def __init__(self, quarvels, work):
        self.quarvels = quarvels
        self.work = work
        self.labels = ["pdftotext"] + ["quarvel%d" % (i + 1) if len(quarvels) > 1 else "quarvel"
                                       for i in range(len(quarvels))]

    def once(self, index, path):
        """(wall seconds, peak KiB, exit code, package bytes) of program `index` on `path`."""
        out = os.path.join(self.work, "out")
        shutil.rmtree(out, ignore_errors=True)
        if index == 0:
            wall, peak, code = run(["pdftotext", "-enc", "UTF-8", path, out])
            size = os.path.getsize(out) if os.path.exists(out) else 0
            if os.path.exists(out):
                os.remove(out)
            return wall, peak, code, size
        wall, peak, code = run([self.quarvels[index - 1], "convert", path, "--profile",
                                "markdown_canonical", "--out", out, "--json"])
        size = tree_bytes(out) if os.path.isdir(out) else 0
        shutil.rmtree(out, ignore_errors=True)
        return wall, peak, code, size


def long_documents(programs, work, rounds):
    files = []
    subprocess.run([sys.executable, os.path.join(HERE, "pdf_page_files.py"), work,
                    "pages_100000_one_line_flate.pdf"], check=True)
    files.append((os.path.join(work, "pages_100000_one_line_flate.pdf"), 100_000))
    if os.path.exists(REFMAN):
        files.append((REFMAN, page_count(REFMAN)))
    else:
        print("(%s is missing: install r-doc-pdf to measure it)" % REFMAN)
    subprocess.run([sys.executable, os.path.join(HERE, "pdf_hostile_files.py"), work,
                    "pages_1000000_in_object_streams.pdf"], check=True)
    files.append((os.path.join(work, "pages_1000000_in_object_streams.pdf"), 1_000_000))

    print("== Long documents, best of %d" % rounds)
    print("%-38s %-10s %9s %10s %9s %10s %5s  %s" % (
        "file", "program", "wall_s", "pages/s", "peak_MB", "package_MB", "exit", "goals"))
    for path, pages in files:
        best = [None] * len(programs.labels)
        for _ in range(rounds):
            for i in range(len(programs.labels)):
                result = programs.once(i, path)
                if best[i] is None or result[0] < best[i][0]:
                    best[i] = result
        reference = best[0]
        for i, label in enumerate(programs.labels):
            wall, peak, code, size = best[i]
            rate = pages / wall if code == 0 and wall > 0 else 0.0
            goals = ""
            if i > 0 and code == 0:
                faster = reference[2] != 0 or rate >= pages / reference[0]
                lean = peak / 1024 <= size / 1e6 + MEMORY_SLACK_MB
                goals = " ".join(["speed " + ("ok" if faster else "BELOW"),
                                  "memory " + ("ok" if lean else "ABOVE")])
            print("%-38s %-10s %9.2f %10.0f %9.1f %10.1f %5d  %s" % (
                os.path.basename(path)[:38], label, wall, rate, peak / 1024, size / 1e6, code,
                goals))


def small_files(programs, corpus, rounds):
    paths = sorted(os.path.join(ROOT, "tests", "fixtures", "pdf", "producers", name)
                   for name in os.listdir(os.path.join(ROOT, "tests", "fixtures", "pdf",
                                                       "producers"))
                   if name.endswith(".pdf"))
    if corpus:
        with open(corpus, encoding="utf-8") as f:
            for line in f:
                if line.startswith("#") or "\t" not in line:
                    continue
                path = line.rstrip("\n").split("\t", 1)[1]
                if not os.path.isabs(path):
                    path = os.path.join(ROOT, path)
                if os.path.exists(path):
                    paths.append(path)
    chosen = []
    for path in paths:
        pages = page_count(path)
        if pages is None or pages > MAX_SMALL_PAGES:
            continue
        if programs.once(0, path)[2] != 0:
            continue  # pdftotext cannot read it: no time to compare with
        chosen.append((path, pages))

    print("== Small and medium files, median of %d (ms)" % rounds)
    print("%-40s %5s %10s" % ("file", "pages", "pdftotext") +
          "".join(" %10s %8s" % (label, "+ms") for label in programs.labels[1:]))
    totals = [0.0] * len(programs.labels)
    pages_total = 0
    over = [0] * len(programs.labels)
    for path, pages in chosen:
        times = [[] for _ in programs.labels]
        for _ in range(rounds):
            for i in range(len(programs.labels)):
                times[i].append(programs.once(i, path)[0] * 1000)
        medians = [statistics.median(t) for t in times]
        pages_total += pages
        row = "%-40s %5d %10.1f" % (os.path.basename(path)[:40], pages, medians[0])
        for i in range(1, len(programs.labels)):
            extra = medians[i] - medians[0]
            over[i] += extra > SLACK_MS
            row += " %10.1f %+8.1f%s" % (medians[i], extra, "!" if extra > SLACK_MS else " ")
        for i, m in enumerate(medians):
            totals[i] += m
        print(row)
    print("%d files, %d pages; '!' marks a file more than %.0f ms slower than pdftotext" % (
        len(chosen), pages_total, SLACK_MS))
    for i, label in enumerate(programs.labels):
        rate = pages_total * 1000 / totals[i] if totals[i] > 0 else 0.0
        note = "" if i == 0 else "  (%d files over pdftotext + %.0f ms)" % (over[i], SLACK_MS)
        print("%-10s %9.1f ms in all %9.1f pages/s%s" % (label, totals[i], rate, note))


def main():
    parser = argparse.ArgumentParser(usage=__doc__.split("\n\n")[1])
    parser.add_argument("--corpus")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--long-rounds", type=int, default=3)
    parser.add_argument("--skip-long", action="store_true")
    parser.add_argument("--skip-small", action="store_true")
    parser.add_argument("quarvel", nargs="+")
    args = parser.parse_args()
    for tool in ("pdftotext", "pdfinfo"):
        if shutil.which(tool) is None:
            sys.exit("pdf_speed_bench: %s is missing (poppler-utils)" % tool)
    quarvels = [os.path.abspath(q) for q in args.quarvel]
    with tempfile.TemporaryDirectory() as work:
        programs = Programs(quarvels, work)
        if not args.skip_small:
            small_files(programs, args.corpus, args.rounds)
        if not args.skip_long:
            if not args.skip_small:
                print()
            long_documents(programs, work, args.long_rounds)


if __name__ == "__main__":
    main()
