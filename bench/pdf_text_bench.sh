#!/usr/bin/env bash
# Measures quarvel's PDF text against pdftotext (poppler-utils), in one run:
#  1. quality: for every fixture PDF whose expected outcome is text and every PDF found under
#     /usr/share/doc, the similarity of our document.md text to `pdftotext FILE -`, and for the
#     fixtures whether pdftotext itself gets the fixture's source text right;
#  2. speed: pages per second of `quarvel convert --profile markdown_canonical` beside
#     pdftotext over the files of the set that quarvel converted;
#  3. hostile files, made at run time: wall time, peak memory, exit code and envelope error code
#     of `quarvel preflight` and `quarvel convert` on each, flagged over 2 s, over 256 MB, or
#     without an envelope.
# Similarity is 1 - Levenshtein distance / longer length over white-space-normalised text (see
# bench/pdf_text_compare.py for when it compares page by page or falls back to difflib).
# Goals: at least 0.98 on every file where pdftotext is right (on a fixture: its own similarity
# to the fixture's .txt is at least 0.98; on other files it is taken as right), and at least
# pdftotext's speed. A file below the goal is marked BELOW-0.98 in the last column.
#
# Usage: bench/pdf_text_bench.sh [quarvel-binary]   (default build/src/cli/quarvel)
#   QUARVEL_BENCH_RUNS       timing passes over the set, the best one counts (default 1)
#   QUARVEL_BENCH_DOC_LIMIT  use at most this many PDFs from /usr/share/doc (default: all)
#   QUARVEL_BENCH_TIMEOUT    seconds after which one quarvel call on a set file counts as hung
#                            (default 30); after three hangs quarvel is not run on the rest
#   QUARVEL_BENCH_HOSTILE=0  skip the hostile files
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2

quarvel="$(realpath "${1:-build/src/cli/quarvel}")"
runs="${QUARVEL_BENCH_RUNS:-1}"
doc_limit="${QUARVEL_BENCH_DOC_LIMIT:-}"
call_timeout="${QUARVEL_BENCH_TIMEOUT:-30}"
# The helpers need only the standard library; prefer the system interpreter, which starts fast.
python="${PYTHON:-$(command -v /usr/bin/python3 || command -v python3)}"
fixtures=tests/fixtures/pdf/producers
compare=bench/pdf_text_compare.py
threshold=0.98

for tool in "$quarvel" pdftotext pdfinfo /usr/bin/time timeout "$python"; do
  command -v "$tool" >/dev/null || { echo "pdf_text_bench: $tool is missing" >&2; exit 2; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The set: fixtures expected to give text, then the PDFs installed documentation ships.
files=()
while IFS=$'\t' read -r file _ _ outcome; do
  [ "$outcome" = text ] && files+=("$fixtures/$file")
done <"$fixtures/fixtures.tsv"
fixture_count=${#files[@]}
mapfile -t doc_pdfs < <(find /usr/share/doc -type f -name '*.pdf' 2>/dev/null | LC_ALL=C sort)
if [ -n "$doc_limit" ]; then doc_pdfs=("${doc_pdfs[@]:0:$doc_limit}"); fi
files+=("${doc_pdfs[@]}")

page_count() { pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ { print $2 }'; }

# Runs convert on $1 into the fresh folder $2; prints "<code>\t<package_dir>", the code being
# "HANG" when the call outlived the time limit.
convert_into() {
  timeout "$call_timeout" "$quarvel" convert "$1" --profile markdown_canonical --out "$2" \
    --json >"$2.json" 2>/dev/null
  if [ $? -eq 124 ]; then printf 'HANG\t\n'; else "$python" "$compare" envelope "$2.json"; fi
}

echo "== Text quality: quarvel document.md vs pdftotext; pdftotext vs fixture source text"
printf '%-44s %6s %9s %-17s %9s %-9s %s\n' file pages quarvel method pdftotext pdftotext quarvel
printf '%-44s %6s %9s %-17s %9s %-9s %s\n' '' '' '~pdftotext' '' '~source' right result
total_pages=0
below=0
hangs=0
converted=()  # the files quarvel converted, which the speed comparison times
converted_pages=0
for i in "${!files[@]}"; do
  file="${files[$i]}"
  pages="$(page_count "$file")"
  total_pages=$((total_pages + ${pages:-0}))
  ref="$work/ref.txt"
  pdftotext -enc UTF-8 "$file" "$ref" 2>/dev/null || : >"$ref"
  source_sim=n/a
  right=n/a
  if [ "$i" -lt "$fixture_count" ]; then
    source_sim="$("$python" "$compare" similarity "$ref" "${file%.pdf}.txt" | cut -f1)"
    right=$(awk -v s="$source_sim" -v t="$threshold" 'BEGIN { print (s >= t) ? "yes" : "no" }')
  fi
  if [ "$hangs" -ge 3 ]; then
    code=skipped
  else
    IFS=$'\t' read -r code package < <(convert_into "$file" "$work/q$i")
  fi
  [ "$code" = HANG ] && hangs=$((hangs + 1))
  sim=-
  method=-
  if [ "$code" = ok ]; then
    converted+=("$file")
    converted_pages=$((converted_pages + ${pages:-0}))
    IFS=$'\t' read -r sim method < <("$python" "$compare" pdf-similarity "$package" "$ref")
    if [ "$right" != no ] && awk -v s="$sim" -v t="$threshold" 'BEGIN { exit !(s < t) }'; then
      code="ok BELOW-$threshold"
      below=$((below + 1))
    fi
  fi
  name="${file#"$fixtures"/}"
  name="${name#/usr/share/doc/}"
  [ "${#name}" -gt 44 ] && name="...${name: -41}"
  printf '%-44s %6s %9s %-17s %9s %-9s %s\n' "$name" "${pages:-?}" "$sim" "$method" \
    "$source_sim" "$right" "$code"
  rm -rf "$work/q$i" "$work/q$i.json"
done
echo "files: ${#files[@]} ($fixture_count fixtures), pages: $total_pages, converted by quarvel:" \
  "${#converted[@]}, below $threshold where pdftotext is right or unchecked: $below"
[ "$hangs" -ge 3 ] && echo "quarvel hung on three files: it was not run on the rest"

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
  echo "== Speed: not measured, quarvel converted none of the ${#files[@]} files"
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
