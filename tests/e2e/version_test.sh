#!/usr/bin/env bash
set -euo pipefail
out=$("$1" --version --json)
case "$out" in
  '{"schema_version":"0.1.0","ok":true,"command":"version","version":"0.1.0",'*) ;;
  *) echo "unexpected envelope: $out" >&2; exit 1 ;;
esac
