#!/usr/bin/env bash
# Peak memory and time of `quarvel convert` / `pack` beside the size of the package each one
# writes, for the inputs whose packages are far larger than their sources:
#   - a million tiny paragraphs (markdown_canonical), and its cache hit;
#   - one paragraph dense with facts (markdown_canonical and rag_package);
#   - prose packed as prompt_light with the verified model profile (thousands of dense pages);
#   - a 2,415-page PDF reference manual, when the machine has it (markdown_canonical).
# Goal: peak resident memory at most the package's size plus 150 MB, for every case; for the
# PDF also at most 256 MB.
#
# Usage: bench/package_memory_bench.sh [quarvel-binary]
#   quarvel-binary           the program to measure (default: QUARVEL_BENCH_BINARY, else one
#                            built in QUARVEL_BENCH_BUILD_DIR)
#   QUARVEL_BENCH_BUILD_DIR  build directory (default build-bench, configured as Release)
#   QUARVEL_BENCH_BINARY     a quarvel binary to measure instead of building one
#   QUARVEL_BENCH_PROSE_MB   megabytes of prose for the prompt_light case (default 50; its pages
#                            are compressed at zlib level 9, which takes minutes)
set -euo pipefail
# A binary named on the command line is taken relative to where the script was started.
quarvel="${1:-${QUARVEL_BENCH_BINARY:-}}"
if [ -n "$quarvel" ]; then
  quarvel=$(realpath "$quarvel")
fi
cd "$(dirname "$0")/.."

build_dir="${QUARVEL_BENCH_BUILD_DIR:-build-bench}"
prose_mb="${QUARVEL_BENCH_PROSE_MB:-50}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [ -z "$quarvel" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVEL_BUILD_TESTS=OFF \
    -DQUARVEL_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build_dir" --target quarvel >/dev/null
  quarvel="$build_dir/src/cli/quarvel"
fi
unset SOURCE_DATE_EPOCH

# The inputs, made deterministically with awk.
awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "word\n\n" }' >"$work/tiny.md"
awk 'BEGIN {
  srand(11)
  for (n = 0; len < 5 * 1024 * 1024; n++) {
    hash = ""
    for (k = 0; k < 40; k++) hash = hash substr("0123456789abcdef", int(rand() * 16) + 1, 1)
    line = sprintf("Paid $%d.%d on 2024-%d-%d for ORD-%d see https://example.com/r/%d sha %s weight %d kg ",
                   n % 997, 10 + n % 90, 10 + n % 3, 10 + n % 19, n, n, hash, n % 500)
    printf "%s", line
    len += length(line)
  }
  printf "\n"
}' >"$work/facts.md"
awk -v limit=$((prose_mb * 1000000)) 'BEGIN {
  split("the of and a in to is was for on that with as by at from his it an were are which " \
        "this be or has had not but its have their first after one new all other also been " \
        "more time they when there who into most during would can two only some over such " \
        "years these between where while about through then many both people each under " \
        "house river garden morning letter window village winter summer quiet evening road", w, " ")
  n = length(w)
  srand(7)
  while (size < limit) {
    k = 60 + int(rand() * 100)
    p = ""
    for (i = 0; i < k; i++) p = p (i ? " " : "") w[int(rand() * n) + 1]
    p = toupper(substr(p, 1, 1)) substr(p, 2) ".\n\n"
    printf "%s", p
    size += length(p)
  }
}' >"$work/prose.md"

printf "%-34s %10s %10s %12s %8s\n" "case" "seconds" "peak MB" "package MB" "bound"
# Runs one command into a fresh folder (or the given one, for a cache hit) and prints its figures.
measure() {
  local name="$1" out="$2" cap="${3:-}"
  shift 3
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$quarvel" "$@" --out "$out" --json \
    >"$work/envelope.json" 2>/dev/null || true
  local stats
  stats=$(tail -1 "$work/time.txt")
  if ! grep -q '"ok":true' "$work/envelope.json"; then
    echo "$name: failed: $(head -c 300 "$work/envelope.json")" >&2
    return 1
  fi
  local seconds="${stats% *}" peak_kb="${stats#* }"
  local package_bytes
  package_bytes=$(du -sb "$out/.quarvel" | cut -f1)
  local peak_mb=$((peak_kb / 1024)) package_mb=$((package_bytes / 1048576))
  local bound=$((package_mb + 150))
  if [ -n "$cap" ] && [ "$cap" -lt "$bound" ]; then bound=$cap; fi
  local verdict="ok"
  if [ "$peak_mb" -gt "$bound" ]; then verdict="OVER"; fi
  printf "%-34s %10s %10d %12d %8s\n" "$name" "$seconds" "$peak_mb" "$package_mb" \
    "$verdict<=${bound}"
}

measure "1,000,000 tiny paragraphs" "$work/o1" "" convert "$work/tiny.md" \
  --profile markdown_canonical
measure "  the same, cache hit" "$work/o1" "" convert "$work/tiny.md" \
  --profile markdown_canonical
rm -rf "$work/o1"
measure "5 MiB of facts, markdown_canonical" "$work/o2" "" convert "$work/facts.md" \
  --profile markdown_canonical
measure "5 MiB of facts, rag_package" "$work/o3" "" pack "$work/facts.md" --profile rag_package
rm -rf "$work/o2" "$work/o3"
refman=/usr/share/R/doc/manual/refman.pdf
if [ -f "$refman" ]; then
  measure "2,415-page PDF manual" "$work/o4" 256 convert "$refman" --profile markdown_canonical
  rm -rf "$work/o4"
  if command -v pdftotext >/dev/null; then
    /usr/bin/time -f "%e %M" -o "$work/time.txt" pdftotext "$refman" "$work/refman.txt"
    stats=$(tail -1 "$work/time.txt")
    printf "%-34s %10s %10d\n" "  pdftotext of the same" "${stats% *}" $((${stats#* } / 1024))
  fi
fi
measure "${prose_mb} MB of prose, prompt_light" "$work/o5" "" pack "$work/prose.md" \
  --profile prompt_light --model-profile verified-vision-example
echo "dense pages: $(grep -o '"dense_pages":[0-9]*' "$work/envelope.json" | cut -d: -f2)"
