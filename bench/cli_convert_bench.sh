#!/usr/bin/env bash
# Times `quarvel convert` (markdown_canonical) on a multi-megabyte real Markdown corpus beside
# cmark-gfm (one parse and render of the same file) and pandoc (gfm to gfm), prints the ratios,
# and times the start-up of `quarvel --version --json`.
#
# Usage: bench/cli_convert_bench.sh [runs]
#   QUARVEL_BENCH_BUILD_DIR  build directory (default build-bench, configured as Release)
#   QUARVEL_BENCH_CORPUS     a Markdown file to use instead of the default corpus
#   QUARVEL_BENCH_INSTALL=1  install pandoc (and the corpus' package) from Debian when missing
# Goals: quarvel within 3x of cmark-gfm, at least 10x faster than pandoc.
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-5}"
build_dir="${QUARVEL_BENCH_BUILD_DIR:-build-bench}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

apt_install() {
  if [ "${QUARVEL_BENCH_INSTALL:-0}" = 1 ]; then
    apt-get update -qq >/dev/null && apt-get install -y -qq "$@" >/dev/null
  fi
}

# The default corpus: the Node.js API reference, real GFM (tables, fenced code, links), about
# 3.5 MB in one file.
corpus="${QUARVEL_BENCH_CORPUS:-}"
if [ -z "$corpus" ]; then
  if ! ls /usr/share/doc/nodejs/api/*.md >/dev/null 2>&1; then apt_install nodejs; fi
  if ! ls /usr/share/doc/nodejs/api/*.md >/dev/null 2>&1; then
    echo "no corpus: set QUARVEL_BENCH_CORPUS or QUARVEL_BENCH_INSTALL=1" >&2
    exit 2
  fi
  corpus="$work/corpus.md"
  LC_ALL=C cat $(LC_ALL=C ls /usr/share/doc/nodejs/api/*.md) >"$corpus"
fi

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVEL_BUILD_TESTS=OFF \
  -DQUARVEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --target quarvel >/dev/null
quarvel="$build_dir/src/cli/quarvel"

now_ns() { date +%s%N; }

# Best wall time in milliseconds of `runs` runs of the command given as arguments; {n} in the
# arguments becomes the run number, so each run can write to a fresh folder.
best_ms() {
  local best="" i start end ms args
  for ((i = 0; i < runs; i++)); do
    args=("${@//\{n\}/$i}")
    start=$(now_ns)
    "${args[@]}" >/dev/null 2>&1
    end=$(now_ns)
    ms=$(((end - start) / 1000000))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

# Refuse to time a conversion that fails.
if ! "$quarvel" convert "$corpus" --profile markdown_canonical --out "$work/check" --json \
  2>/dev/null | grep -q '"ok":true'; then
  echo "quarvel convert failed on the corpus" >&2
  exit 1
fi

bytes=$(wc -c <"$corpus")
echo "corpus: $corpus ($bytes bytes), best of $runs runs"

q_ms=$(best_ms "$quarvel" convert "$corpus" --profile markdown_canonical --out "$work/out{n}" \
  --json)
echo "quarvel convert markdown_canonical: ${q_ms} ms"

c_ms=$(best_ms cmark-gfm -e table -e strikethrough -e tasklist -e footnotes -t commonmark \
  "$corpus")
echo "cmark-gfm parse and render:         ${c_ms} ms"

if ! command -v pandoc >/dev/null; then apt_install pandoc; fi
if command -v pandoc >/dev/null; then
  p_ms=$(best_ms pandoc -f gfm -t gfm "$corpus")
  echo "pandoc -f gfm -t gfm:               ${p_ms} ms"
else
  p_ms=""
  echo "pandoc: not installed (QUARVEL_BENCH_INSTALL=1 installs it)"
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) b = 1; printf "%.2f", a / b }'; }
echo "quarvel / cmark-gfm: $(ratio "$q_ms" "$c_ms")x (goal: at most 3x)"
if [ -n "$p_ms" ]; then
  echo "pandoc / quarvel:    $(ratio "$p_ms" "$q_ms")x (goal: at least 10x)"
fi

# Start-up: the mean of many runs of the cheapest command, beside the cost of starting a
# process that does nothing on this machine.
n=50
mean_ms() {
  local start end i
  start=$(now_ns)
  for ((i = 0; i < n; i++)); do "$@" >/dev/null; done
  end=$(now_ns)
  awk -v t=$((end - start)) -v n=$n 'BEGIN { printf "%.2f", t / n / 1000000 }'
}
echo "quarvel --version --json: $(mean_ms "$quarvel" --version --json) ms per run (mean of $n);" \
  "an empty process: $(mean_ms /bin/true) ms"
