#!/usr/bin/env bash
# Start-up time of short calls, measured side by side: each round runs every command once, in
# turn, so that a slower or busier moment of the machine weighs on all of them alike. Prints the
# median and mean wall time per command in milliseconds. Each program answers --version and a
# conversion of a small Markdown file that, after the first round, is a verified cache hit.
#
# Usage: bench/startup_bench.sh [-n ROUNDS] QUARVEL [OTHER_QUARVEL ...]
#   Each QUARVEL is a built program (for example this build's and an earlier commit's); /bin/true
#   and cat of a small file run beside them as the floor.
set -euo pipefail

rounds=300
if [ "${1:-}" = "-n" ]; then
  rounds="$2"
  shift 2
fi
[ $# -ge 1 ] || { sed -n '2,11p' "$0" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '# Note\n\nA small file.\n' >"$work/small.md"

labels=("/bin/true" "cat small file")
commands=("/bin/true" "cat $work/small.md")
n=0
for q in "$@"; do
  n=$((n + 1))
  labels+=("$q --version --json")
  commands+=("$q --version --json")
  # After the first round the package is found in the cache: read, verified and reported.
  labels+=("$q convert small.md (cached)")
  commands+=("$q convert $work/small.md --profile markdown_canonical --out $work/out$n --json")
done

for ((r = 0; r < rounds; r++)); do
  for i in "${!commands[@]}"; do
    start=$EPOCHREALTIME
    ${commands[$i]} >/dev/null 2>&1
    end=$EPOCHREALTIME
    echo "$i ${start/./} ${end/./}" >>"$work/times"
  done
done

printf '%-70s %10s %10s\n' "command" "median ms" "mean ms"
for i in "${!commands[@]}"; do
  awk -v i="$i" '$1 == i { print ($3 - $2) / 1000 }' "$work/times" | sort -n |
    awk -v label="${labels[$i]}" '{ v[NR] = $1; s += $1 }
      END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%-70s %10.2f %10.2f\n", label, m, s / NR }'
done
