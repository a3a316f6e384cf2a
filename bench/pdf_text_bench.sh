#!/usr/bin/env bash
# Measures quarvel's PDF text against pdftotext (poppler-utils), in one run:
#  1. quality, per file and per family (bench/pdf_text_compare.py corpus): word recall and
#     precision of the text of document.ir.json against `pdftotext -enc UTF-8` (order-insensitive
#     multisets of words, page by page where the page counts agree), glued and split words per
#     1,000, U+FFFD on both sides, character similarity, each tool's pages/s and quarvel's peak
#     memory; for a fixture also quarvel's recall and precision against its source text. The
#     set is the producer fixtures expected to give text (also those still pending) plus either
#     a corpus list (--corpus) or every PDF under /usr/share/doc.
#  2. speed: pages per second of `quarvel convert --profile markdown_canonical` beside
#     pdftotext over the files of the set that quarvel converted, best of QUARVEL_BENCH_RUNS;
#  3. hostile files, made at run time: wall time, peak memory, exit code and envelope error code
#     of `quarvel preflight` and `quarvel convert` on each, flagged over 2 s, over 256 MB, or
#     without an envelope.
# bench/pdf_text_compare.py documents how words are counted (NFKC, hyphenation at line ends,
# punctuation, CJK) and when pdftotext counts as reading a file well; summaries count only such
# files and list the others apart. Goals: recall and precision at least 0.98 and at most one
# glued or split word per 1,000 on every file where pdftotext reads well (otherwise BELOW GOAL
# in the note column), and at least pdftotext's speed.
#
# Usage: bench/pdf_text_bench.sh [--corpus LIST] [--family NAME] [quarvel-binary]
#   (default binary build/src/cli/quarvel)
#   --corpus LIST            the files of LIST ("family<TAB>path" lines, e.g.
#                            bench/pdf_corpus.txt; files missing here are skipped) instead of
#                            /usr/share/doc
#   --family NAME            only this family of the set (may repeat; fixtures are
#                            fixture:text and fixture:text-pending)
#   QUARVEL_BENCH_RUNS       timing passes over the set, the best one counts (default 1)
#   QUARVEL_BENCH_DOC_LIMIT  use at most this many PDFs from the list (default: all)
#   QUARVEL_BENCH_TIMEOUT    seconds after which one call counts as hung (default 120)
#   QUARVEL_BENCH_JSON       also write every file's record to this JSON file
#   QUARVEL_BENCH_HOSTILE=0  skip the hostile files
set -uo pipefail
corpus=""
families=()
while [ $# -gt 0 ]; do
  case "$1" in
    --corpus) corpus="$(realpath "$2")"; shift 2 ;;
    --family) families+=(--family "$2"); shift 2 ;;
    *) break ;;
  esac
done
cd "$(dirname "$0")/.." || exit 2

quarvel="$(realpath "${1:-build/src/cli/quarvel}")"
runs="${QUARVEL_BENCH_RUNS:-1}"
doc_limit="${QUARVEL_BENCH_DOC_LIMIT:-}"
call_timeout="${QUARVEL_BENCH_TIMEOUT:-120}"
# The helpers need only the standard library; prefer the system interpreter, which starts fast.
python="${PYTHON:-$(command -v /usr/bin/python3 || command -v python3)}"
compare=bench/pdf_text_compare.py

