#!/usr/bin/env bash
# Times 200 `tools/call` convert requests of a small document sent to one `quarvel mcp serve`
# process beside 200 separate `quarvel convert` processes doing the same work, once with a
# fresh package per request and once with every request meeting the cached package.
#
# Usage: bench/mcp_vs_processes.sh [requests]
#   QUARVEL_BENCH_BUILD_DIR  build directory (default build-bench, configured as Release)
set -euo pipefail
cd "$(dirname "$0")/.."

n="${1:-200}"
build_dir="${QUARVEL_BENCH_BUILD_DIR:-build-bench}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVEL_BUILD_TESTS=OFF \
  -DQUARVEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --target quarvel >/dev/null
quarvel="$build_dir/src/cli/quarvel"

doc="$work/notes.md"
cat >"$doc" <<'MD'
# Release notes

Version 2.4.1 ships on 2026-03-01. Mail ops@example.com or read
https://example.com/releases/2.4.1 before upgrading.

| step | owner |
|------|-------|
| build | ci |
| sign | release |

- Verify the digest 3f786850e387550fdab836ed7e6dc881de23001b.
- Budget: EUR 1,250.00 for the rollout.
MD

now_ns() { date +%s%N; }
ms_since() { echo $((($(now_ns) - $1) / 1000000)); }

# One request line per conversion; fresh requests each write to a folder of their own.
requests() {
  local mode="$1" i out
  for ((i = 0; i < n; i++)); do
    if [ "$mode" = fresh ]; then out="$work/mcp-fresh/$i"; else out="$work/mcp-cached"; fi
    printf '{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"convert",' "$i"
    printf '"arguments":{"input":"%s","profile":"markdown_canonical","out":"%s"}}}\n' "$doc" "$out"
  done
}

# Sends the requests to one server; checks that every reply is a successful tool result.
time_server() {
  local mode="$1" start ms ok
  requests "$mode" >"$work/requests-$mode.jsonl"
  start=$(now_ns)
  "$quarvel" mcp serve <"$work/requests-$mode.jsonl" >"$work/replies-$mode.jsonl"
  ms=$(ms_since "$start")
  ok=$(grep -c '"isError":false' "$work/replies-$mode.jsonl" || true)
  if [ "$ok" -ne "$n" ]; then
    echo "server ($mode): only $ok of $n requests succeeded" >&2
    exit 1
  fi
  echo "$ms"
}

time_processes() {
  local mode="$1" start i out ms ok
  start=$(now_ns)
  for ((i = 0; i < n; i++)); do
    if [ "$mode" = fresh ]; then out="$work/proc-fresh/$i"; else out="$work/proc-cached"; fi
    "$quarvel" convert "$doc" --profile markdown_canonical --out "$out" --json \
      >>"$work/processes-$mode.jsonl" 2>/dev/null || true
  done
  ms=$(ms_since "$start")
  ok=$(grep -c '"ok":true' "$work/processes-$mode.jsonl" || true)
  if [ "$ok" -ne "$n" ]; then
    echo "processes ($mode): only $ok of $n conversions succeeded" >&2
    exit 1
  fi
  echo "$ms"
}

per() { awk -v t="$1" -v n="$n" 'BEGIN { printf "%.2f", t / n }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) b = 1; printf "%.2f", a / b }'; }

echo "document: $(wc -c <"$doc") bytes, $n conversions each"
for mode in fresh cached; do
  s_ms=$(time_server "$mode")
  p_ms=$(time_processes "$mode")
  echo "$mode packages:"
  echo "  one mcp serve process, $n tools/call: ${s_ms} ms ($(per "$s_ms") ms per request)"
  echo "  $n quarvel convert processes:         ${p_ms} ms ($(per "$p_ms") ms per process)"
  echo "  processes / server: $(ratio "$p_ms" "$s_ms")x"
done
