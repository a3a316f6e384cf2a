#!/usr/bin/env bash
# Installs the pinned MCP SDK into a folder of the build tree (again only when the lock file
# changes) and runs the interop client against the given quarvel program.
#
# Usage: run_interop.sh <path of quarvel> <work folder>
set -euo pipefail

quarvel="$1"
work="$2"
src="$(cd "$(dirname "$0")" && pwd)"

for tool in node npm; do
  if ! command -v "$tool" >/dev/null; then
    echo "mcp interop: $tool is missing (scripts/install-deps installs it)" >&2
    exit 1
  fi
done

mkdir -p "$work"
stamp="$work/installed-package-lock.json"
if ! cmp -s "$src/package-lock.json" "$stamp" || [ ! -d "$work/node_modules/@modelcontextprotocol/sdk" ]; then
  rm -f "$stamp"
  cp "$src/package.json" "$src/package-lock.json" "$work/"
  (cd "$work" && npm ci --no-audit --no-fund --loglevel=error >&2)
  cp "$src/package-lock.json" "$stamp"
fi

# The script must sit beside node_modules for the package imports to resolve.
cp "$src/interop.mjs" "$work/interop.mjs"
exec node "$work/interop.mjs" "$quarvel"