for tool in "$quarvel" pdftotext pdfinfo /usr/bin/time timeout "$python"; do
  command -v "$tool" >/dev/null || { echo "pdf_text_bench: $tool is missing" >&2; exit 2; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [ -z "$corpus" ]; then
  corpus="$work/doc.list"
  find /usr/share/doc -type f -name '*.pdf' 2>/dev/null | LC_ALL=C sort |
    sed 's/^/usr-share-doc\t/' >"$corpus"
fi
limit=()
[ -n "$doc_limit" ] && limit=(--limit "$doc_limit")
json=()
[ -n "${QUARVEL_BENCH_JSON:-}" ] && json=(--json "$QUARVEL_BENCH_JSON")

echo "== Text quality: quarvel's words against pdftotext's, per file and per family"
"$python" "$compare" corpus "$quarvel" --fixtures --list "$corpus" "${limit[@]}" \
  "${families[@]}" --timeout "$call_timeout" --converted "$work/converted.tsv" "${json[@]}" \
  --quiet || exit 1

converted=()  # the files quarvel converted, which the speed comparison times
converted_pages=0
while IFS=$'\t' read -r pages file; do
  converted+=("$file")
  converted_pages=$((converted_pages + pages))
done <"$work/converted.tsv"

now_ns() { date +%s%N; }

# Best wall time in milliseconds over `runs` passes of the function named by $1 over the
# converted files.
best_pass_ms() {
  local best="" pass start end ms
  for ((pass = 0; pass < runs; pass++)); do
    mkdir -p "$work/speed"
    start=$(now_ns)
    "$1"
    end=$(now_ns)
    ms=$(((end - start) / 1000000))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    rm -rf "$work/speed"
  done
  echo "$best"
}
pass_pdftotext() {
  local f
  for f in "${converted[@]}"; do pdftotext -enc UTF-8 "$f" - >/dev/null 2>&1; done
}
pass_quarvel() {
  local i
  for i in "${!converted[@]}"; do
    timeout "$call_timeout" "$quarvel" convert "${converted[$i]}" --profile markdown_canonical \
      --out "$work/speed/$i" --json >/dev/null 2>&1
  done
}
pages_per_s() { awk -v p="$1" -v ms="$2" 'BEGIN { printf "%.1f", (ms > 0) ? p * 1000 / ms : 0 }'; }

echo
if [ "${#converted[@]}" -eq 0 ]; then
  echo "== Speed: not measured, quarvel converted none of the files"
else
  echo "== Speed over the ${#converted[@]} files quarvel converted ($converted_pages pages," \
    "best of $runs)"
  ms_pdftotext=$(best_pass_ms pass_pdftotext)
  ms_quarvel=$(best_pass_ms pass_quarvel)
  printf '%-10s %9s ms %9s pages/s\n' pdftotext "$ms_pdftotext" \
    "$(pages_per_s "$converted_pages" "$ms_pdftotext")"
  printf '%-10s %9s ms %9s pages/s\n' quarvel "$ms_quarvel" \
    "$(pages_per_s "$converted_pages" "$ms_quarvel")"
fi

[ "${QUARVEL_BENCH_HOSTILE:-1}" = 0 ] && exit 0
echo
echo "== Hostile files (limits: 2 s, 256 MB, an envelope; killed after 60 s)"
hostile="$work/hostile"
"$python" bench/pdf_hostile_files.py "$hostile" || { echo "hostile generator failed" >&2; exit 1; }
printf '%-32s %-9s %7s %9s %4s %-22s %s\n' file command wall_s peak_kb exit error_code flags
for file in "$hostile"/*.pdf; do
  for command in preflight convert; do
    out="$work/h_out"
    rm -rf "$out"
    args=("$command" "$file" --json)
    [ "$command" = convert ] && args+=(--profile markdown_canonical --out "$out")
    /usr/bin/time -f '%e %M' -o "$work/time.txt" timeout 60 "$quarvel" "${args[@]}" \
      >"$work/h.json" 2>/dev/null
    rc=$?
    # The figures are the last line: on failure /usr/bin/time writes "Command exited with
    # non-zero status" before them.
    wall='?'
    peak='?'
    read -r wall peak < <(tail -n 1 "$work/time.txt" 2>/dev/null)
    code="$("$python" "$compare" envelope "$work/h.json" | cut -f1)"
    flags=""
    [ "$rc" -eq 124 ] && flags+=" HANG"
    [ "$rc" -gt 128 ] && flags+=" CRASH"
    awk -v w="$wall" 'BEGIN { exit !(w + 0 > 2) }' && flags+=" SLOW"
    awk -v m="$peak" 'BEGIN { exit !(m + 0 > 262144) }' && flags+=" MEMORY"
    [ "$code" = none ] && flags+=" NO-ENVELOPE"
    printf '%-32s %-9s %7s %9s %4s %-22s %s\n' "$(basename "$file")" "$command" "$wall" "$peak" \
      "$rc" "$code" "${flags# }"
  done
done
